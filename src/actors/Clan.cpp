/*
 * Groups the actors of a clan into clusters of units that are close together and reports changes
 * to the clan's script. Add and Split place an actor through AddToCluster, which counts it and
 * calls OnAdd, while Readd only files it again without counting. Update lets the clusters update,
 * merges near ones, sweeps out empty ones and then gives the script its periodic call. When the
 * last actor leaves and automatic destruction is on, AutoDestroy asks the estate to end the clan,
 * so methods that can lead there hold a reference to the clan first.
 */
#include "actors/Clan.h"

#include "actors/Actor.h"
#include "actors/Cluster.h"
#include "entities/MathUtils.h"
#include "entities/GameEntityDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/Event.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "players/Estate.h"
#include "scripting/ScriptEvents.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Clan, VisTypedEngineObject_cl, &g_TorvaneModule)

Clan::Clan(uint32_t iID, Estate* pEstate, const char* szScriptPath) : m_iID(iID), m_pEstate(pEstate)
{
    // The component is added first, so it is already present when the script is bound.
    AddComponent(new Nimbral::EventHandlerComponent());
    Nimbral::ScriptTools::BindScriptToObject(this, szScriptPath, "OnConstruct");
}

// Empties the clusters before dropping them, so a cluster still referenced elsewhere is not left
// with members. The script gets no OnRemove here.
Clan::~Clan()
{
    for (VSmartPtr<Cluster>& cluster : m_Clusters)
        if (cluster)
            cluster->RemoveAll();
    m_Clusters.clear();
}

void Clan::CallScript(const char* szFunction, const char* szFormat, VisTypedEngineObject_cl* pObject)
{
    VScriptInstance* script = ScriptOf(this);
    // A clan without a script, or a script without the function, is normal: callbacks are optional
    // and skipped silently.
    if (!script || !script->HasFunction(szFunction))
        return;
    // The format has to match: "*o" goes with an object, "*" without one.
    if (pObject)
        script->CallFunction(szFunction, szFormat, pObject);
    else
        script->CallFunction(szFunction, szFormat);
}

void Clan::CallDoFunction(const char* szName, VisTypedEngineObject_cl* pObject)
{
    // The script may release the clan while the call is still running.
    VSmartPtr<Clan> self(this);
    VScriptInstance* script = ScriptOf(this);
    if (script && script->HasFunction("DoFunction"))
        script->CallFunction("DoFunction", "*so", szName, pObject);
}

bool Clan::Init()
{
    CallScript("OnInit", "*");
    return true;
}

void Clan::DeInit()
{
    VSmartPtr<Clan> self(this);
    CallScript("OnDeInit", "*");
}

Cluster* Clan::GetCluster(uint32_t iIndex) const
{
    return iIndex < m_Clusters.size() ? m_Clusters[iIndex].GetPtr() : nullptr;
}

// Takes the first cluster that accepts the actor within JOIN_DISTANCE, not the nearest one, and
// opens a new cluster if none does. The actor count and the script are left to the callers.
bool Clan::File(Actor* pActor, const Cluster* pSource)
{
    Cluster* target = nullptr;
    for (const VSmartPtr<Cluster>& cluster : m_Clusters)
        if (cluster && cluster->CanIntegrate(pActor, JOIN_DISTANCE))
        {
            target = cluster;
            break;
        }
    if (!target)
    {
        target = pSource ? new Cluster(*pSource) : new Cluster(this);
        m_Clusters.emplace_back(target);
    }
    return target->Add(pActor);
}

bool Clan::AddToCluster(Actor* pActor)
{
    if (!File(pActor, nullptr))
    {
        GameEntityDefinition* definition = pActor->GetDefinition();
        Vision::Error.Warning("Clan::Add : Failed to add actor of type '%s' to clan; Aborting.",
                              definition ? definition->GetName().c_str() : "");
        return false;
    }
    // Counted before the call, so OnAdd already sees the new total. The actor must have left its
    // former clan by now; Add and Split see to that.
    ++m_iActorCount;
    CallScript("OnAdd", "*o", pActor);
    return true;
}

bool Clan::Add(Actor* pActor)
{
    if (!pActor)
        return false;
    Cluster* current = pActor->GetCluster();
    if (current && current->GetClan() == this)
        return false;
    // Leaving the old clan runs its OnRemove script and may destroy that clan, so both this clan
    // and the actor are held until the move is complete.
    VSmartPtr<Clan> self(this);
    VSmartPtr<Actor> keep(pActor);
    // Going through the old clan keeps its count and script up to date; a cluster without a clan
    // has neither, so the actor is taken out directly.
    if (current && current->GetClan())
        current->GetClan()->Remove(pActor);
    else if (current)
        current->Remove(pActor);
    return AddToCluster(pActor);
}

void Clan::Readd(Actor* pActor, const Cluster* pSource)
{
    // The actor is already counted in this clan, so neither the count nor OnAdd is touched.
    File(pActor, pSource);
}

