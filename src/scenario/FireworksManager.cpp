/*
 * Runs a fireworks show between map markers. Init reads the projectile and explosion types and,
 * outside tool mode, registers for games being loaded and unloaded; a loaded game then adds the
 * simulation tick and the launcher script. While the show is running, each tick lets the emitters
 * shoot bursts at randomly picked receivers and, if enabled, lets the generators create explosion
 * entities. The setters choose marker roles and active projectile names, and the names feed a
 * weighted spawn table that is rebuilt when stale. OnSerialize saves and restores these choices
 * together with the bursts in progress.
 */
#include "scenario/FireworksManager.h"

#include "assets/DefinitionFile.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "framework/GameFramework.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/MTRandGenerator.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "os/CRuntime.h"
#include "scenario/MapMarkerManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace TorvaneBase
{
FireworksManager FireworksManager::sm_singleton;

namespace
{
// The nested records' version.
constexpr int32_t NESTED_VERSION = 1;
// The smallest emitter and generator entries: a marker id and a nested version that ends the
// nested record.
constexpr size_t MIN_ENTRY_BYTES = 4 + 4;

// A fresh C runtime draw between 0 and 1.
float Rand01()
{
    return static_cast<float>(OS::Rand() / static_cast<double>(OS::RAND_MAXIMUM));
}

Nimbral::MTRandGenerator& Gameplay()
{
    return GameFramework::Instance().GetGameplayRNG();
}

bool IsToolMode()
{
    return GameFramework::Instance().IsReducedMode();
}

float FloatAttribute(const tinyxml2::XMLElement* p, const char* szName)
{
    return p->FloatAttribute(szName, 0.0f);
}

uint32_t UnsignedAttribute(const tinyxml2::XMLElement* p, const char* szName)
{
    return p->UnsignedAttribute(szName, 0u);
}
} // namespace

// The callbacks are registered only after a successful load, so a failure leaves the manager
// without game or tick events. Tool mode keeps the definitions but gets no events either.
bool FireworksManager::Init()
{
    m_bDefinitionsRead = LoadDefinitions();
    if (!m_bDefinitionsRead)
    {
        Vision::Error.Warning("FireworksManager::Init : Fireworks definitions could not be read!");
        return false;
    }
    if (!IsToolMode())
    {
        Nimbral::FrameworkCallbacks::OnGameLoaded.RegisterCallback(this);
        Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(this);
    }
    return true;
}

void FireworksManager::DeInit()
{
    if (!IsToolMode())
    {
        Nimbral::FrameworkCallbacks::OnGameLoaded.DeregisterCallback(this);
        Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(this);
    }
    m_ProjectileTypes.clear();
    m_ProjectilesByName.clear();
    m_bDefinitionsRead = false;
}

bool FireworksManager::LoadDefinitions()
{
    // Cleared before the file is opened, so a failed load leaves no types rather than the previous
    // ones.
    m_ProjectileTypes.clear();
    m_ProjectilesByName.clear();
    m_ExplosionTypes.clear();
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("Definitions/Fireworks.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s)! Aborting Load.", sPath.c_str(), sError.c_str());
        return false;
    }
    const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("fireworks");
    // A document without this root counts as read: Init succeeds and there are simply no types to
    // choose from.
    if (!pRoot)
        return true;
    if (const tinyxml2::XMLElement* pProjectiles = pRoot->FirstChildElement("projectiles"))
    {
        for (const tinyxml2::XMLElement* p = pProjectiles->FirstChildElement("projectile"); p;
             p = p->NextSiblingElement("projectile"))
        {
            const char* szName = p->Attribute("name");
            const char* szClassName = p->Attribute("className");
            if (!szName || !szClassName)
                continue;
            VSmartPtr<ProjectileProperty> type = new ProjectileProperty();
            type->m_sClassName = szClassName;
            type->m_fSpawnFrequencyRate = FloatAttribute(p, "spawnFrequencyRate");
            type->m_fMinSpeed = FloatAttribute(p, "minSpeed");
            type->m_fMaxSpeed = FloatAttribute(p, "maxSpeed");
            type->m_fHeightMultiplier = FloatAttribute(p, "heightMultiplier");
            type->m_iMaxSuccessiveShots = p->IntAttribute("maxSuccessiveShots", 0);
            type->m_iMinSuccessiveShotInterval = UnsignedAttribute(p, "minSuccessiveShotInterval");
            type->m_iMaxSuccessiveShotInterval = UnsignedAttribute(p, "maxSuccessiveShotInterval");
            type->m_iMinFramesToPrepare = UnsignedAttribute(p, "minFramesToPrepare");
            type->m_iMaxFramesToPrepare = UnsignedAttribute(p, "maxFramesToPrepare");
            type->m_fRadiusOfTargetedArea = FloatAttribute(p, "radiusOfTargetedArea");
            // The index is the position in m_ProjectileTypes. The save record stores it for bursts
            // in progress, so reordering the definitions changes what a burst from an older save
            // fires.
            type->m_iIndex = static_cast<int32_t>(m_ProjectileTypes.size());
            m_ProjectileTypes.push_back(type);
            // A repeated name keeps its first type.
            m_ProjectilesByName.emplace(szName, type);
        }
    }
    if (const tinyxml2::XMLElement* pExplosions = pRoot->FirstChildElement("explosions"))
    {
        for (const tinyxml2::XMLElement* p = pExplosions->FirstChildElement("explosion"); p;
             p = p->NextSiblingElement("explosion"))
        {
            const char* szClassName = p->Attribute("className");
            if (!szClassName)
                continue;
            VSmartPtr<ExplosionProperty> type = new ExplosionProperty();
            type->m_sClassName = szClassName;
            type->m_iMinFramesToPrepare = UnsignedAttribute(p, "minFramesToPrepare");
            type->m_iMaxFramesToPrepare = UnsignedAttribute(p, "maxFramesToPrepare");
            type->m_fRadiusOfTargetedArea = FloatAttribute(p, "radiusOfTargetedArea");
            m_ExplosionTypes.push_back(type);
        }
    }
    return true;
}

