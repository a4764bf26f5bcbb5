/*
 * Keeps a bounded group of units together and measures the ground they cover. Membership has two
 * sides, the list held here and each unit's own cluster link, and adding, removing, merging and
 * resplitting change both. The first unit to enter an empty cluster sets the level and ground
 * entity that later tests compare against. An update refreshes the flags first; only a moving
 * cluster goes on to resplit and then measure its sphere, so the sphere covers just the units that
 * stayed. Units cut off by the flood go back through the clan, with this cluster as the source.
 */
#include "actors/Cluster.h"

#include "actors/Actor.h"
#include "actors/Clan.h"
#include "entities/MathUtils.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/Event.h"
#include "nimbral/EventHandlerComponent.h"
#include "vision/VisDebugRenderer.h"

#include <bitset>
#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Cluster, VisTypedEngineObject_cl, &g_TorvaneModule)


Cluster::Cluster() = default;

Cluster::Cluster(Clan* pClan) : m_pClan(pClan)
{
    AddComponent(new Nimbral::EventHandlerComponent());
}

// Members are not copied because a unit links to a single cluster. The copied level lasts only
// until the first Add, which takes level and ground entity from the unit it files.
Cluster::Cluster(const Cluster& source) : Cluster(source.m_pClan)
{
    m_bMoving = source.m_bMoving;
    m_bFlaggedToMove = source.m_bFlaggedToMove;
    m_iLevel = source.m_iLevel;
    m_fRadius = source.m_fRadius;
    m_vCenter = source.m_vCenter;
}

Cluster::~Cluster()
{
    // Clears the units' links so none keeps pointing at a destroyed cluster. Letting go of the
    // ground entity next takes this object off that entity's listener list.
    RemoveAll();
    SetGroundEntity(nullptr);
}

Actor* Cluster::GetMember(uint32_t iIndex) const
{
    return iIndex < m_Members.size() ? m_Members[iIndex].GetPtr() : nullptr;
}

bool Cluster::CanIntegrate(Actor* pActor, float fDistance) const
{
    if (!pActor)
        return false;
    // Tested before level and ground, because an emptied cluster still carries the values of its
    // former members.
    if (m_Members.empty())
        return true;
    if (m_Members.size() >= MEMBER_LIMIT || pActor->GetLevel() != m_iLevel ||
        pActor->GetGroundEntity() != m_spGroundEntity.GetPtr())
        return false;
    const VisVector_cl position = pActor->GetLockstepPosition();
    // Squared distances avoid a root for each member. With fDistance 600 the limit is 360000: a
    // member 599 away (358801) lets the unit in, one exactly 600 away does not.
    const float fLimit = fDistance * fDistance;
    for (const VSmartPtr<Actor>& member : m_Members)
        if (member && SquaredDistance(member->GetLockstepPosition(), position) < fLimit)
            return true;
    return false;
}

bool Cluster::Add(Actor* pActor)
{
    // Room, level and distance are not tested here; CanIntegrate answers those. Nothing here takes
    // the unit off another cluster's list either, so it has to have left that one before.
    if (!pActor || pActor->GetCluster() == this)
        return false;
    if (m_Members.empty())
    {
        m_iLevel = pActor->GetLevel();
        SetGroundEntity(pActor->GetGroundEntity());
    }
    m_Members.emplace_back(pActor);
    pActor->SetCluster(this);
    return true;
}

bool Cluster::Remove(Actor* pActor)
{
    if (!pActor || pActor->GetCluster() != this)
        return false;
    for (auto it = m_Members.begin(); it != m_Members.end(); ++it)
        if (it->GetPtr() == pActor)
        {
            // Erasing in place keeps the order of the rest, which decides the seed of the next
            // resplit.
            m_Members.erase(it);
            break;
        }
    pActor->SetCluster(nullptr);
    return true;
}

void Cluster::RemoveAll()
{
    // A unit whose link already names another cluster keeps it; only links to this one are
    // cleared.
    for (VSmartPtr<Actor>& member : m_Members)
        if (member && member->GetCluster() == this)
            member->SetCluster(nullptr);
    m_Members.clear();
}

// Update runs this before anything else because its later steps use the members without a null
// test.
void Cluster::DropEmptyMembers()
{
    std::erase_if(m_Members, [](const VSmartPtr<Actor>& member) { return !member; });
}

