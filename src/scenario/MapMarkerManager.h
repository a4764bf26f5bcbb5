#pragma once
// The numbered points of a map that scripts and the fireworks address. So far the list of
// marker entity definitions from "Definitions/map_markers.xml"; the markers arrive with their issue.

#include "vision/VisCallback.h"

#include <string>
#include <vector>

namespace TorvaneBase
{
class MapMarkerManager : public IVisCallbackHandler_cl
{
public:
    static MapMarkerManager sm_singleton;

    // Reads the marker entity definitions, emptied first. False, with the warning "Unable to
    // open the map marker definitions file '%s' (%s)!", when the file cannot be read.
    bool LoadDefinitions();
    void ClearDefinitions() { m_Definitions.clear(); }
    const std::vector<std::string>& GetDefinitions() const { return m_Definitions; }

    void RemoveAllMarkers() {}
    void OnAfterGameLoaded() {}
    void OnBeforeGameUnloaded() {}

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

private:
    std::vector<std::string> m_Definitions;
};
} // namespace TorvaneBase