int FireworksManager::GetProjectileIndex(const char* szName) const
{
    const auto it = m_ProjectilesByName.find(szName ? szName : "");
    return it != m_ProjectilesByName.end() ? it->second->m_iIndex : -1;
}

// ---------------------------------------------------------------------------------------------
// Marker roles

void FireworksManager::SetMarkerAsFireEmitter(int32_t iID)
{
    // Clearing both roles first keeps a marker from being emitter and receiver at once, and gives
    // a marker that is set again a fresh state instead of its unfinished burst.
    ResetMarker(iID);
    m_Emitters[iID] = EmitterState_s();
}

void FireworksManager::SetMarkerAsFireReceiver(int32_t iID)
{
    // The reset also keeps the ID from standing twice in the list, which would double its chance
    // of being picked as a target.
    ResetMarker(iID);
    m_Receivers.push_back(iID);
}

void FireworksManager::SetMarker(int32_t iID, int32_t iState)
{
    if (iState == FIREWORKS_FIRE_EMITTER)
        SetMarkerAsFireEmitter(iID);
    else if (iState == FIREWORKS_FIRE_RECEIVER)
        SetMarkerAsFireReceiver(iID);
    else
        ResetMarker(iID);
}

// Touches the emitter and receiver roles only; a marker can be an explosion generator alongside
// either, and that role is switched separately.
void FireworksManager::ResetMarker(int32_t iID)
{
    m_Emitters.erase(iID);
    auto it = std::find(m_Receivers.begin(), m_Receivers.end(), iID);
    if (it != m_Receivers.end())
        m_Receivers.erase(it);
}

FireworksMarkerState_e FireworksManager::GetMarkerState(int32_t iID) const
{
    if (m_Emitters.count(iID))
        return FIREWORKS_FIRE_EMITTER;
    if (std::find(m_Receivers.begin(), m_Receivers.end(), iID) != m_Receivers.end())
        return FIREWORKS_FIRE_RECEIVER;
    return FIREWORKS_NONE;
}

void FireworksManager::SetMarkerAsExplosionGenerator(int32_t iID, bool bOn)
{
    // A generator that is already on keeps its scheduled tick, because emplace does not overwrite.
    // A new one starts at tick 0 and is therefore due on the next explosion update.
    if (bOn)
        m_Generators.emplace(iID, 0);
    else
        m_Generators.erase(iID);
}

bool FireworksManager::IsMarkerSetAsExplosionGenerator(int32_t iID) const
{
    return m_Generators.count(iID) != 0;
}

void FireworksManager::ResetAllParameters()
{
    ResetFireEmitters();
    ResetFireReceivers();
    ResetProjectiles();
    ResetExplosions();
}

// ---------------------------------------------------------------------------------------------
// Projectile types and the spawn table

void FireworksManager::ResetProjectiles()
{
    m_ActiveNames.clear();
    m_SpawnTable.clear();
    m_fSpawnTotal = 0.0f;
    m_bSpawnTableStale = false;
}

