// The path finder's formation work: the definitions scripts register, the requests of a tick,
// the orders made from them in numbered slots, their walk on "GameUpdateTick" and their record.

#include "actors/Actor.h"
#include "actors/Clan.h"
#include "actors/Cluster.h"
#include "framework/GameFramework.h"
#include "nimbral/FrameworkCallbacks.h"
#include "pathfinding/FormationMovementOrder.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <tuple>

namespace TorvaneBase
{
namespace
{
// Collects movement requests during a tick and turns them into numbered formation orders. Callers
// add units to m_FormationRequests; Update takes that list, and ProcessFormationRequest sorts the
// units, splits them into groups and files one order per group through AddFormationOrder.
// m_OrderSlots holds the orders by number, while m_ActiveOrders lists the used slots in the order
// TickFormationOrders walks them, so the two must change together. Formation ids and order ids
// both start at 1, leaving 0 for none. Sorting and grouping must come out the same on every
// machine, so no step may depend on pointer order.
constexpr const char* SIG_UPDATE = "void __thiscall TorvaneBase::PathFindingManager::Update(void)";
// More order slots than this in a record is damage: no game runs that many orders at once.
constexpr uint32_t ORDER_ID_LIMIT = 1u << 16;

// Where a unit's cluster stands among all clusters, by ids and list places only, so the order of
// groups is the same on every machine: (clan id, cluster index); units without a cluster last.
std::pair<uint32_t, uint32_t> ClusterKey(const Actor* pActor)
{
    const Cluster* cluster = pActor->GetCluster();
    const Clan* clan = cluster ? cluster->GetClan() : nullptr;
    if (!clan)
        return {UINT32_MAX, UINT32_MAX};
    for (uint32_t i = 0; i < clan->GetClusterCount(); ++i)
        if (clan->GetCluster(i) == cluster)
            return {clan->GetID(), i};
    // A cluster its clan does not list sorts after that clan's listed ones.
    return {clan->GetID(), UINT32_MAX};
}

float GaitSpeedOf(Actor* pActor)
{
    return pActor->GetGaitSpeed(pActor->GetGait());
}
} // namespace

// Returns the definition's id, which is its list place plus one, or 0 when it is refused.
// Definitions are only appended here, so an id handed out earlier keeps its meaning.
uint16_t PathFindingManager::RegisterFormation(const FormationDefinition_s& definition)
{
    if (definition.m_iColumns == 0)
    {
        Vision::Error.Warning(
            "PathFindingManager::RegisterFormation : A formation needs at least one column");
        return 0;
    }
    // Ids are 16 bits wide: entry 65535 gets the last one, and a further entry would wrap to 0,
    // the value for failure.
    if (m_FormationDefinitions.size() >= 0xFFFF)
    {
        Vision::Error.Warning("PathFindingManager::RegisterFormation : No formation ids left");
        return 0;
    }
    m_FormationDefinitions.push_back(definition);
    return static_cast<uint16_t>(m_FormationDefinitions.size());
}

bool PathFindingManager::GetFormationDefinition(uint16_t iID, FormationDefinition_s& definition) const
{
    // On a miss the caller's definition stays untouched; ProcessFormationRequest relies on this to
    // go on with a default-constructed one.
    if (iID == 0 || iID > m_FormationDefinitions.size())
        return false;
    definition = m_FormationDefinitions[iID - 1];
    return true;
}

FormationMovementOrder* PathFindingManager::GetOrderInSlot(uint32_t iSlot) const
{
    return iSlot < m_OrderSlots.size() ? m_OrderSlots[iSlot].GetPtr() : nullptr;
}

// Joins the unit to a waiting request with the same target, formation, flags and owner, or opens a
// new one. No order exists until Update runs. Returns false for a null unit or one without a path
// finding shape.
bool PathFindingManager::RequestFormationPosition(Actor* pActor, const VisVector_cl& vDestination,
                                                  float fHeading, int16_t iFormationID, bool bTogether,
                                                  bool bSecond)
{
    if (!pActor || !pActor->HasPathFindingShape())
        return false;
    const int32_t iOwner = pActor->GetOwnerPlayerID();
    FormationRequest_s* pRequest = nullptr;
    // Coordinates must match exactly, so targets a fraction apart form separate requests. The
    // heading is not compared: the first unit's heading holds for those who join later.
    for (FormationRequest_s& request : m_FormationRequests)
        if (request.m_vDestination.x == vDestination.x && request.m_vDestination.y == vDestination.y &&
            request.m_vDestination.z == vDestination.z && request.m_iFormationID == iFormationID &&
            request.m_bTogether == bTogether && request.m_bSecond == bSecond &&
            request.m_iOwnerPlayerID == iOwner)
        {
            pRequest = &request;
            break;
        }
    if (!pRequest)
    {
        FormationRequest_s request;
        request.m_vDestination = vDestination;
        request.m_fHeading = fHeading;
        request.m_iFormationID = iFormationID;
        request.m_bTogether = bTogether;
        request.m_bSecond = bSecond;
        request.m_iOwnerPlayerID = iOwner;
        m_FormationRequests.push_back(std::move(request));
        pRequest = &m_FormationRequests.back();
    }
    pRequest->m_Actors.emplace_back(pActor);
    pActor->FlagToMove(true);
    return true;
}

int64_t PathFindingManager::GetCallbackSortingKey(VisCallback_cl* pCallback)
{
    return pCallback == &Nimbral::FrameworkCallbacks::OnSimulationTick ? SIMULATION_TICK_SORTING_KEY : 0;
}

void PathFindingManager::Update()
{
    GameFramework::CheckSimulationTick(SIG_UPDATE);
    std::vector<FormationRequest_s> requests;
    // Swapping empties the member list first, so a request made while these are processed lands in
    // the fresh list and waits for the next Update instead of disturbing this loop.
    requests.swap(m_FormationRequests);
    for (const FormationRequest_s& request : requests)
    {
        ProcessFormationRequest(request);
        for (const VSmartPtr<Actor>& actor : request.m_Actors)
            if (actor)
                actor->FlagToMove(false);
    }
}

void PathFindingManager::ProcessFormationRequest(const FormationRequest_s& request)
{
    if (request.m_Actors.empty())
        return;
    FormationDefinition_s definition;
    GetFormationDefinition(static_cast<uint16_t>(request.m_iFormationID), definition);
    // One Formation sized for the whole request is handed to each order made from it, so the
    // groups share it even when the request splits.
    VSmartPtr<Formation> shared = new Formation();
    shared->Setup(static_cast<uint32_t>(request.m_Actors.size()), definition);

    // Units of one cluster and one gait speed side by side, in GUID order within: a strict
    // order of plain values, so every machine splits the request into the same groups.
    struct Entry_s
    {
        Actor* m_pActor;
        std::pair<uint32_t, uint32_t> m_Cluster;
        float m_fSpeed;
        uint64_t m_iGUID;
    };
    std::vector<Entry_s> entries;
    for (const VSmartPtr<Actor>& actor : request.m_Actors)
        if (actor)
            entries.push_back({actor, ClusterKey(actor), GaitSpeedOf(actor), actor->GetUniqueID()});
    // Entries that form a group must end up adjacent, because the loop below compares each unit
    // only with the group being filled.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry_s& a, const Entry_s& b) {
                         return std::tie(a.m_Cluster, a.m_fSpeed, a.m_iGUID) <
                                std::tie(b.m_Cluster, b.m_fSpeed, b.m_iGUID);
                     });
    if (entries.empty())
        return;

    std::vector<Actor*> group;
    VSmartPtr<FormationMovementOrder> order;
    float fSpeed = 0.0f;
    Cluster* pCluster = nullptr;
    // Starts a group from its first unit, which sets the speed and cluster the following units are
    // compared with. It must run before finish, which works on the order made here.
    auto begin = [&](Actor* pActor)
    {
        group.clear();
        fSpeed = GaitSpeedOf(pActor);
        pCluster = pActor->GetCluster();
        const VisVector_cl centre = pCluster ? pCluster->GetCenter() : pActor->GetLockstepPosition();
        order = new FormationMovementOrder(request.m_vDestination,
                                           static_cast<uint32_t>(request.m_iOwnerPlayerID),
                                           request.m_fHeading, centre, shared);
    };
    // Files the current order. The slot then keeps it alive, so begin may replace the local
    // pointer.
    auto finish = [&]()
    {
        order->SetSpeedFromGait(fSpeed);
        order->Setup(definition, group);
        order->SetInPlace(request.m_bTogether);
        order->SetKeepSlots(definition.m_bFlag);
        AddFormationOrder(order);
    };
    begin(entries[0].m_pActor);
    group.push_back(entries[0].m_pActor);
    for (size_t i = 1; i < entries.size(); ++i)
    {
        Actor* actor = entries[i].m_pActor;
        // A request to move together skips the split and gives a single order, at the gait speed
        // of the first sorted unit.
        if (!request.m_bTogether)
        {
            if (!actor->IsInWorld())
                continue;
            // For example, one cluster with sorted speeds 2, 2, 3 gives two orders: the first two
            // units, then the third.
            if (entries[i].m_fSpeed != fSpeed || actor->GetCluster() != pCluster)
            {
                finish();
                begin(actor);
            }
        }
        group.push_back(actor);
    }
    // The loop files a group only when the next one starts, so the last is still open here.
    finish();
}