void Cluster::Update()
{
    DropEmptyMembers();
    m_bMoving = false;
    m_bFlaggedToMove = false;
    for (const VSmartPtr<Actor>& member : m_Members)
    {
        if (!m_bMoving && member->IsMoving(MOVING_THRESHOLD))
            m_bMoving = true;
        if (!m_bFlaggedToMove && member->FlaggedToMove())
            m_bFlaggedToMove = true;
        // Both flags only ever turn from false to true in this loop, so nothing further can change
        // once both are set.
        if (m_bMoving && m_bFlaggedToMove)
            break;
    }
    if (m_bMoving)
    {
        Resplit();
        UpdateBoundingSphere();
    }
}

void Cluster::Resplit()
{
    if (!m_pClan || m_Members.empty())
        return;
    const size_t count = m_Members.size();
    auto fits = [this](const Actor* pActor)
    { return pActor->GetLevel() == m_iLevel && pActor->GetGroundEntity() == m_spGroundEntity.GetPtr(); };

    // A member is in reached once it is linked to the seed, directly or through others, and in
    // pending until its own neighbours have been looked at.
    std::bitset<MEMBER_LIMIT> reached;
    std::bitset<MEMBER_LIMIT> pending;
    size_t seed = 0;
    while (seed < count && !fits(m_Members[seed]))
        ++seed;
    // When no member fits any more, the cluster takes over the first member's level and ground. At
    // least the seed therefore stays, and a resplit never empties the cluster.
    if (seed == count)
    {
        m_iLevel = m_Members[0]->GetLevel();
        SetGroundEntity(m_Members[0]->GetGroundEntity());
        seed = 0;
    }
    reached.set(seed);
    pending.set(seed);

    constexpr float LINK_SQUARED = LINK_DISTANCE * LINK_DISTANCE;
    // With members at x = 0, 1000, 2100 and 4000 on one line, 0 links 1000 and 1000 links 2100, so
    // these three stay although the ends are 2100 apart. The last is 1900 from its nearest
    // neighbour and leaves. A member that does not fit neither stays nor bridges a gap.
    while (pending.any() && reached.count() < count)
    {
        size_t taken = 0;
        while (!pending.test(taken))
            ++taken;
        const VisVector_cl from = m_Members[taken]->GetLockstepPosition();
        for (size_t i = 0; i < count; ++i)
            if (!reached.test(i) && fits(m_Members[i]) &&
                SquaredDistance(m_Members[i]->GetLockstepPosition(), from) < LINK_SQUARED)
            {
                reached.set(i);
                pending.set(i);
            }
        pending.reset(taken);
    }
    if (reached.count() == count)
        return;

    std::vector<VSmartPtr<Actor>> kept;
    std::vector<VSmartPtr<Actor>> leaving;
    for (size_t i = 0; i < count; ++i)
        (reached.test(i) ? kept : leaving).push_back(m_Members[i]);
    // The list is cut down before the clan is called, so that filing sees only the units that
    // stay. A leaving unit differs in level or ground, or is at least 1200 from each kept member,
    // so CanIntegrate refuses it here at the clan's JOIN_DISTANCE of 600.
    m_Members = std::move(kept);
    // Holds this cluster alive while the clan works on its clusters.
    VSmartPtr<Cluster> self(this);
    for (VSmartPtr<Actor>& actor : leaving)
    {
        actor->SetCluster(nullptr);
        m_pClan->Readd(actor, this);
    }
}

void Cluster::UpdateBoundingSphere()
{
    if (m_Members.empty())
        return;
    // Ritter's sphere: start from the wider of the two extreme pairs, then grow over the rest.
    VisVector_cl minX = m_Members[0]->GetLockstepPosition();
    // The extremes are sought along x and y only; differences in height are covered by the growing
    // pass.
    VisVector_cl minY = minX, maxX = minX, maxY = minX;
    std::vector<VisVector_cl> positions;
    positions.reserve(m_Members.size());
    for (const VSmartPtr<Actor>& member : m_Members)
    {
        const VisVector_cl p = member->GetLockstepPosition();
        positions.push_back(p);
        if (p.x < minX.x)
            minX = p;
        if (p.y < minY.y)
            minY = p;
        if (p.x > maxX.x)
            maxX = p;
        if (p.y > maxY.y)
            maxY = p;
    }
    VisVector_cl first = minY;
    VisVector_cl second = maxY;
    if (SquaredDistance(minY, maxY) < SquaredDistance(minX, maxX))
    {
        first = minX;
        second = maxX;
    }
    VisVector_cl centre(first.x + (second.x - first.x) * 0.5f, first.y + (second.y - first.y) * 0.5f,
                        first.z + (second.z - first.z) * 0.5f);
    float fRadius = std::sqrt(SquaredDistance(first, second)) * 0.5f;
    for (const VisVector_cl& p : positions)
    {
        const float d2 = SquaredDistance(p, centre);
        if (d2 > fRadius * fRadius)
        {
            const float d = std::sqrt(d2);
            // The new sphere just spans the old one's far side and the point. With radius 100 and
            // a point 140 from the centre, the radius becomes 120 and the centre moves 20 towards
            // the point, so the far side stays put. d is above zero here, since it exceeds the
            // radius.
            const float fNewRadius = (d + fRadius) * 0.5f;
            centre += (p - centre) * ((d - fNewRadius) / d);
            fRadius = fNewRadius;
        }
    }
    m_vCenter = centre;
    m_fRadius = fRadius + SPHERE_MARGIN;
}