// Names without a type and names already active are ignored. With bRebuild false, several names
// can be added before one rebuild; UpdateShooting rebuilds a table that is still stale before
// choosing from it.
void FireworksManager::AddProjectile(const char* szName, bool bRebuild)
{
    const std::string sName = szName ? szName : "";
    if (std::find(m_ActiveNames.begin(), m_ActiveNames.end(), sName) == m_ActiveNames.end() &&
        m_ProjectilesByName.count(sName))
    {
        m_ActiveNames.push_back(sName);
        m_bSpawnTableStale = true;
    }
    if (m_bSpawnTableStale && bRebuild)
        RebuildSpawnTable();
}

void FireworksManager::AddSpawnEntry(int32_t iIndex, float fWeight)
{
    for (const SpawnEntry_s& entry : m_SpawnTable)
        if (entry.m_iProjectileIndex == iIndex)
            return;
    m_SpawnTable.push_back({iIndex, fWeight, 0.0f});
    m_fSpawnTotal += fWeight;
    // A new weight changes the total and with it the earlier shares, hence the full pass. Weights
    // 1 and 3 first give the lone entry a share of 1.0, then 0.25 and 1.0 for the two.
    float fSum = 0.0f;
    for (SpawnEntry_s& entry : m_SpawnTable)
    {
        fSum += entry.m_fWeight;
        // Types of no weight at all leave every share 0: none is ever chosen.
        entry.m_fCumulativeShare = m_fSpawnTotal > 0.0f ? fSum / m_fSpawnTotal : 0.0f;
    }
}

void FireworksManager::RebuildSpawnTable()
{
    m_SpawnTable.clear();
    m_fSpawnTotal = 0.0f;
    for (const std::string& sName : m_ActiveNames)
    {
        auto it = m_ProjectilesByName.find(sName);
        if (it != m_ProjectilesByName.end())
            AddSpawnEntry(it->second->m_iIndex, it->second->m_fSpawnFrequencyRate);
    }
    m_bSpawnTableStale = false;
}