// Takes the lowest empty slot and grows the table only when it is full. With slots 0 and 1 taken
// and 2 empty, the order goes to slot 2 and gets id 3. Ids of ended orders are therefore used
// again.
uint32_t PathFindingManager::AddFormationOrder(FormationMovementOrder* pOrder)
{
    uint32_t iSlot = 0;
    while (iSlot < m_OrderSlots.size() && m_OrderSlots[iSlot])
        ++iSlot;
    if (iSlot == m_OrderSlots.size())
        m_OrderSlots.resize(m_OrderSlots.size() + ORDER_SLOT_GROWTH);
    m_OrderSlots[iSlot] = pOrder;
    pOrder->SetID(iSlot + 1);
    m_ActiveOrders.push_back(iSlot);
    return iSlot + 1;
}

void PathFindingManager::TickFormationOrders()
{
    // An order's update may end other orders' members (their chores detach), never orders:
    // the list is walked as it stands, ended orders dropped after their update.
    std::vector<uint32_t> kept;
    kept.reserve(m_ActiveOrders.size());
    for (size_t i = 0; i < m_ActiveOrders.size(); ++i)
    {
        const uint32_t iSlot = m_ActiveOrders[i];
        // The counted reference keeps the order alive through its own Update, even if its slot is
        // cleared meanwhile.
        VSmartPtr<FormationMovementOrder> order = GetOrderInSlot(iSlot);
        // A suspended order is kept without being updated, since the test stops before Update. An
        // order whose Update returns false loses its slot.
        if (order && (order->IsSuspended() || order->Update()))
            kept.push_back(iSlot);
        else if (iSlot < m_OrderSlots.size())
            m_OrderSlots[iSlot] = nullptr;
    }
    m_ActiveOrders.swap(kept);
}

