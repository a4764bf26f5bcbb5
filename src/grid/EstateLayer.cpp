#include "grid/EstateLayer.h"

#include "framework/LibraryStartup.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "vision/VArchive.h"

#include <cstdint>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(EstateLayer, Layer, &g_TorvaneModule)

namespace
{
// Estates nobody owns, and IDs no estate carries, show in a neutral grey.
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
    const Estate* estate = iValue >= 0 && iValue <= static_cast<int64_t>(UINT32_MAX)
                               ? EstateManager::sm_instance.GetEstateFromID(static_cast<uint32_t>(iValue))
                               : nullptr;
    const Player* owner = estate ? estate->GetPlayer() : nullptr;
    if (!owner)
        return NO_OWNER_COLOUR;
    VColorRef colour = owner->GetColor();
    // Half transparent, so the terrain shows through.
    colour.a = 128;
    return colour;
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