// Picks the first entry whose cumulative share lies above r, so a type's chance follows its
// weight. With shares 0.25 and 1.0, r = 0.2 gives the first type and r = 0.25 already the second.
// An r of 1 passes the last entry and gives -1, as does an empty table.
int32_t FireworksManager::ChooseProjectile(float r) const
{
    r = std::clamp(r, 0.0f, 1.0f);
    for (const SpawnEntry_s& entry : m_SpawnTable)
        if (entry.m_fCumulativeShare > r)
            return entry.m_iProjectileIndex;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The show

uint32_t FireworksManager::NextTick(uint32_t t, uint32_t iMin, uint32_t iMax)
{
    // The delay is iMin plus a draw over the width of the range: t = 100 with limits 10 and 30
    // gives a tick from 110 to 130. A maximum not above the minimum means exactly iMin, without a
    // draw. The width is capped at INT_MAX because the generator takes signed ints.
    uint32_t iNext = t + iMin;
    if (iMax > iMin)
        iNext += static_cast<uint32_t>(
            Gameplay().GetRandomInt(0, static_cast<int>(std::min<uint32_t>(iMax - iMin, INT_MAX))));
    return iNext;
}

// An emitter goes through two steps: fire the shot that is due, then plan a new burst if its tick
// is still not later than t. Firing moves the tick only while shots remain, so the last shot of a
// burst is followed by planning the next one within the same call.
void FireworksManager::UpdateShooting()
{
    const uint32_t t = Nimbral::SimulationManager::Instance().GetCurrentTick();
    if (m_bSpawnTableStale)
        RebuildSpawnTable();
    MapMarkerManager& markers = MapMarkerManager::sm_singleton;
    for (auto& [iID, emitter] : m_Emitters)
    {
        if (emitter.m_iShotsLeft > 0 && emitter.m_iNextTick <= t)
        {
            // A type index that names no type (from a save of other definitions) ends the burst.
            const bool bKnownType =
                emitter.m_iProjectileIndex >= 0 &&
                static_cast<size_t>(emitter.m_iProjectileIndex) < m_ProjectileTypes.size();
            if (!bKnownType)
                emitter.m_iShotsLeft = 0;
            else
            {
                const ProjectileProperty& type =
                    *m_ProjectileTypes[static_cast<size_t>(emitter.m_iProjectileIndex)];
                const MapMarker* pFrom = markers.GetMarker(iID, false);
                const MapMarker* pTo = markers.GetMarker(emitter.m_iReceiverID, false);
                // Both markers are looked up anew for each shot, as either may be gone since the
                // burst was planned. A shot that lacks one is not launched but still counts as
                // fired.
                if (pFrom && pTo)
                {
                    const VisVector_cl diff = pTo->m_vPosition - pFrom->m_vPosition;
                    const float fDistance = std::sqrt(diff.x * diff.x + diff.y * diff.y + diff.z * diff.z);
                    // The random factor runs from 0.2 to 0.4, so a distance of 1000 with a
                    // multiplier of 1 gives a height between 200 and 400.
                    const float fHeight = type.m_fHeightMultiplier * (Rand01() * 0.2f + 0.2f) * fDistance;
                    const float fSpeed = type.m_fMinSpeed + (type.m_fMaxSpeed - type.m_fMinSpeed) * Rand01();
                    const float fRadius = type.m_fRadiusOfTargetedArea;
                    // Separate statements fix the order of the two draws, which constructor
                    // arguments would leave open. The target lies in a square of side 2 * fRadius
                    // around the receiver, at the receiver's own height.
                    const float fOffsetX = Gameplay().GetRandomFloat(-fRadius, fRadius);
                    const float fOffsetY = Gameplay().GetRandomFloat(-fRadius, fRadius);
                    const VisVector_cl vTarget = pTo->m_vPosition + VisVector_cl(fOffsetX, fOffsetY, 0.0f);
                    if (m_spLauncher)
                        m_spLauncher->CallFunction("ShootProjectile", "svvff", type.m_sClassName.AsChar(),
                                                   pFrom->m_vPosition, vTarget, fHeight, fSpeed);
                }
                emitter.m_iShotsLeft -= 1;
                if (emitter.m_iShotsLeft > 0)
                    emitter.m_iNextTick =
                        NextTick(t, type.m_iMinSuccessiveShotInterval, type.m_iMaxSuccessiveShotInterval);
            }
        }
        if (emitter.m_iNextTick <= t)
        {
            const int32_t iIndex = ChooseProjectile(Rand01());
            // With no type chosen, or no receiver below, the tick stays expired and planning is
            // tried again on the next update.
            if (iIndex < 0)
                continue;
            emitter.m_iProjectileIndex = iIndex;
            if (m_Receivers.empty())
                continue;
            const ProjectileProperty& type = *m_ProjectileTypes[static_cast<size_t>(iIndex)];
            // The receiver is kept by ID for the whole burst. A marker that loses the role
            // meanwhile is still shot at until the burst ends, since firing looks only at the
            // marker and not at m_Receivers.
            emitter.m_iReceiverID = m_Receivers[static_cast<size_t>(
                Gameplay().GetRandomInt(0, static_cast<int>(m_Receivers.size()) - 1))];
            // A maximum of 0 or 1 means one shot, without a draw; a maximum of 5 means 1 to 5
            // shots.
            emitter.m_iShotsLeft =
                type.m_iMaxSuccessiveShots <= 1 ? 1 : Gameplay().GetRandomInt(1, type.m_iMaxSuccessiveShots);
            emitter.m_iNextTick = NextTick(t, type.m_iMinFramesToPrepare, type.m_iMaxFramesToPrepare);
        }
    }
}

void FireworksManager::UpdateExplosions()
{
    const uint32_t t = Nimbral::SimulationManager::Instance().GetCurrentTick();
    for (auto& [iID, iNextTick] : m_Generators)
    {
        if (m_ExplosionTypes.empty())
            return;
        const MapMarker* pMarker = MapMarkerManager::sm_singleton.GetMarker(iID, false);
        // A generator whose marker is missing keeps its tick, so an overdue one goes off once the
        // marker is found again. The tick is stored signed but compared unsigned; the cast
        // restores the value NextTick returned.
        if (!pMarker || static_cast<uint32_t>(iNextTick) > t)
            continue;
        const ExplosionProperty& type = *m_ExplosionTypes[static_cast<size_t>(
            Gameplay().GetRandomInt(0, static_cast<int>(m_ExplosionTypes.size()) - 1))];
        const float fRadius = type.m_fRadiusOfTargetedArea;
        const float fOffsetX = Gameplay().GetRandomFloat(-fRadius, fRadius);
        const float fOffsetY = Gameplay().GetRandomFloat(-fRadius, fRadius);
        const VisVector_cl vPosition = pMarker->m_vPosition + VisVector_cl(fOffsetX, fOffsetY, 0.0f);
        if (GameEntity* pEntity = GameEntityManager::sm_singleton.Create(
                type.m_sClassName.AsChar(), vPosition, VisVector_cl(0.0f, 0.0f, 0.0f)))
            pEntity->AddToWorld(nullptr);
        // Rescheduled even when Create returned null, so a class that cannot be created is tried
        // again only after the usual delay.
        iNextTick = static_cast<int32_t>(NextTick(t, type.m_iMinFramesToPrepare, type.m_iMaxFramesToPrepare));
    }
}

void FireworksManager::OnGameStart()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    m_spLauncher = Nimbral::ScriptTools::CreateScriptInstance(LAUNCHER_SCRIPT);
}

