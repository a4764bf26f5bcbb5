#include "entities/Scan.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/ScanBatch.h"
#include "entities/ScanCandidateIndex.h"
#include "entities/ScanSort.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "grid/LineOfSightManager.h"
#include "network/SyncLog.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"
#include "nimbral/StringUtils.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "vision/VArchive.h"
#include "vision/VComponentOnDemand.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptInstance.h"
#include "vision/VisDebugRenderer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Scan, VisTypedEngineObject_cl, &g_TorvaneModule)

uint64_t Scan::s_iCallbackCount = 0;

namespace
{
// Scripts name a handful of callbacks; a script making names without end gets plain-name calls
// past this many rather than a registry growing with them.
constexpr size_t MAX_KEPT_FUNCTION_NAMES = 256;

// The kept name for a callback, shared by every scan calling it (a kept name holds a registry
// reference for as long as the process runs). Null past the limit.
const VScriptFunctionName* KeptFunctionName(const char* szName)
{
    static std::unordered_map<std::string, std::unique_ptr<VScriptFunctionName>> s_names;
    if (auto it = s_names.find(szName); it != s_names.end())
        return it->second.get();
    if (s_names.size() >= MAX_KEPT_FUNCTION_NAMES)
        return nullptr;
    auto [it, bNew] = s_names.try_emplace(szName);
    // The key's characters stay where they are for the life of the map.
    it->second = std::make_unique<VScriptFunctionName>(it->first.c_str());
    return it->second.get();
}

// An entity with its GUID as a key that orders as the GUID does read as a signed number, so that
// the passes comparing two lists read each GUID once instead of at every comparison.
using GuidKeyed = ScanSort::Keyed<uint64_t>;

bool KeyLess(const GuidKeyed::value_type& a, const GuidKeyed::value_type& b)
{
    return a.first < b.first;
}

void KeyByGuid(const std::vector<GameEntity*>& entities, GuidKeyed& keyed)
{
    keyed.clear();
    for (GameEntity* pEntity : entities)
        keyed.emplace_back(ScanSort::SignedOrderKey(pEntity->GetUniqueID()), pEntity);
}

// Calls act for each entry of walk, in its order, that other does not hold; both sorted by
// GUID, so one pass over each answers every entry. Entries of one GUID are told apart by
// address, so an entity listed twice is held as long as one copy is.
template <class Act> void ForEachNotIn(const GuidKeyed& walk, const GuidKeyed& other, Act act)
{
    size_t iOther = 0;
    for (const GuidKeyed::value_type& entry : walk)
    {
        while (iOther < other.size() && other[iOther].first < entry.first)
            ++iOther;
        bool bHeld = false;
        for (size_t i = iOther; i < other.size() && !(entry.first < other[i].first) && !bHeld; ++i)
            bHeld = other[i].second == entry.second;
        if (!bHeld)
            act(entry.second);
    }
}

// For each entry of results, where the same entity stands in previous, or -1 for one that
// came: one pass over both, sorted by GUID. False, with from left empty, where either lists a
// GUID twice (found twice, or two entities of one GUID): those are not matched here.
bool MatchPrevious(const GuidKeyed& results, const GuidKeyed& previous, std::vector<int32_t>& from)
{
    from.clear();
    const auto strictlyRising = [](const GuidKeyed& keyed)
    {
        return std::adjacent_find(keyed.begin(), keyed.end(),
                                  [](const auto& a, const auto& b) { return !KeyLess(a, b); }) == keyed.end();
    };
    if (!strictlyRising(results) || !strictlyRising(previous))
        return false;
    size_t iPrevious = 0;
    for (const GuidKeyed::value_type& entry : results)
    {
        while (iPrevious < previous.size() && previous[iPrevious].first < entry.first)
            ++iPrevious;
        const bool bStayed = iPrevious < previous.size() && previous[iPrevious] == entry;
        from.push_back(bStayed ? static_cast<int32_t>(iPrevious) : -1);
    }
    return true;
}

// The entity's event handler as a worker may read it: without the kept answers of its
// components, which a lookup writes.
const Nimbral::EventHandlerComponent* PeekEventHandler(const GameEntity* pEntity)
{
    Nimbral::EventHandlerComponent* pHandler = nullptr;
    VPeekComponentOfType(pEntity, pHandler);
    return pHandler;
}

// Starts or stops the listener's listening to each entity in turn (act), the cache asked some
// turns ahead for what each turn touches in the entity's handler: the handlers given are only
// hints, read ahead, and a list of them not as long gives none.
template <class Act>
void InTurnsAhead(const std::vector<GameEntity*>& entities,
                  const std::vector<const Nimbral::EventHandlerComponent*>& handlers,
                  const VisTypedEngineObject_cl* pListener, Act act)
{
    // Far enough that a miss is over by the turn, near enough that the lines stay.
    constexpr size_t LISTS_AHEAD = 8;
    constexpr size_t LISTING_AHEAD = 4;
    const bool bHints = handlers.size() == entities.size();
    for (size_t i = 0; i < entities.size(); ++i)
    {
        if (i + LISTS_AHEAD < entities.size())
            __builtin_prefetch(entities[i + LISTS_AHEAD]);
        if (bHints && i + LISTS_AHEAD < handlers.size() && handlers[i + LISTS_AHEAD])
            handlers[i + LISTS_AHEAD]->PrefetchLists();
        if (bHints && i + LISTING_AHEAD < handlers.size() && handlers[i + LISTING_AHEAD])
            handlers[i + LISTING_AHEAD]->PrefetchListing(pListener);
        act(entities[i]);
    }
}

// The entries of from that to does not hold, as std::set_difference by GUID gives them.
std::vector<GameEntity*> Difference(const GuidKeyed& from, const GuidKeyed& to)
{
    GuidKeyed difference;
    std::set_difference(from.begin(), from.end(), to.begin(), to.end(), std::back_inserter(difference), KeyLess);
    std::vector<GameEntity*> entities;
    entities.reserve(difference.size());
    for (const GuidKeyed::value_type& entry : difference)
        entities.push_back(entry.second);
    return entities;
}

uint32_t CurrentTick()
{
    return Nimbral::SimulationManager::Instance().GetCurrentTick();
}

// The rotation the simulation agrees on: the lockstep one while enabled.
VisMatrix4x4_cl SimulationRotation(const GameEntity* pEntity)
{
    const Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep();
    return pLockstep && pLockstep->IsEnabled() ? pLockstep->GetMatrix() : pEntity->GetRotationMatrix();
}
} // namespace

