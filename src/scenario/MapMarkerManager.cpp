/*
 * Keeps the markers in a table ordered by id, shows them by creating entities from a list of
 * definition names, and saves and restores the table. SetMarkerVisible turns seconds into an
 * absolute simulation tick, and the tick callback compares that tick with the current one through
 * UpdateTimeouts, so timed markers expire only while the callback is registered. LoadDefinitions
 * has to run before a marker is shown, because definitions are chosen by their index in that list.
 * Timeout, removal and showing again all go through MapMarker::Hide.
 */
#include "scenario/MapMarkerManager.h"

#include "assets/DefinitionFile.h"
#include "entities/GameEntityManager.h"
#include "framework/GameFramework.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
MapMarkerManager MapMarkerManager::sm_singleton;

namespace
{
// The smallest marker in a record: id, position, orientation and the visible flag, and from
// version 2 the hide tick.
constexpr size_t MARKER_BYTES_V1 = 4 + 12 + 4 + 1;
// 25 bytes against 21 for version 1. The entity reference of a visible marker is not counted, so
// both are lower bounds.
constexpr size_t MARKER_BYTES_V2 = MARKER_BYTES_V1 + 4;
} // namespace

bool MapMarkerManager::LoadDefinitions()
{
    m_Definitions.clear();
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("Definitions/map_markers.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open the map marker definitions file '%s' (%s)!", sPath.c_str(),
                              sError.c_str());
        return false;
    }
    // A readable file without this root element counts as success and leaves the list empty.
    const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("map_markers");
    if (!pRoot)
        return true;
    for (const tinyxml2::XMLElement* pMarker = pRoot->FirstChildElement("map_marker"); pMarker;
         pMarker = pMarker->NextSiblingElement("map_marker"))
    {
        // An element without the attribute takes no index: if the second of three lacks it, the
        // third gets index 1.
        if (const char* szDefinition = pMarker->Attribute("entityDefinition"))
            m_Definitions.push_back(szDefinition);
    }
    return true;
}

MapMarker* MapMarkerManager::GetMarker(int32_t iID, bool bCreate)
{
    auto it = m_Markers.find(iID);
    if (it != m_Markers.end())
        return it->second.get();
    if (!bCreate)
        return nullptr;
    // The map holds the marker by unique_ptr, so the returned pointer stays valid while others are
    // added, until this marker is removed.
    return m_Markers.emplace(iID, std::make_unique<MapMarker>(iID)).first->second.get();
}

void MapMarkerManager::SetMarkerVisible(int iDefinitionIndex, MapMarker* pMarker, float fSeconds)
{
    if (!pMarker)
        return;
    // The old entity must go first; replacing the reference below would not take it out of the
    // game.
    pMarker->Hide();
    // Hide keeps the tick, so an earlier timeout would otherwise cut short a showing without a
    // time limit.
    pMarker->m_iHideTick = 0;
    // The fraction of a tick is cut off: 2.51 seconds give 100 ticks, so a marker shown at tick
    // 1000 hides at 1100.
    if (fSeconds > 0.0f)
        pMarker->m_iHideTick = Nimbral::SimulationManager::Instance().GetCurrentTick() +
                               static_cast<uint32_t>(fSeconds * TICKS_PER_SECOND);
    // The cast turns -1 into 4294967295, so one comparison rejects negative and too large indexes.
    if (static_cast<unsigned>(iDefinitionIndex) < m_Definitions.size())
    {
        const GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(
            m_Definitions[static_cast<size_t>(iDefinitionIndex)]);
        if (GameEntity* pEntity = GameEntityManager::sm_singleton.Create(
                pDefinition, pMarker->m_vPosition, VisVector_cl(pMarker->m_fOrientation, 0.0f, 0.0f)))
            pMarker->m_spEntity = pEntity;
        if (pMarker->m_spEntity)
            pMarker->m_bVisible = true;
    }
    if (!pMarker->m_bVisible)
        Vision::Error.Warning("ERROR: Could not create entity for map marker (%d).", pMarker->m_iID);
}

bool MapMarkerManager::RemoveMarker(int32_t iID)
{
    auto it = m_Markers.find(iID);
    if (it == m_Markers.end())
        return false;
    // Erasing alone would only drop the marker's reference; Hide removes the entity from the game.
    it->second->Hide();
    it->second->m_spEntity = nullptr;
    m_Markers.erase(it);
    return true;
}

void MapMarkerManager::RemoveAllMarkers()
{
    for (auto& [iID, pMarker] : m_Markers)
    {
        pMarker->Hide();
        pMarker->m_spEntity = nullptr;
    }
    m_Markers.clear();
}

void MapMarkerManager::UpdateTimeouts()
{
    const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    for (auto& [iID, pMarker] : m_Markers)
    {
        if (pMarker->m_iHideTick != 0 && pMarker->m_iHideTick <= iTick)
        {
            pMarker->Hide();
            // Hide does not clear the tick, and the condition above would then hold on every later
            // tick.
            pMarker->m_iHideTick = 0;
        }
    }
}

void MapMarkerManager::OnAfterGameLoaded()
{
    if (!GameFramework::Instance().IsReducedMode())
        Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
}

void MapMarkerManager::OnBeforeGameUnloaded()
{
    RemoveAllMarkers();
    // The same test as in OnAfterGameLoaded keeps registering and deregistering paired.
    if (!GameFramework::Instance().IsReducedMode())
        Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
}

void MapMarkerManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (pData && pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
        UpdateTimeouts();
}

void MapMarkerManager::OnSerialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << RECORD_VERSION << static_cast<int32_t>(m_Markers.size());
        for (const auto& [iID, pMarker] : m_Markers)
        {
            ar << iID << pMarker->m_vPosition << pMarker->m_fOrientation << pMarker->m_bVisible;
            if (pMarker->m_bVisible)
                ar.WriteObject(pMarker->m_spEntity);
            ar << pMarker->m_iHideTick;
        }
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed() || iVersion <= 0)
        return;
    int32_t iCount = 0;
    ar >> iCount;
    if (ar.IsFailed() || iCount <= 0)
        return;
    const size_t iMarkerBytes = iVersion >= 2 ? MARKER_BYTES_V2 : MARKER_BYTES_V1;
    // Dividing avoids an overflowing product: with 100 bytes left, version 2 allows at most 4
    // markers.
    if (static_cast<size_t>(iCount) > ar.GetBytesLeft() / iMarkerBytes)
    {
        ar.Fail("element count larger than the data left");
        return;
    }
    for (int32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        int32_t iID = 0;
        VisVector_cl vPosition;
        float fOrientation = 0.0f;
        bool bVisible = false;
        ar >> iID >> vPosition >> fOrientation >> bVisible;
        VSmartPtr<GameEntity> spEntity;
        if (bVisible)
            spEntity = ar.ReadObject<GameEntity>();
        uint32_t iHideTick = 0;
        if (iVersion >= 2)
            ar >> iHideTick;
        // The values are still in locals here, so a record cut short changes no marker, while
        // those read before it stay.
        if (ar.IsFailed())
            return;
        MapMarker* pMarker = GetMarker(iID, true);
        pMarker->m_vPosition = vPosition;
        pMarker->m_fOrientation = fOrientation;
        pMarker->m_bVisible = bVisible;
        if (bVisible)
            pMarker->m_spEntity = spEntity;
        if (iVersion >= 2)
            pMarker->m_iHideTick = iHideTick;
    }
}
} // namespace TorvaneBase
