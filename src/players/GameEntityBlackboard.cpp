/*
 * Matches waiting requests for workers with the units listed as available, one worker per Update.
 * AddRequest queues a request at the back of its key's list; Update takes the front one, finds the
 * nearest worker and hands both to AssignJob, which changes the worker's definition and calls the
 * two scripts. Those scripts can call back into the board, so Update works on a copy of the
 * request and looks it up again before lowering its count. A key is dropped as soon as its list is
 * empty, and the workers stay sorted by GUID so that ties resolve the same way everywhere.
 */
#include "players/GameEntityBlackboard.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "framework/GameFramework.h"
#include "players/Estate.h"
#include "vision/VArchive.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"

#include <algorithm>

namespace TorvaneBase
{
namespace
{
const char* const SIG_UPDATE = "void __thiscall TorvaneBase::GameEntityBlackboard::Update(void)";
// The request key everything is posted under.
constexpr int32_t DEFAULT_KEY = 0;

// Both entries must be non-null. The comparison is strict, as the standard sort and search
// functions require.
bool GuidBefore(const VSmartPtr<GameEntity>& a, const VSmartPtr<GameEntity>& b)
{
    return a->GetUniqueID() < b->GetUniqueID();
}

void CallWithObject(GameEntity* pEntity, const char* szFunction, GameEntity* pArgument)
{
    if (!pEntity)
        return;
    // The argument is cast to the base type explicitly because a call driven by a format string
    // cannot convert the pointer itself.
    if (VScriptInstance* script = pEntity->GetScriptInstance(); script && script->HasFunction(szFunction))
        script->CallFunction(szFunction, "*o", static_cast<VisTypedEngineObject_cl*>(pArgument));
}
} // namespace

GameEntityBlackboard::~GameEntityBlackboard()
{
    Clear();
}

void GameEntityBlackboard::AddRequest(const char* szDefinition, int32_t iCount, GameEntity* pRequester)
{
    if (!pRequester || iCount <= 0)
        return;
    GameEntityDefinition* definition =
        GameEntityManager::sm_singleton.GetDefinition(szDefinition ? szDefinition : "");
    if (!definition)
        return;
    Request request;
    request.m_iCount = iCount;
    request.m_spDefinition = definition;
    request.m_Requester = pRequester;
    // Serials only rise, so two requests with the same definition, count and requester can still
    // be told apart.
    request.m_iSerial = m_iNextSerial++;
    m_Requests[DEFAULT_KEY].push_back(std::move(request));
}

bool GameEntityBlackboard::RemoveRequest(const char* szDefinition, int32_t iCount, GameEntity* pRequester)
{
    GameEntityDefinition* definition =
        GameEntityManager::sm_singleton.GetDefinition(szDefinition ? szDefinition : "");
    if (!definition || iCount <= 0 || !pRequester)
        return false;
    auto key = m_Requests.find(DEFAULT_KEY);
    if (key == m_Requests.end())
        return false;
    RequestList& list = key->second;
    bool found = false;
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (it->m_Requester.Get() != pRequester || it->m_spDefinition.GetPtr() != definition)
            continue;
        // Only the first match is touched. Taking 1 from a request for 3 leaves 2; taking 5
        // removes it, and the surplus 2 is not carried over to a later request. The loop ends
        // here, so the erased iterator is not advanced.
        found = true;
        if (iCount >= it->m_iCount)
            list.erase(it);
        else
            it->m_iCount -= iCount;
        break;
    }
    // Keeps the rule that a key in the map has at least one request; Update looks only at the
    // first key and would stop at an empty one.
    if (list.empty())
        m_Requests.erase(key);
    return found;
}

bool GameEntityBlackboard::ClearOwnerRequests(GameEntity* pRequester)
{
    if (!pRequester)
        return false;
    bool removed = false;
    for (auto key = m_Requests.begin(); key != m_Requests.end();)
    {
        const size_t before = key->second.size();
        key->second.remove_if([pRequester](const Request& r) { return r.m_Requester.Get() == pRequester; });
        removed |= key->second.size() != before;
        // Erasing a map entry invalidates its iterator, so the walk goes on from the one erase
        // returns.
        key = key->second.empty() ? m_Requests.erase(key) : std::next(key);
    }
    return removed;
}

GameEntityBlackboard::GameEntityBlackboard(Estate* pEstate) : m_pEstate(pEstate)
{
}