Scan::Scan() = default;

Scan::Scan(const char* szName) : m_sName(szName ? szName : ""), m_bEnabled(true), m_iTestTypes(ON_ENTER)
{
    AddComponent(new Nimbral::EventHandlerComponent());
}

Scan::~Scan()
{
    SetRegistered(false);
    ClearTrackedEntities();
}

// ---------------------------------------------------------------------------------------------
// Settings

void Scan::SetEnabled(bool bEnabled)
{
    if (bEnabled == m_bEnabled)
        return;
    m_bEnabled = bEnabled;
    if (!bEnabled)
        ClearTrackedEntities();
}

void Scan::SetTestTypes(int32_t iTypes)
{
    if (static_cast<uint32_t>(iTypes) == m_iTestTypes)
        return;
    m_iTestTypes = static_cast<uint32_t>(iTypes);
    ClearTrackedEntities();
}

void Scan::SetMinRange(float fRange)
{
    if (fRange == m_fMinRange)
        return;
    m_fMinRange = fRange;
    SetMaxRange(std::max(m_fMaxRange, fRange));
    ClearTrackedEntities();
}

void Scan::SetMaxRange(float fRange)
{
    if (fRange == m_fMaxRange)
        return;
    m_fMaxRange = fRange;
    SetMinRange(std::min(m_fMinRange, fRange));
    ClearTrackedEntities();
}

void Scan::SetRangeDimensions(int32_t iDimensions)
{
    if (iDimensions == m_iRangeDimensions)
        return;
    m_iRangeDimensions = iDimensions;
    ClearTrackedEntities();
}

void Scan::SetOffset(const VisVector_cl& vOffset)
{
    if (vOffset.x == m_vOffset.x && vOffset.y == m_vOffset.y && vOffset.z == m_vOffset.z)
        return;
    m_vOffset = vOffset;
    ClearTrackedEntities();
}

void Scan::SetTestBoundingBox(bool bTest)
{
    if (bTest == m_bTestBoundingBox)
        return;
    m_bTestBoundingBox = bTest;
    ClearTrackedEntities();
}

void Scan::SetTestLineOfSight(bool bTest)
{
    if (bTest == m_bTestLineOfSight)
        return;
    m_bTestLineOfSight = bTest;
    ClearTrackedEntities();
}

void Scan::SetCondition(Condition* pCondition)
{
    if (pCondition == m_spCondition.GetPtr())
        return;
    m_spCondition = pCondition;
    ClearTrackedEntities();
}

// ---------------------------------------------------------------------------------------------
// Filters

bool Scan::AddEntityFilter(GameEntity* pEntity)
{
    if (!pEntity)
        return false;
    for (const VWeakPtr<GameEntity>& filter : m_EntityFilters)
        if (filter.Get() == pEntity)
            return false;
    m_EntityFilters.emplace_back(pEntity);
    return true;
}

bool Scan::AddGroupFilter(const char* szExpression, int32_t iReturnType)
{
    if (!szExpression)
        return false;
    for (const GroupFilter& filter : m_GroupFilters)
        if (Nimbral::StringUtils::EqualsNoCase(filter.m_sExpression.c_str(), szExpression))
            return false;
    m_GroupFilters.push_back({VString(szExpression), iReturnType});
    return true;
}

bool Scan::RemoveEntityFilter(GameEntity* pEntity)
{
    auto it = std::find_if(m_EntityFilters.begin(), m_EntityFilters.end(),
                           [pEntity](const VWeakPtr<GameEntity>& f)
                           { return f.Get() == pEntity || f.Get() == nullptr; });
    if (it == m_EntityFilters.end())
        return false;
    m_EntityFilters.erase(it);
    return true;
}