bool Clan::Remove(Actor* pActor)
{
    if (!pActor)
        return false;
    Cluster* cluster = pActor->GetCluster();
    if (!cluster || cluster->GetClan() != this)
        return false;
    VSmartPtr<Clan> self(this);
    VSmartPtr<Actor> keep(pActor);
    if (!cluster->Remove(pActor))
        return false;
    // The emptied cluster is found by address and erased. The loop must stop there, because the
    // erase invalidates its iterator.
    if (cluster->GetMemberCount() == 0)
        for (auto it = m_Clusters.begin(); it != m_Clusters.end(); ++it)
            if (it->GetPtr() == cluster)
            {
                m_Clusters.erase(it);
                break;
            }
    // Keeps the count from wrapping below zero.
    if (m_iActorCount > 0)
        --m_iActorCount;
    CallScript("OnRemove", "*o", pActor);
    // Checked after OnRemove, so a script that adds an actor in that call keeps the clan alive.
    if (m_bAutoDestroy && m_iActorCount == 0)
        AutoDestroy();
    return true;
}

void Clan::RemoveAll()
{
    VSmartPtr<Clan> self(this);
    // Works on whole clusters, so OnRemove is not called for the single actors.
    for (VSmartPtr<Cluster>& cluster : m_Clusters)
        if (cluster)
            cluster->RemoveAll();
    m_Clusters.clear();
    m_iActorCount = 0;
    if (m_bAutoDestroy)
        AutoDestroy();
}

void Clan::AutoDestroy()
{
    // During a split the end is only noted; Split decides once its loop is done.
    if (m_bSplitting)
    {
        m_bDestroyPending = true;
        return;
    }
    // Cleared before the estate is called, so removals made during the destruction do not come
    // back here.
    m_bAutoDestroy = false;
    if (m_pEstate)
        m_pEstate->DestroyClan(this);
}

Clan* Clan::Split(uint32_t iCount, const char* szScriptPath)
{
    if (m_iActorCount == 0 || !m_pEstate)
        return nullptr;
    VSmartPtr<Clan> self(this);
    Clan* pNew = m_pEstate->CreateClan(szScriptPath);
    if (!pNew)
        return nullptr;
    VSmartPtr<Clan> keepNew(pNew);
    // Asking for 15 of 10 actors moves all 10; asking for 4 moves 4.
    const uint32_t iLimit = iCount < m_iActorCount ? iCount : m_iActorCount;
    // Taking the last unit must not end this clan under the loop's feet.
    m_bSplitting = true;
    while (pNew->GetActorCount() < iLimit)
    {
        Actor* pActor = nullptr;
        // Searched anew for each actor, because Remove may have erased the cluster that the
        // previous one came from.
        for (const VSmartPtr<Cluster>& cluster : m_Clusters)
            if (cluster && cluster->GetMemberCount() > 0)
            {
                pActor = cluster->GetMember(0);
                break;
            }
        if (!pActor)
            break;
        VSmartPtr<Actor> keep(pActor);
        // OnRemove runs here and OnAdd of the new clan runs in the next step, once for each actor.
        // The local reference carries the actor across the gap.
        Remove(pActor);
        if (!pNew->AddToCluster(pActor))
            break;
    }
    m_bSplitting = false;
    if (m_bDestroyPending)
    {
        m_bDestroyPending = false;
        // The conditions are tested again, since a script may have added actors after the end was
        // noted.
        if (m_bAutoDestroy && m_iActorCount == 0)
            AutoDestroy();
    }
    return pNew;
}

bool Clan::CanIntegrate(Actor* pActor, float fDistance) const
{
    if (!pActor)
        return false;
    for (const VSmartPtr<Cluster>& cluster : m_Clusters)
        if (cluster && cluster->CanIntegrate(pActor, fDistance))
            return true;
    return false;
}

Actor* Clan::Get(int32_t iIndex) const
{
    if (iIndex < 0)
        return nullptr;
    // The index runs through the clusters in order. With clusters of 3 and 4 members, index 5
    // passes the first, leaves 2 and gives member 2 of the second. Merges and removals can
    // therefore change which actor an index means.
    uint32_t remaining = static_cast<uint32_t>(iIndex);
    for (const VSmartPtr<Cluster>& cluster : m_Clusters)
    {
        if (!cluster)
            continue;
        if (remaining < cluster->GetMemberCount())
            return cluster->GetMember(remaining);
        remaining -= cluster->GetMemberCount();
    }
    return nullptr;
}

