/*
 * Supplies the context bits' overlay colours and archive record; cell storage comes from the base
 * template. A mask set through SetDebugOverlayMask decides which cells GetDebugColor shows.
 */
#include "grid/ContextLayer.h"

#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ContextLayer, Layer, &g_TorvaneModule)

ContextLayer::ContextLayer() = default;

ContextLayer::~ContextLayer() = default;

const char* ContextLayer::GetName() const
{
    return "Context";
}

VColorRef ContextLayer::GetDebugColor(int64_t iValue) const
{
    const uint16_t bits = static_cast<uint16_t>(iValue & 0xFFFF);
    // One shared bit is enough: with mask 4 a cell of 6 shows, while a cell of 3 gets a fully
    // transparent colour.
    if (m_iDebugOverlayMask != -1 && (static_cast<uint16_t>(m_iDebugOverlayMask) & bits) == 0)
        return VColorRef(0, 0, 0, 0);
    return VColorRef(255, 255, 255, 128);
}

void ContextLayer::SetDebugOverlayMask(const int64_t& iMask)
{
    // A mask of 0xFFFF also becomes -1 here and so shows cells of value 0 too.
    m_iDebugOverlayMask = static_cast<int16_t>(iMask & 0xFFFF);
    UpdateDebugOverlay(Area(Location(0, 0), Location(Location::DIMENSION, Location::DIMENSION)));
}

void ContextLayer::Serialize(VArchive& ar)
{
    LayerTemplate::Serialize(ar);
    SerializeClassVersion(ar, CLASS_ARCHIVE_VERSION);
}
} // namespace TorvaneBase