bool Scan::RemoveGroupFilter(const char* szExpression)
{
    auto it =
        std::find_if(m_GroupFilters.begin(), m_GroupFilters.end(),
                     [szExpression](const GroupFilter& f)
                     { return Nimbral::StringUtils::EqualsNoCase(f.m_sExpression.c_str(), szExpression); });
    if (!szExpression || it == m_GroupFilters.end())
        return false;
    m_GroupFilters.erase(it);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Tracking

void Scan::Listen(GameEntity* pEntity)
{
    if (Nimbral::EventHandlerComponent* pHandler = pEntity->GetEventHandler())
        pHandler->AddListener(this);
}

void Scan::StopListening(GameEntity* pEntity)
{
    if (Nimbral::EventHandlerComponent* pHandler = pEntity->GetEventHandler())
        pHandler->RemoveListener(this);
}

void Scan::ClearTrackedEntities()
{
    for (const VWeakPtr<GameEntity>& tracked : m_TrackedEntities)
        if (GameEntity* pEntity = tracked.Get())
            StopListening(pEntity);
    m_TrackedEntities.clear();
}

std::vector<GameEntity*> Scan::GetTrackedEntities() const
{
    std::vector<GameEntity*> entities;
    for (const VWeakPtr<GameEntity>& tracked : m_TrackedEntities)
        if (GameEntity* pEntity = tracked.Get())
            entities.push_back(pEntity);
    return entities;
}

void Scan::RemoveTracked(GameEntity* pEntity)
{
    // An entity found twice (filter and group) is tracked twice: drop every copy.
    if (std::erase_if(m_TrackedEntities,
                      [pEntity](const VWeakPtr<GameEntity>& t) { return t.Get() == pEntity; }) > 0)
        StopListening(pEntity);
}

void Scan::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    (void)iParamB;
    if (iID != Nimbral::EventHandlerComponent::MESSAGE_EVENT || !iParamA)
        return;
    const auto* pEvent = reinterpret_cast<const Nimbral::Event*>(iParamA);
    if (pEvent->GetEventID() != GameFramework::s_iEventOnRemoveFromWorld)
        return;
    VisTypedEngineObject_cl* pSender = pEvent->GetSender();
    if (pSender && pSender->IsOfType(GameEntity::GetClassTypeId()))
        RemoveTracked(static_cast<GameEntity*>(pSender));
}

// ---------------------------------------------------------------------------------------------
// Ignore list

void Scan::SetRegistered(bool bRegistered)
{
    if (bRegistered == m_bRegistered)
        return;
    if (bRegistered)
    {
        if (GameFramework::Instance().IsReducedMode())
            return;
        Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    }
    else
        Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    m_bRegistered = bRegistered;
}

void Scan::Ignore(GameEntity* pEntity, uint32_t iTicks)
{
    if (!pEntity)
        return;
    auto it = std::find_if(m_IgnoreList.begin(), m_IgnoreList.end(),
                           [pEntity](const IgnoreEntry& e) { return e.m_pEntity.Get() == pEntity; });
    if (it == m_IgnoreList.end())
    {
        RemoveTracked(pEntity);
        // Registered once, however often the list ran empty and filled again.
        SetRegistered(true);
        m_IgnoreList.push_back({VWeakPtr<GameEntity>(pEntity), 0, 0});
        it = m_IgnoreList.end() - 1;
    }
    it->m_iDuration = iTicks;
    it->m_iStartTick = CurrentTick();
}

void Scan::SetIgnoredPlayer(Player* pPlayer)
{
    m_wpIgnoredPlayer = pPlayer;
}

void Scan::SetIgnoredEstate(Estate* pEstate)
{
    m_wpIgnoredEstate = pEstate;
}

Player* Scan::GetIgnoredPlayer() const
{
    return m_wpIgnoredPlayer.Get();
}

Estate* Scan::GetIgnoredEstate() const
{
    return m_wpIgnoredEstate.Get();
}

void Scan::RemoveIgnored(GameEntity* pEntity)
{
    auto it = std::find_if(m_IgnoreList.begin(), m_IgnoreList.end(),
                           [pEntity](const IgnoreEntry& e)
                           { return e.m_pEntity.Get() != nullptr && e.m_pEntity.Get() == pEntity; });
    if (it == m_IgnoreList.end())
        return;
    m_IgnoreList.erase(it);
    if (m_IgnoreList.empty())
        SetRegistered(false);
}

void Scan::RemoveAllIgnored()
{
    if (!m_IgnoreList.empty())
        SetRegistered(false);
    m_IgnoreList.clear();
}

bool Scan::IsIgnored(GameEntity* pEntity) const
{
    return pEntity && std::any_of(m_IgnoreList.begin(), m_IgnoreList.end(),
                                  [pEntity](const IgnoreEntry& e) { return e.m_pEntity.Get() == pEntity; });
}

void Scan::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnSimulationTick)
        return;
    const uint32_t iNow = CurrentTick();
    if (iNow % PRUNE_PERIOD != 0)
        return;
    // Pruning never leaves the callback: only RemoveIgnored and RemoveAllIgnored do.
    std::erase_if(
        m_IgnoreList, [iNow](const IgnoreEntry& e)
        { return !e.m_pEntity.Get() || (e.m_iDuration != 0 && e.m_iStartTick + e.m_iDuration <= iNow); });
}

// ---------------------------------------------------------------------------------------------
// Execution

void Scan::PrepareTests(GameEntity* pOwner)
{
    FillTests(pOwner, m_Test, m_Info);
}