// Undoes OnGameStart and resets the show, so that the next game starts without the old one's
// choices. The definitions stay, since they are read in Init and not per game.
void FireworksManager::OnGameEnd()
{
    m_bRunning = false;
    m_bExplosionsEnabled = false;
    ResetAllParameters();
    m_spLauncher = nullptr;
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
}

void FireworksManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnGameLoaded)
        OnGameStart();
    else if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnGameUnloaded)
        OnGameEnd();
    else if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
    {
        // m_bRunning gates shooting and explosions alike. The stored ticks are absolute, so delays
        // keep expiring while the show is stopped, and whatever fell due meanwhile is handled on
        // the first tick after it resumes.
        if (!m_bDefinitionsRead || !m_bRunning)
            return;
        UpdateShooting();
        if (m_bExplosionsEnabled)
            UpdateExplosions();
    }
}

// ---------------------------------------------------------------------------------------------
// Save record

void FireworksManager::OnSerialize(VArchive& ar)
{
    // The order of the fields is the format and must match the loading half below. Active types
    // are stored by name, so AddProjectile can drop those that the current definitions no longer
    // have.
    if (ar.IsSaving())
    {
        ar << RECORD_VERSION;
        ar.WriteCount(static_cast<uint32_t>(m_Emitters.size()));
        for (const auto& [iID, emitter] : m_Emitters)
            ar << iID << NESTED_VERSION << emitter.m_iProjectileIndex << emitter.m_iNextTick
               << emitter.m_iShotsLeft << emitter.m_iReceiverID;
        ar.WriteCount(static_cast<uint32_t>(m_Receivers.size()));
        for (int32_t iID : m_Receivers)
            ar << iID;
        ar.WriteCount(static_cast<uint32_t>(m_ActiveNames.size()));
        for (const std::string& sName : m_ActiveNames)
            ar.WriteStringBinary(sName);
        ar.WriteCount(static_cast<uint32_t>(m_Generators.size()));
        for (const auto& [iID, iTick] : m_Generators)
            ar << iID << NESTED_VERSION << iTick;
        ar << m_bExplosionsEnabled << m_bRunning;
        return;
    }
    // Loading adds to what the manager holds, and emplace keeps an emitter or generator that is
    // already there. The record therefore belongs in a manager that has been reset, as OnGameEnd
    // does.
    int32_t iVersion = 0;
    ar >> iVersion;
    uint32_t iCount = ar.ReadCount(MIN_ENTRY_BYTES);
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        int32_t iID = 0, iNested = 0;
        ar >> iID >> iNested;
        EmitterState_s emitter;
        if (iNested >= 1)
            ar >> emitter.m_iProjectileIndex >> emitter.m_iNextTick >> emitter.m_iShotsLeft >>
                emitter.m_iReceiverID;
        if (!ar.IsFailed())
            m_Emitters.emplace(iID, emitter);
    }
    iCount = ar.ReadCount(4);
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        int32_t iID = 0;
        ar >> iID;
        if (!ar.IsFailed())
            m_Receivers.push_back(iID);
    }
    iCount = ar.ReadCount(4);
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        const VString sName = ar.ReadStringBinary();
        if (!ar.IsFailed())
            AddProjectile(sName.AsChar(), false);
    }
    // The names were added without a rebuild, so the table is built once here for all of them.
    RebuildSpawnTable();
    iCount = ar.ReadCount(MIN_ENTRY_BYTES);
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        int32_t iID = 0, iNested = 0, iTick = 0;
        ar >> iID >> iNested;
        if (iNested >= 1)
            ar >> iTick;
        if (!ar.IsFailed())
            m_Generators.emplace(iID, iTick);
    }
    bool bExplosions = false;
    ar >> bExplosions;
    // Records before version 2 carry no running flag; the current value then stays.
    bool bRunning = m_bRunning;
    if (iVersion >= 2)
        ar >> bRunning;
    // The two flags are taken over only when the whole record was read. Entries added before a
    // failure remain.
    if (ar.IsFailed())
        return;
    m_bExplosionsEnabled = bExplosions;
    m_bRunning = bRunning;
}
} // namespace TorvaneBase