void GameEntityBlackboard::InsertAvailable(GameEntity* pEntity)
{
    // The binary search relies on the list already being in GUID order, which after a load holds
    // only once SortAvailable has run.
    VSmartPtr<GameEntity> entry(pEntity);
    // After every worker of an equal GUID, so joining order settles what the GUID cannot.
    m_Available.insert(std::upper_bound(m_Available.begin(), m_Available.end(), entry, GuidBefore),
                       std::move(entry));
}

bool GameEntityBlackboard::MakeAvailable(GameEntity* pEntity)
{
    if (!pEntity)
        return false;
    if (m_pEstate && !m_pEstate->IsMember(pEntity))
    {
        Vision::Error.Warning("GameEntityBlackboard::MakeAvailable : Entity %lld is not a member of '%s'",
                              static_cast<long long>(pEntity->GetUniqueID()), m_pEstate->GetName().c_str());
        return false;
    }
    if (!IsAvailable(pEntity))
        InsertAvailable(pEntity);
    return true;
}

bool GameEntityBlackboard::MakeUnavailable(GameEntity* pEntity)
{
    auto it = std::find_if(m_Available.begin(), m_Available.end(),
                           [pEntity](const VSmartPtr<GameEntity>& e) { return e.GetPtr() == pEntity; });
    if (!pEntity || it == m_Available.end())
        return false;
    // The board's reference may be the last one; this keeps the entity alive until the function
    // returns.
    VSmartPtr<GameEntity> keep(pEntity);
    m_Available.erase(it);
    return true;
}

bool GameEntityBlackboard::IsAvailable(const GameEntity* pEntity) const
{
    return std::any_of(m_Available.begin(), m_Available.end(),
                       [pEntity](const VSmartPtr<GameEntity>& e) { return e.GetPtr() == pEntity; });
}

GameEntity* GameEntityBlackboard::FindNearestAvailable(const GameEntity* pRequester) const
{
    if (!pRequester)
        return nullptr;
    const VisVector_cl& origin = pRequester->GetPosition();
    // Starting at the limit lets one comparison serve both for the range and for the nearest so
    // far.
    float best = MAX_SQUARED_DISTANCE;
    GameEntity* nearest = nullptr;
    for (const VSmartPtr<GameEntity>& worker : m_Available)
    {
        // A requester posting for its own replacement would withdraw the very request being
        // served when it leaves its estate: it is never its own worker.
        if (!worker || worker.GetPtr() == pRequester)
            continue;
        const VisVector_cl& position = worker->GetPosition();
        const float dx = position.x - origin.x;
        const float dy = position.y - origin.y;
        // Height is ignored: offsets of 3 and 4 give 25 whatever the z values. Squares order the
        // same way as distances, so no root is needed.
        const float distance = dx * dx + dy * dy;
        // Strictly less, so of two equally near workers the one earlier in GUID order wins.
        if (distance < best)
        {
            best = distance;
            nearest = worker.GetPtr();
        }
    }
    return nearest;
}

void GameEntityBlackboard::AssignJob(GameEntity* pWorker, const Request& request)
{
    if (!pWorker)
        return;
    // Leaving the world drops the board's reference to the worker, and the scripts may release
    // others. These local references keep all four objects usable to the end. The estate is read
    // now because the worker has none after it leaves.
    VSmartPtr<GameEntity> keepWorker(pWorker);
    VSmartPtr<GameEntityDefinition> definition = request.m_spDefinition;
    GameEntity* requester = request.m_Requester.Get();
    VSmartPtr<GameEntity> keepRequester(requester);
    Estate* estate = pWorker->GetEstate();
    VSmartPtr<Estate> keepEstate(estate);
    // Leaving the world takes the worker out of its estate, and so off this board.
    pWorker->RemoveFromWorld();
    // The definition changes while the worker is out of the world, so it enters the estate again
    // as the new kind of unit.
    pWorker->SetDefinition(definition);
    pWorker->AddToWorld(estate);
    // The requester hears first. Both calls come after the worker is back in the world, so the
    // scripts see the finished change.
    CallWithObject(requester, "OnJobFilled", pWorker);
    CallWithObject(pWorker, "OnJobTaken", requester);
}