void Scan::FillTests(GameEntity* pOwner, GameEntityTest& test, SpatialTestInfo& info) const
{
    test = GameEntityTest();
    test.m_spCondition = m_spCondition;
    test.m_pExcludedEstate = m_wpIgnoredEstate.Get();
    test.m_pExcludedPlayer = m_wpIgnoredPlayer.Get();
    test.m_ExcludedEntities.push_back(pOwner);
    for (const IgnoreEntry& entry : m_IgnoreList)
        if (GameEntity* pIgnored = entry.m_pEntity.Get())
            test.m_ExcludedEntities.push_back(pIgnored);

    info = SpatialTestInfo();
    info.m_bTestBoundingBox = m_bTestBoundingBox;
    info.m_bTestLineOfSight = m_bTestLineOfSight;
    info.m_pLineOfSightSource = pOwner;
    info.SetMinRange(m_fMinRange);
    info.SetMaxRange(m_fMaxRange);
    info.m_iDimension = m_iRangeDimensions;
    const VisMatrix4x4_cl rotation = SimulationRotation(pOwner);
    const VisVector_cl vBase = pOwner->GetLockstepPosition();
    VisVector_cl vTurned;
    for (int i = 0; i < 3; ++i)
        vTurned[i] = rotation.At(i, 0) * m_vOffset.x + rotation.At(i, 1) * m_vOffset.y +
                     rotation.At(i, 2) * m_vOffset.z;
    info.m_vPoint = VisVector_cl(vBase.x + vTurned.x, vBase.y + vTurned.y, vBase.z + vTurned.z);
}

const Scan::Ahead_s* Scan::FindAhead(const GameEntity* pOwner) const
{
    return ScanBatch::Instance().Find(*this, pOwner);
}

void Scan::GatherAhead(GameEntity* pOwner, Ahead_s& ahead, AheadScratch_s& scratch) const
{
    ahead.m_pOwner = pOwner;
    ahead.m_pInstance = nullptr;
    ahead.m_bReady = false;
    ahead.m_bChanged = false;
    ahead.m_bNoneFreed = false;
    ahead.m_Results.clear();
    ahead.m_Previous.clear();
    ahead.m_Left.clear();
    ahead.m_Came.clear();
    ahead.m_LeftHandlers.clear();
    ahead.m_CameHandlers.clear();
    ahead.m_Entered.clear();
    ahead.m_Exited.clear();
    ahead.m_Staying.clear();
    ahead.m_FromPrevious.clear();
    // Entity filters drop their dead entries as they are read, line of sight keeps caches, and
    // tracked entities to be listened to again are listened to first: all of that in its turn.
    if (!pOwner || !m_bEnabled || m_fMaxRange < 0.0f || m_bListenAgain || m_bTestLineOfSight ||
        !m_EntityFilters.empty())
        return;
    FillTests(pOwner, scratch.m_Test, scratch.m_Info);
    // Only the plain range band: the other spatial tests may bring bounding boxes up to date.
    if (!RangeBand(scratch.m_Info).Applies())
        return;
    for (const GroupFilter& filter : m_GroupFilters)
    {
        const auto eType = static_cast<GameEntityManager::ReturnType_e>(filter.m_iReturnType);
        if (!ScanCandidateIndex::Serves(scratch.m_Test, eType))
            return;
        GameEntity* pFound = nullptr;
        std::vector<GameEntity*>& out = eType == GameEntityManager::ALL ? ahead.m_Results : scratch.m_Found;
        scratch.m_Found.clear();
        if (!scratch.m_pIndex->QueryAhead(out, pFound, filter.m_sExpression.c_str(), scratch.m_Info, scratch.m_Test,
                                          eType))
            return;
        if (eType != GameEntityManager::ALL && pFound)
            ahead.m_Results.push_back(pFound);
    }
    ScanSort::ByGuid(ahead.m_Results, scratch.m_Keyed, scratch.m_KeyedScratch);
    // Found without the owner's kept answers of its components, which a lookup writes: two
    // scans of one owner are gathered side by side. Where a maker would be asked, the turn asks.
    VScriptComponent* pScript = nullptr;
    if (!VPeekComponentOfType(pOwner, pScript))
        return;
    ahead.m_pInstance = pScript ? pScript->GetScriptInstance() : nullptr;
    // As ProcessResults goes: the tracked entities still alive, in their order.
    for (const VWeakPtr<GameEntity>& tracked : m_TrackedEntities)
        if (GameEntity* pEntity = tracked.Get())
            ahead.m_Previous.push_back(pEntity);
    ahead.m_bNoneFreed = ahead.m_Previous.size() == m_TrackedEntities.size();
    const VisVector_cl vOwner = pOwner->GetLockstepPosition();
    ahead.m_bChanged = ahead.m_Results != ahead.m_Previous;
    if (ahead.m_bChanged)
    {
        KeyByGuid(ahead.m_Results, scratch.m_ResultKeys);
        KeyByGuid(ahead.m_Previous, scratch.m_PreviousKeys);
        const bool bPreviousSorted =
            std::is_sorted(scratch.m_PreviousKeys.begin(), scratch.m_PreviousKeys.end(), KeyLess);
        const auto left = [&ahead](GameEntity* pEntity)
        {
            ahead.m_Left.push_back(pEntity);
            ahead.m_LeftHandlers.push_back(PeekEventHandler(pEntity));
        };
        if (bPreviousSorted)
        {
            ForEachNotIn(scratch.m_PreviousKeys, scratch.m_ResultKeys, left);
            MatchPrevious(scratch.m_ResultKeys, scratch.m_PreviousKeys, ahead.m_FromPrevious);
        }
        else
        {
            for (const GuidKeyed::value_type& entry : scratch.m_PreviousKeys)
                ForEachNotIn({entry}, scratch.m_ResultKeys, left);
            scratch.m_Keyed = scratch.m_PreviousKeys;
            std::stable_sort(scratch.m_Keyed.begin(), scratch.m_Keyed.end(), KeyLess);
        }
        ForEachNotIn(scratch.m_ResultKeys, bPreviousSorted ? scratch.m_PreviousKeys : scratch.m_Keyed,
                     [&ahead](GameEntity* pEntity)
                     {
                         ahead.m_Came.push_back(pEntity);
                         ahead.m_CameHandlers.push_back(PeekEventHandler(pEntity));
                     });
        if (m_iTestTypes & ON_ENTER)
        {
            ahead.m_Entered = Difference(scratch.m_ResultKeys, scratch.m_PreviousKeys);
            ScanSort::ByDistance(ahead.m_Entered, vOwner, scratch.m_DistanceKeys, scratch.m_Entities);
        }
        if (m_iTestTypes & ON_EXIT)
        {
            ahead.m_Exited = Difference(scratch.m_PreviousKeys, scratch.m_ResultKeys);
            ScanSort::ByDistance(ahead.m_Exited, vOwner, scratch.m_DistanceKeys, scratch.m_Entities);
        }
    }
    if (m_iTestTypes & ON_STAY)
    {
        ahead.m_Staying = ahead.m_Results;
        ScanSort::ByDistance(ahead.m_Staying, vOwner, scratch.m_DistanceKeys, scratch.m_Entities);
    }
    ahead.m_bReady = true;
}

