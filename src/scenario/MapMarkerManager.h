#pragma once
// The numbered points of a map that scripts and the fireworks address by id. A marker is shown
// by creating an entity of one of the marker definitions of "Definitions/map_markers.xml" at
// it, optionally for a time: the manager hides timed-out markers on the simulation tick, so every
// peer hides a marker on the same tick, and the hide tick travels with the save game (record
// version 2) so a timed marker still hides itself after loading. Markers are visited in
// ascending id order everywhere.

#include "scenario/MapMarker.h"
#include "vision/VisCallback.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class VArchive;

namespace TorvaneBase
{
class MapMarkerManager : public IVisCallbackHandler_cl
{
public:
    static MapMarkerManager sm_singleton;

    // The save record's version: 1 stored no hide ticks.
    static constexpr int32_t RECORD_VERSION = 2;
    // Ticks per second of the simulation, for the seconds a marker stays shown.
    static constexpr float TICKS_PER_SECOND = 40.0f;

    // Reads the marker entity definitions, emptied first. False, with the warning "Unable to
    // open the map marker definitions file '%s' (%s)!", when the file cannot be read.
    bool LoadDefinitions();
    void ClearDefinitions() { m_Definitions.clear(); }
    const std::vector<std::string>& GetDefinitions() const { return m_Definitions; }

    // The marker with the id; when there is none, a new hidden one at the origin when bCreate,
    // else null.
    MapMarker* GetMarker(int32_t iID, bool bCreate);
    // Shows the marker with an entity of the definition at that index (negative indexes fail),
    // for fSeconds when above 0, else until hidden. Warns "ERROR: Could not create entity for
    // map marker (%d)." when no entity results; the marker then stays hidden with its new hide
    // tick.
    void SetMarkerVisible(int iDefinitionIndex, MapMarker* pMarker, float fSeconds);
    // False when no marker has the id; otherwise hides and deletes it.
    bool RemoveMarker(int32_t iID);
    void RemoveAllMarkers();
    const std::map<int32_t, std::unique_ptr<MapMarker>>& GetMarkers() const { return m_Markers; }

    // Hides every marker whose hide tick has come, in ascending id order.
    void UpdateTimeouts();

    // Outside the editor the manager follows the simulation tick while a game is loaded.
    void OnAfterGameLoaded();
    void OnBeforeGameUnloaded();
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // The save record:
    //   int32 version (2; reading stops at once when 0 or less)
    //   int32 marker count (reading stops when 0 or less; more than the bytes left can hold
    //         fails the archive)
    //   per marker, ascending id: int32 id (found or created), vector position, float
    //         orientation, bool visible, the entity as an object reference (only when visible;
    //         replaces the marker's), uint32 hide tick (version 2 on; version 1 leaves it)
    void OnSerialize(VArchive& ar);

private:
    std::map<int32_t, std::unique_ptr<MapMarker>> m_Markers;
    std::vector<std::string> m_Definitions;
};
} // namespace TorvaneBase
