/*
 * Gives the script-marked cells a grey overlay and an archive record; the cells themselves are
 * handled by the base template.
 */
#include "grid/DebugLayer.h"

#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(DebugLayer, Layer, &g_TorvaneModule)

DebugLayer::DebugLayer() = default;

DebugLayer::~DebugLayer() = default;

const char* DebugLayer::GetName() const
{
    return "Debug";
}

VColorRef DebugLayer::GetDebugColor(int64_t iValue) const
{
    // Only the low byte sets the grey level: 300 shows as 44, and -1 as 255.
    const uint8_t low = static_cast<uint8_t>(iValue & 0xFF);
    return VColorRef(low, low, low, 255);
}

void DebugLayer::Serialize(VArchive& ar)
{
    LayerTemplate::Serialize(ar);
    SerializeClassVersion(ar, CLASS_ARCHIVE_VERSION);
}
} // namespace TorvaneBase