void Clan::Update()
{
    m_bMoving = false;
    m_bFlaggedToMove = false;
    if (m_Clusters.empty())
        return;
    VSmartPtr<Clan> self(this);
    // A resplit appends clusters: the index walk visits them in this same pass.
    for (size_t i = 0; i < m_Clusters.size(); ++i)
    {
        // A copy and not a reference: appending a cluster may reallocate the vector while this one
        // updates.
        VSmartPtr<Cluster> cluster = m_Clusters[i];
        if (!cluster)
            continue;
        cluster->Update();
        if (cluster->GetMemberCount() > 0)
        {
            m_bMoving = m_bMoving || cluster->IsMoving();
            m_bFlaggedToMove = m_bFlaggedToMove || cluster->IsFlaggedToMove();
        }
        else
        {
            // The slot is emptied, not erased, so the indices of the walk stay valid; the sweep
            // further down removes it.
            m_Clusters[i] = nullptr;
        }
    }
    // With no cluster moving, the pairwise comparison is skipped.
    if (m_bMoving)
    {
        for (size_t a = 0; a < m_Clusters.size(); ++a)
        {
            Cluster* pA = m_Clusters[a];
            if (!pA)
                continue;
            const float rA = pA->GetRadius();
            const VisVector_cl centreA = pA->GetCenter();
            // Starting at a + 1 visits each pair once, and the cluster with the lower index is the
            // one that stays.
            for (size_t b = a + 1; b < m_Clusters.size(); ++b)
            {
                Cluster* pB = m_Clusters[b];
                // Clusters on different levels or ground entities are not merged, however close
                // they are.
                if (!pB || pB->GetLevel() != pA->GetLevel() || pB->GetGroundEntity() != pA->GetGroundEntity())
                    continue;
                const float rB = pB->GetRadius();
                const float d2 = SquaredDistance(centreA, pB->GetCenter());
                // All distances are squared, which avoids square roots. With radii 3 and 4 the
                // second test allows a squared distance below 25 times MERGE_RATIO; the first
                // accepts a small pB near the centre of pA whatever the radius of pA.
                const bool bNear =
                    rB * rB + d2 < MERGE_DISTANCE_SQUARED || d2 < MERGE_RATIO * (rA * rA + rB * rB);
                if (bNear && pA->Merge(pB))
                    m_Clusters[b] = nullptr;
            }
        }
    }
    // Also removes a new cluster that File appended but whose Add failed.
    std::erase_if(m_Clusters, [](const VSmartPtr<Cluster>& cluster)
                  { return !cluster || cluster->GetMemberCount() == 0; });
    UpdateScript();
}

void Clan::SetScriptUpdateFrequency(uint32_t iTicks)
{
    // Counting restarts now: set to 30 at tick 100, the next OnUpdate is due at tick 130. A value
    // of 0 turns the calls off.
    m_iScriptUpdateFrequency = iTicks;
    m_iLastScriptUpdateTick = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
}

void Clan::UpdateScript()
{
    if (m_iScriptUpdateFrequency == 0 || m_iActorCount == 0)
        return;
    const int64_t tick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    // A negative tick means that no start was recorded, so the first call comes a full interval
    // from now.
    if (m_iLastScriptUpdateTick < 0)
        m_iLastScriptUpdateTick = static_cast<int32_t>(tick);
    // Added in 64 bits, because a large interval would wrap in 32: 2000000000 plus 3000000000 does
    // not fit.
    if (tick >= int64_t(m_iLastScriptUpdateTick) + m_iScriptUpdateFrequency)
    {
        // The next interval counts from the actual tick, not the due one: with an interval of 10,
        // a call due at 110 but made at 113 is followed by one at 123.
        m_iLastScriptUpdateTick = static_cast<int32_t>(tick);
        CallScript("OnUpdate", "*");
    }
}

void Clan::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    // The first parameter carries the event pointer for this message only. The base class still
    // receives every message, this one included.
    if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT)
        DispatchScriptEvent(this, reinterpret_cast<Nimbral::Event*>(iParamA), "Clan",
                            MissingOnEvent_e::NOT_HANDLED);
    VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
}

void Clan::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (ar.IsFailed() || version < 1)
            return;
        m_pEstate = ar.ReadObject<Estate>();
        ar >> m_iActorCount >> m_bMoving >> m_bFlaggedToMove;
        const uint32_t count = ar.ReadCount(1);
        m_Clusters.clear();
        for (uint32_t i = 0; i < count && !ar.IsFailed(); ++i)
            if (Cluster* cluster = ar.ReadObject<Cluster>())
                m_Clusters.emplace_back(cluster);
        ar >> m_iScriptUpdateFrequency >> m_iLastScriptUpdateTick;
        // Later fields stand at the end behind their version, so an older record leaves the
        // current values in place.
        if (version >= 2)
            ar >> m_iID;
        if (version >= 3)
            ar >> m_bAutoDestroy;
    }
    else
    {
        // The id and the automatic destruction flag are always written, so ARCHIVE_VERSION must be
        // at least 3 for the loading branch to read them back.
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_pEstate);
        ar << m_iActorCount << m_bMoving << m_bFlaggedToMove;
        ar.WriteCount(static_cast<uint32_t>(m_Clusters.size()));
        for (const VSmartPtr<Cluster>& cluster : m_Clusters)
            ar.WriteObject(cluster.GetPtr());
        ar << m_iScriptUpdateFrequency << m_iLastScriptUpdateTick << m_iID << m_bAutoDestroy;
    }
}

void Clan::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    // A loaded clan gets the same OnInit call as one started through Init, so the script's OnInit
    // has to cope with actors already present.
    CallScript("OnInit", "*");
}
} // namespace TorvaneBase