bool Scan::Execute(GameEntity* pOwner)
{
    if (!pOwner || !m_bEnabled || m_fMaxRange < 0.0f)
        return true;
    // A callback may drop the last outside reference to the scan or its owner.
    VSmartPtr<Scan> keep(this);
    VSmartPtr<GameEntity> keepOwner(pOwner);
    ++m_iExecutions;
    if (SyncLog::IsTraceActive())
        SyncLog::Instance().Log(pOwner, "Scan::Execute (%s)", m_sName.c_str());
    if (m_bListenAgain)
    {
        m_bListenAgain = false;
        for (const VWeakPtr<GameEntity>& tracked : m_TrackedEntities)
            if (GameEntity* pEntity = tracked.Get())
                Listen(pEntity);
    }
    // Gathered ahead from the world as it still stands: the same results, already by GUID.
    if (const Ahead_s* pAhead = FindAhead(pOwner))
    {
        ScanBatch::Instance().NoteServed();
        m_Results = pAhead->m_Results;
        ProcessResults(pOwner);
        m_Results.clear();
        m_PreviousTracked.clear();
        return true;
    }
    PrepareTests(pOwner);

    for (size_t i = 0; i < m_EntityFilters.size();)
    {
        GameEntity* pEntity = m_EntityFilters[i].Get();
        if (!pEntity)
        {
            m_EntityFilters.erase(m_EntityFilters.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
        if (!m_Test.Test(pEntity) || !m_Info.Test(pEntity) || m_Test.IsExcluded(pEntity) ||
            !m_Test.TestCondition(pEntity))
            continue;
        if (m_bTestLineOfSight && !LineOfSightManager::Instance().TestLineOfSightToEntity(pOwner, pEntity))
            continue;
        m_Results.push_back(pEntity);
    }

    GameEntityManager& manager = GameEntityManager::sm_singleton;
    for (const GroupFilter& filter : m_GroupFilters)
    {
        const auto eType = static_cast<GameEntityManager::ReturnType_e>(filter.m_iReturnType);
        // A scan with a condition reads only what its condition may let through.
        auto query = [&](std::vector<GameEntity*>& out)
        {
            return ScanCandidateIndex::Serves(m_Test, eType)
                       ? ScanCandidateIndex::Instance().Query(out, filter.m_sExpression.c_str(), m_Info,
                                                              m_Test, eType)
                       : manager.GetEntitiesSpatial(out, filter.m_sExpression.c_str(), m_Info, m_Test, eType);
        };
        if (eType == GameEntityManager::ALL)
        {
            query(m_Results);
            continue;
        }
        m_Scratch.clear();
        if (GameEntity* pFound = query(m_Scratch))
            m_Results.push_back(pFound);
    }

    m_Scratch.clear();
    ProcessResults(pOwner);
    m_Results.clear();
    m_PreviousTracked.clear();
    m_Test.m_spCondition = nullptr;
    m_Test.m_ExcludedEntities.clear();
    return true;
}

void Scan::SortByDistance(std::vector<GameEntity*>& entities, const VisVector_cl& vFrom) const
{
    // Kept between calls; the sort calls nothing that could sort again.
    static std::vector<uint64_t> s_keys;
    static std::vector<GameEntity*> s_scratch;
    ScanSort::ByDistance(entities, vFrom, s_keys, s_scratch);
}

void Scan::ProcessResults(GameEntity* pOwner)
{
    // Gathered ahead, the results came in GUID order, and each list below that the world has not
    // been written since was worked out with them. A callback that wrote it, or ran this scan
    // again, leaves the rest to be worked out here as it always was.
    const Ahead_s* pAhead = FindAhead(pOwner);
    VSmartPtr<VScriptInstance> spInstance = pAhead ? pAhead->m_pInstance : pOwner->GetScriptInstance();
    if (!pAhead)
    {
        static ScanSort::Keyed<uint64_t> s_keyed, s_scratch;
        ScanSort::ByGuid(m_Results, s_keyed, s_scratch);
    }
    const VisVector_cl vOwner = pOwner->GetLockstepPosition();
    const uint64_t iStayExecution = m_iExecutions;

    // Entities freed unnoticed leave the tracked list without a callback.
    if (!pAhead || !pAhead->m_bNoneFreed)
        std::erase_if(m_TrackedEntities, [](const VWeakPtr<GameEntity>& t) { return t.Get() == nullptr; });
    if (pAhead)
        m_PreviousTracked = pAhead->m_Previous;
    else
    {
        m_PreviousTracked.clear();
        for (const VWeakPtr<GameEntity>& tracked : m_TrackedEntities)
            m_PreviousTracked.push_back(tracked.Get());
    }
    // Gathered ahead, the keyed lists are made only if a callback leaves them to be used here.
    bool bKeyed = false;
    if (pAhead && pAhead->m_bChanged)
    {
        InTurnsAhead(pAhead->m_Left, pAhead->m_LeftHandlers, this,
                     [this](GameEntity* pEntity) { StopListening(pEntity); });
        // Matched against the tracked list as it was then, which it still is when as long.
        TrackResults(m_TrackedEntities.size() == pAhead->m_Previous.size() ? pAhead->m_FromPrevious
                                                                           : std::vector<int32_t>());
        InTurnsAhead(pAhead->m_Came, pAhead->m_CameHandlers, this,
                     [this](GameEntity* pEntity) { Listen(pEntity); });
    }
    else if (!pAhead && m_Results != m_PreviousTracked)
    {
        bKeyed = true;
        // Only what left stops being listened to and only what came starts: a tracked entity
        // is listened to from the execution that found it until it is dropped, so one found
        // again keeps its registration (the listeners end the same set as by starting over).
        // The tracked list is the results of an execution, so in GUID order already, but for one
        // a load restored from a record not written in that order.
        KeyByGuid(m_Results, m_ResultKeys);
        KeyByGuid(m_PreviousTracked, m_PreviousKeys);
        const bool bPreviousSorted = std::is_sorted(m_PreviousKeys.begin(), m_PreviousKeys.end(), KeyLess);
        if (!bPreviousSorted)
        {
            m_SortedPreviousKeys = m_PreviousKeys;
            std::stable_sort(m_SortedPreviousKeys.begin(), m_SortedPreviousKeys.end(), KeyLess);
        }
        const GuidKeyed& sortedPrevious = bPreviousSorted ? m_PreviousKeys : m_SortedPreviousKeys;
        if (bPreviousSorted)
            ForEachNotIn(m_PreviousKeys, m_ResultKeys, [this](GameEntity* pEntity) { StopListening(pEntity); });
        else
            for (const GuidKeyed::value_type& entry : m_PreviousKeys)
                ForEachNotIn({entry}, m_ResultKeys, [this](GameEntity* pGone) { StopListening(pGone); });
        static std::vector<int32_t> s_from;
        s_from.clear();
        if (bPreviousSorted)
            MatchPrevious(m_ResultKeys, m_PreviousKeys, s_from);
        TrackResults(s_from);
        ForEachNotIn(m_ResultKeys, sortedPrevious, [this](GameEntity* pEntity) { Listen(pEntity); });
        m_SortedPreviousKeys.clear();
    }
    if (pAhead ? pAhead->m_bChanged : bKeyed)
    {
        if (!spInstance)
            return;
        // The keyed lists stay those of this execution until a callback runs the scan again.
        const uint64_t iExecution = m_iExecutions;
        if (m_iTestTypes & ON_ENTER)
        {
            std::vector<GameEntity*> entered;
            if (const Ahead_s* pStill = FindAhead(pOwner))
                entered = pStill->m_Entered;
            else
            {
                KeyOnce(bKeyed);
                entered = Difference(m_ResultKeys, m_PreviousKeys);
                SortByDistance(entered, vOwner);
            }
            if (!RunScriptCallbacks(entered, ON_ENTER, spInstance))
                return;
        }
        if (m_iTestTypes & ON_EXIT)
        {
            // Run again by a callback, the scan has emptied its working lists: what they hold now
            // is compared, as it is.
            if (m_iExecutions != iExecution)
            {
                KeyByGuid(m_Results, m_ResultKeys);
                KeyByGuid(m_PreviousTracked, m_PreviousKeys);
                bKeyed = true;
            }
            std::vector<GameEntity*> exited;
            const Ahead_s* pStill = m_iExecutions == iExecution ? FindAhead(pOwner) : nullptr;
            if (pStill)
                exited = pStill->m_Exited;
            else
            {
                KeyOnce(bKeyed);
                exited = Difference(m_PreviousKeys, m_ResultKeys);
                SortByDistance(exited, vOwner);
            }
            if (!RunScriptCallbacks(exited, ON_EXIT, spInstance))
                return;
        }
    }
    if (spInstance && (m_iTestTypes & ON_STAY))
    {
        // Run again by a callback, the scan has emptied its results: the gathering ahead was of
        // the results it then had.
        const Ahead_s* pStill = m_iExecutions == iStayExecution ? FindAhead(pOwner) : nullptr;
        if (pStill)
            m_Results = pStill->m_Staying;
        else
            SortByDistance(m_Results, vOwner);
        RunScriptCallbacks(m_Results, ON_STAY, spInstance);
    }
}

void Scan::TrackResults(const std::vector<int32_t>& from)
{
    // An entity that stays keeps its weak pointer, moved, rather than one released and one
    // made: each would read its block, a miss for each of the thousands an army's scans track.
    // Swapped through a list kept for all scans: their lists' room changes hands, no more.
    static std::vector<VWeakPtr<GameEntity>> s_next;
    s_next.clear();
    s_next.reserve(m_Results.size());
    const bool bMatched = from.size() == m_Results.size();
    // An entity that came is counted in its block: the cache is asked for the entity some
    // turns ahead, and for its block once the entity is in.
    constexpr size_t ENTITY_AHEAD = 8;
    constexpr size_t BLOCK_AHEAD = 4;
    const auto comes = [&](size_t i) { return i < m_Results.size() && (!bMatched || from[i] < 0); };
    for (size_t i = 0; i < m_Results.size(); ++i)
    {
        if (comes(i + ENTITY_AHEAD))
            __builtin_prefetch(static_cast<const VRefCounter*>(m_Results[i + ENTITY_AHEAD]));
        if (comes(i + BLOCK_AHEAD))
            if (const VWeakRefBlock* pBlock =
                    static_cast<const VRefCounter*>(m_Results[i + BLOCK_AHEAD])->PeekWeakRefBlock())
                __builtin_prefetch(pBlock, 1);
        const int32_t iFrom = bMatched ? from[i] : -1;
        if (iFrom >= 0 && static_cast<size_t>(iFrom) < m_TrackedEntities.size())
            s_next.push_back(std::move(m_TrackedEntities[static_cast<size_t>(iFrom)]));
        else
            s_next.emplace_back(m_Results[i]);
    }
    m_TrackedEntities.swap(s_next);
    // What left is released here.
    s_next.clear();
}

void Scan::KeyOnce(bool& bKeyed)
{
    if (bKeyed)
        return;
    KeyByGuid(m_Results, m_ResultKeys);
    KeyByGuid(m_PreviousTracked, m_PreviousKeys);
    bKeyed = true;
}

const VScriptFunctionName* Scan::KeptName()
{
    if (!m_pFunctionName)
        m_pFunctionName = KeptFunctionName(m_sFunction.c_str());
    return m_pFunctionName;
}

bool Scan::RunScriptCallbacks(const std::vector<GameEntity*>& entities, uint32_t iKind,
                              VScriptInstance* pInstance)
{
    if (m_sFunction.IsEmpty())
        return true;
    if (const VScriptFunctionName* pName = KeptName();
        pName ? !pInstance->HasFunction(*pName) : !pInstance->HasFunction(m_sFunction.c_str()))
        return true;
    const int iCount = static_cast<int>(entities.size());
    // One run of calls: what every callback of the batch shares is pushed once for all of them.
    VScriptInstance::CallRun run(*pInstance, "*oiii>i");
    // By index: a callback may run this scan again, which empties the working lists. It may
    // also name another function, which the next call then looks up.
    for (int i = 0; i < iCount && static_cast<size_t>(i) < entities.size(); ++i)
    {
        int iResult = 1;
        ++s_iCallbackCount;
        GameEntity* pEntity = entities[static_cast<size_t>(i)];
        run.Call(m_sFunction.c_str(), KeptName(), pEntity, static_cast<int>(iKind), i, iCount, &iResult);
        if (iResult == 0)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Debug drawing

void Scan::DebugRender(const VisVector_cl& vPosition) const
{
    if (!m_bEnabled)
        return;
    const float h = m_fMaxRange > 0.0f ? m_fMaxRange : 500.0f;
    const VColorRef cyan(0, 255, 255), blue(0, 0, 255), white(255, 255, 255);
    Vision::DebugRenderer.DrawText3D(VisVector_cl(vPosition.x, vPosition.y, vPosition.z + h),
                                     (std::string(m_sName.c_str()) + " (MAX)").c_str(), cyan);
    if (m_iRangeDimensions == SpatialTestInfo::TEST_3D)
    {
        Vision::DebugRenderer.RenderSphere(vPosition, m_fMaxRange, 14, blue);
        if (m_fMinRange > 0.0f)
        {
            Vision::DebugRenderer.DrawText3D(
                VisVector_cl(vPosition.x, vPosition.y, vPosition.z + m_fMinRange),
                (std::string(m_sName.c_str()) + " (MIN)").c_str(), cyan);
            Vision::DebugRenderer.RenderSphere(vPosition, m_fMinRange, 14, white);
        }
        return;
    }
    auto circle = [&vPosition](float fRadius, VColorRef color)
    {
        constexpr int SEGMENTS = 20;
        const float fStep = 2.0f * 3.14159265358979f / SEGMENTS;
        for (int i = 0; i < SEGMENTS; ++i)
        {
            const float a0 = fStep * static_cast<float>(i), a1 = fStep * static_cast<float>(i + 1);
            Vision::DebugRenderer.RenderLine(VisVector_cl(vPosition.x + fRadius * std::cos(a0),
                                                          vPosition.y + fRadius * std::sin(a0), vPosition.z),
                                             VisVector_cl(vPosition.x + fRadius * std::cos(a1),
                                                          vPosition.y + fRadius * std::sin(a1), vPosition.z),
                                             color);
        }
    };
    circle(m_fMaxRange, blue);
    if (m_fMinRange > 0.0f)
        circle(m_fMinRange, white);
}

// ---------------------------------------------------------------------------------------------
// Archive

void Scan::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_sName << m_sFunction << m_bEnabled << m_iTestTypes << m_fMinRange
           << m_fMaxRange << m_iRangeDimensions;
        ar.WriteObject(m_spCondition.GetPtr());
        ar << m_vOffset << m_bTestBoundingBox << m_bTestLineOfSight;
        ar.WriteCount(static_cast<uint32_t>(m_GroupFilters.size()));
        for (const GroupFilter& filter : m_GroupFilters)
            ar << filter.m_sExpression << filter.m_iReturnType;
        std::vector<GameEntity*> filters;
        for (const VWeakPtr<GameEntity>& filter : m_EntityFilters)
            if (GameEntity* pEntity = filter.Get())
                filters.push_back(pEntity);
        ar.WriteCount(static_cast<uint32_t>(filters.size()));
        for (GameEntity* pEntity : filters)
            ar.WriteObject(pEntity);
        const std::vector<GameEntity*> tracked = GetTrackedEntities();
        ar.WriteCount(static_cast<uint32_t>(tracked.size()));
        for (GameEntity* pEntity : tracked)
            ar.WriteObject(pEntity);
        std::vector<const IgnoreEntry*> ignored;
        for (const IgnoreEntry& entry : m_IgnoreList)
            if (entry.m_pEntity.Get())
                ignored.push_back(&entry);
        ar.WriteCount(static_cast<uint32_t>(ignored.size()));
        for (const IgnoreEntry* pEntry : ignored)
        {
            ar.WriteObject(pEntry->m_pEntity.Get());
            ar << pEntry->m_iDuration << pEntry->m_iStartTick;
        }
        ar.WriteObject(m_wpIgnoredPlayer.Get());
        ar.WriteObject(m_wpIgnoredEstate.Get());
        return;
    }

    int32_t iVersion = 0;
    ar >> iVersion;
    if (iVersion < 1 || ar.IsFailed())
        return;
    m_pFunctionName = nullptr;
    ar >> m_sName >> m_sFunction >> m_bEnabled >> m_iTestTypes >> m_fMinRange >> m_fMaxRange >>
        m_iRangeDimensions;
    m_spCondition = ar.ReadObject<Condition>();
    ar >> m_vOffset >> m_bTestBoundingBox;
    if (iVersion >= 2)
        ar >> m_bTestLineOfSight;
    // A group filter is at least an expression's length and a return type.
    const uint32_t iGroups = ar.ReadCount(8);
    for (uint32_t i = 0; i < iGroups && !ar.IsFailed(); ++i)
    {
        VString sExpression;
        int32_t iType = 0;
        ar >> sExpression >> iType;
        AddGroupFilter(sExpression.c_str(), iType);
    }
    // An object reference is at least its tag.
    const uint32_t iFilters = ar.ReadCount(1);
    for (uint32_t i = 0; i < iFilters && !ar.IsFailed(); ++i)
        AddEntityFilter(ar.ReadObject<GameEntity>());
    m_TrackedEntities.clear();
    const uint32_t iTracked = ar.ReadCount(1);
    for (uint32_t i = 0; i < iTracked && !ar.IsFailed(); ++i)
        if (GameEntity* pEntity = ar.ReadObject<GameEntity>())
            m_TrackedEntities.emplace_back(pEntity);
    m_IgnoreList.clear();
    const uint32_t iIgnored = ar.ReadCount(9);
    for (uint32_t i = 0; i < iIgnored && !ar.IsFailed(); ++i)
    {
        IgnoreEntry entry;
        GameEntity* pEntity = ar.ReadObject<GameEntity>();
        ar >> entry.m_iDuration >> entry.m_iStartTick;
        entry.m_pEntity = pEntity;
        if (pEntity)
            m_IgnoreList.push_back(entry);
    }
    if (iVersion >= 3)
    {
        m_wpIgnoredPlayer = ar.ReadObject<Player>();
        m_wpIgnoredEstate = ar.ReadObject<Estate>();
    }
    if (iVersion == 3)
    {
        bool bDropped = false;
        ar >> bDropped;
    }
}

bool Scan::WantsDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    return true;
}

void Scan::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    if (!GetComponentOfType<Nimbral::EventHandlerComponent>())
        AddComponent(new Nimbral::EventHandlerComponent());
    if (!m_IgnoreList.empty())
        SetRegistered(true);
    // The tracked entities' events are not in the record: listen again, so one that leaves the
    // world after the load is still dropped. Restored entities get their event handlers when
    // they are initialised, after this: listen now where one exists, and again at the next
    // execution.
    for (const VWeakPtr<GameEntity>& tracked : m_TrackedEntities)
        if (GameEntity* pEntity = tracked.Get())
            Listen(pEntity);
    m_bListenAgain = !m_TrackedEntities.empty();
}
} // namespace TorvaneBase