void PathFindingManager::ResetFormationOrders()
{
    m_ActiveOrders.clear();
    for (VSmartPtr<FormationMovementOrder>& slot : m_OrderSlots)
        slot = nullptr;
    m_FormationRequests.clear();
}

// Replaces all present orders and requests with those of the record. Orders return to the slots
// their ids name, and the walking order follows the record.
bool PathFindingManager::ReadFormationOrders(VArchive& ar, int32_t iCount)
{
    ResetFormationOrders();
    if (iCount < 0 || static_cast<uint32_t>(iCount) > ORDER_ID_LIMIT)
    {
        Vision::Error.Warning("PathFindingManager::Serialize : %d formation orders cannot be restored",
                              iCount);
        ar.Fail("formation orders");
        return false;
    }
    for (int32_t i = 0; i < iCount; ++i)
    {
        FormationMovementOrder* order = ar.ReadObject<FormationMovementOrder>();
        if (ar.IsFailed())
            return false;
        const uint32_t id = order ? order->GetID() : 0;
        // Refuses a null order, an id out of range and an id already taken. The size test comes
        // before the slot lookup, as the table may still be shorter than the id.
        if (id == 0 || id > ORDER_ID_LIMIT || (id <= m_OrderSlots.size() && m_OrderSlots[id - 1]))
        {
            Vision::Error.Warning("PathFindingManager::Serialize : A formation order has the id %u", id);
            ar.Fail("formation orders");
            ResetFormationOrders();
            return false;
        }
        // Ids may arrive in any order or with gaps: id 3 read first makes three slots and leaves 0
        // and 1 empty for later orders.
        if (m_OrderSlots.size() < id)
            m_OrderSlots.resize(id);
        m_OrderSlots[id - 1] = order;
        m_ActiveOrders.push_back(id - 1);
    }
    return true;
}
} // namespace TorvaneBase
