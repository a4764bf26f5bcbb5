/*
 * Names the shroud layer, gives its debug grey and serializes its cells, with zeros standing in
 * for them when a saving archive is comparing.
 */
#include "grid/ShroudLayer.h"

#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ShroudLayer, Layer, &g_TorvaneModule)

ShroudLayer::ShroudLayer() = default;

ShroudLayer::~ShroudLayer() = default;

const char* ShroudLayer::GetName() const
{
    return "Shroud";
}

VColorRef ShroudLayer::GetDebugColor(int64_t iValue) const
{
    // Only the low byte counts, so 256 draws black just as 0 does.
    const uint8_t low = static_cast<uint8_t>(iValue & 0xFF);
    return VColorRef(low, low, low, 255);
}

void ShroudLayer::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    Layer::OnHandleCallback(pData);
}

void ShroudLayer::Serialize(VArchive& ar)
{
    // The shroud is what the local player sees: compared as if everything were hidden.
    if (ar.IsSaving() && ar.IsComparing())
    {
        std::vector<int16_t> cells(m_Cells.size(), 0);
        // The base now writes the zeros, at the same cell count; the second swap must follow to
        // bring the live cells back.
        m_Cells.swap(cells);
        LayerTemplate::Serialize(ar);
        m_Cells.swap(cells);
    }
    else
        LayerTemplate::Serialize(ar);
    SerializeClassVersion(ar, CLASS_ARCHIVE_VERSION);
}
} // namespace TorvaneBase
