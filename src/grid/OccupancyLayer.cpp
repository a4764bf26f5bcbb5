/*
 * Gives the occupancy layer its name, one grey debug colour whatever a cell holds, and an archive
 * record made of the template's data followed by a class version.
 */
#include "grid/OccupancyLayer.h"

#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(OccupancyLayer, Layer, &g_TorvaneModule)

OccupancyLayer::OccupancyLayer() = default;

OccupancyLayer::~OccupancyLayer() = default;

const char* OccupancyLayer::GetName() const
{
    return "Occupancy";
}

VColorRef OccupancyLayer::GetDebugColor(int64_t iValue) const
{
    (void)iValue;
    return VColorRef(127, 127, 127, 255);
}

void OccupancyLayer::Serialize(VArchive& ar)
{
    LayerTemplate::Serialize(ar);
    SerializeClassVersion(ar, CLASS_ARCHIVE_VERSION);
}
} // namespace TorvaneBase