bool Cluster::Merge(Cluster* pOther)
{
    // 300 and 211 members merge (511), 300 and 212 do not (512). Level, ground and distance are
    // left to the caller, and the sphere stays as it was until it is next measured.
    if (!pOther || pOther == this || m_Members.size() + pOther->m_Members.size() > MEMBER_LIMIT - 1)
        return false;
    for (VSmartPtr<Actor>& member : pOther->m_Members)
    {
        member->SetCluster(this);
        m_Members.push_back(member);
    }
    pOther->m_Members.clear();
    return true;
}

bool Cluster::IsPointInside(const VisVector_cl& vPoint) const
{
    // Height is ignored, so this tests a circle on the ground, edge included.
    const float dx = vPoint.x - m_vCenter.x;
    const float dy = vPoint.y - m_vCenter.y;
    return dx * dx + dy * dy <= m_fRadius * m_fRadius;
}

void Cluster::DebugRender() const
{
    Vision::DebugRenderer.RenderSphere(m_vCenter, m_fRadius, 14, VColorRef(255, 0, 0, 255));
}

void Cluster::SetGroundEntity(GameEntity* pEntity)
{
    if (m_spGroundEntity.GetPtr() == pEntity)
        return;
    // The listener comes off while the old entity is still held; after the assignment below it may
    // be gone.
    if (m_spGroundEntity)
        if (auto* events = m_spGroundEntity->GetComponentOfType<Nimbral::EventHandlerComponent>())
            events->RemoveListener(this);
    m_spGroundEntity = pEntity;
    if (pEntity)
        if (auto* events = pEntity->GetComponentOfType<Nimbral::EventHandlerComponent>())
            events->AddListener(this);
}

void Cluster::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    // The ground entity leaving the world is let go whether or not a script handles it: a
    // cluster must not keep a removed entity alive until its next resplit.
    if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT)
    {
        const auto* event = reinterpret_cast<const Nimbral::Event*>(iParamA);
        if (event && event->GetEventID() == GameFramework::s_iEventOnRemoveFromWorld)
            SetGroundEntity(nullptr);
    }
    VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
}

void Cluster::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (ar.IsFailed() || version != ARCHIVE_VERSION)
            return;
        m_pClan = ar.ReadObject<Clan>();
        const uint32_t count = ar.ReadCount(1);
        // Checked before any member is read, because Resplit indexes bit sets of this width by
        // member position.
        if (count > MEMBER_LIMIT)
        {
            ar.Fail("cluster with more members than a cluster holds");
            return;
        }
        m_Members.clear();
        // Units go straight into the list, not through Add, which would take level and ground from
        // the first one. References that come back empty are skipped.
        for (uint32_t i = 0; i < count && !ar.IsFailed(); ++i)
            if (Actor* actor = ar.ReadObject<Actor>())
                m_Members.emplace_back(actor);
        ar >> m_bMoving >> m_bFlaggedToMove >> m_iLevel;
        // Set through the method, not assigned, so that a loaded cluster listens to its ground
        // entity again.
        SetGroundEntity(ar.ReadObject<GameEntity>());
        ar >> m_fRadius >> m_vCenter;
        if (!GetComponentOfType<Nimbral::EventHandlerComponent>())
            AddComponent(new Nimbral::EventHandlerComponent());
    }
    else
    {
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_pClan);
        ar.WriteCount(static_cast<uint32_t>(m_Members.size()));
        for (const VSmartPtr<Actor>& member : m_Members)
            ar.WriteObject(member.GetPtr());
        ar << m_bMoving << m_bFlaggedToMove << m_iLevel;
        ar.WriteObject(m_spGroundEntity.GetPtr());
        ar << m_fRadius << m_vCenter;
    }
}
} // namespace TorvaneBase
