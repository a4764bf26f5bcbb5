#include "grid/EstateLayer.h"

#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(EstateLayer, Layer, &g_TorvaneModule)

namespace
{
// Until estates carry owners with colours, every estate shows in the neutral grey.
const VColorRef NO_OWNER_COLOUR(127, 127, 127, 128);
} // namespace

EstateLayer::EstateLayer()
{
    // Estate IDs are drawn as owner colours, not as an indexed ramp.
    SetOverlayTechnique("TerrainTextureOverlay");
}

EstateLayer::~EstateLayer() = default;

const char* EstateLayer::GetName() const
{
    return "Estate";
}

VColorRef EstateLayer::GetDebugColor(int64_t iValue) const
{
    // The colour of the player who owns the estate with this ID; grey for an ID that names no
    // estate or an estate without an owner. No estates exist yet, so every ID is such a one.
    (void)iValue;
    return NO_OWNER_COLOUR;
}

void EstateLayer::Flag(const Location& cell, int64_t iValue, bool bNotify)
{
    Set(cell, iValue, bNotify, true);
}

void EstateLayer::Unflag(const Location& cell, int64_t iValue, bool bNotify)
{
    (void)iValue;
    Set(cell, 0, bNotify, true);
}

void EstateLayer::Serialize(VArchive& ar)
{
    LayerTemplate::Serialize(ar);
    SerializeClassVersion(ar, CLASS_ARCHIVE_VERSION);
}
} // namespace TorvaneBase