void GameEntityBlackboard::Update()
{
    GameFramework::CheckSimulationTick(SIG_UPDATE);
    if (m_Available.empty() || m_Requests.empty())
        return;
    // The map is ordered by key, so the lowest key is served first: requests under -1 would go
    // before those under 0.
    auto key = m_Requests.begin();
    if (key->second.empty())
        return;
    const int32_t keyValue = key->first;
    // A copy, not a reference: a script called during the assignment may erase the list node.
    const Request head = key->second.front();
    GameEntity* requester = head.m_Requester.Get();
    GameEntity* worker = FindNearestAvailable(requester);
    // With no worker in range the request keeps its place and is tried again on the next call.
    if (!worker)
        return;
    AssignJob(worker, head);
    // The scripts told of the assignment may have posted or withdrawn requests: find the served
    // one again by its serial.
    key = m_Requests.find(keyValue);
    if (key == m_Requests.end())
        return;
    RequestList& list = key->second;
    auto it = std::find_if(list.begin(), list.end(),
                           [&head](const Request& r) { return r.m_iSerial == head.m_iSerial; });
    // A request for 3 stays with 2; one for 1 reaches 0 and goes. If a script withdrew it
    // meanwhile, there is nothing left to lower.
    if (it != list.end() && --it->m_iCount <= 0)
        list.erase(it);
    if (list.empty())
        m_Requests.erase(key);
}

void GameEntityBlackboard::Clear()
{
    // The serial counter is not reset, so a request posted after a clear cannot be mistaken for an
    // earlier one.
    m_Requests.clear();
    m_Available.clear();
}

void GameEntityBlackboard::Serialize(VArchive& ar)
{
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version != ARCHIVE_VERSION || ar.IsFailed())
            return;
        // Each key is at least a key and a count; each request a count, a reference and a
        // string length; each worker a reference.
        const uint32_t keys = ar.ReadCount(8);
        for (uint32_t k = 0; k < keys && !ar.IsFailed(); ++k)
        {
            int32_t keyValue = 0;
            ar >> keyValue;
            // 9 is 4 bytes of count, 1 for the reference and 4 for the string length.
            const uint32_t requests = ar.ReadCount(9);
            for (uint32_t r = 0; r < requests && !ar.IsFailed(); ++r)
            {
                Request request;
                ar >> request.m_iCount;
                GameEntity* requester = ar.ReadObject<GameEntity>();
                const VString name = ar.ReadStringBinary();
                if (ar.IsFailed())
                    break;
                request.m_spDefinition = GameEntityManager::sm_singleton.GetDefinition(name.AsChar());
                request.m_Requester = requester;
                request.m_iSerial = m_iNextSerial++;
                // Checked only after all three fields are read, so a dropped request does not
                // shift the reading of the next. The serial it used up leaves a harmless gap, as
                // serials are compared only for equality.
                if (request.m_spDefinition && requester && request.m_iCount > 0)
                    m_Requests[keyValue].push_back(std::move(request));
            }
        }
        const uint32_t available = ar.ReadCount(1);
        for (uint32_t a = 0; a < available && !ar.IsFailed(); ++a)
            if (GameEntity* worker = ar.ReadObject<GameEntity>(); worker && !IsAvailable(worker))
                m_Available.emplace_back(worker);
        // GUIDs are not final while the entities' records are still being read: the order is
        // settled once they are (SortAvailable).
    }
    else
    {
        ar << ARCHIVE_VERSION;
        ar.WriteCount(static_cast<uint32_t>(m_Requests.size()));
        for (const auto& [keyValue, list] : m_Requests)
        {
            ar << keyValue;
            ar.WriteCount(static_cast<uint32_t>(list.size()));
            for (const Request& request : list)
            {
                ar << request.m_iCount;
                // A requester that no longer exists is written as no object, and its request is
                // dropped on loading.
                ar.WriteObject(request.m_Requester.Get());
                ar.WriteStringBinary(request.m_spDefinition ? request.m_spDefinition->GetName()
                                                            : std::string());
            }
        }
        ar.WriteCount(static_cast<uint32_t>(m_Available.size()));
        for (const VSmartPtr<GameEntity>& worker : m_Available)
            ar.WriteObject(worker.GetPtr());
    }
}

void GameEntityBlackboard::SortAvailable()
{
    // Stable, so workers with equal GUIDs keep their saved order, the same tie rule
    // InsertAvailable follows.
    std::stable_sort(m_Available.begin(), m_Available.end(), GuidBefore);
}
} // namespace TorvaneBase
