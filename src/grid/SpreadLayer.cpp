#include "grid/SpreadLayer.h"

#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(SpreadLayer, Layer, &g_TorvaneModule)

SpreadLayer::SpreadLayer() = default;

SpreadLayer::~SpreadLayer() = default;

void SpreadLayer::Init()
{
    if (IsInitialized())
        return;
    LayerTemplate::Init();
    m_iSearchID = 0;
}

const char* SpreadLayer::GetName() const
{
    return "Spread";
}

VColorRef SpreadLayer::GetDebugColor(int64_t iValue) const
{
    (void)iValue;
    return VColorRef(255, 0, 0, 255);
}

uint16_t SpreadLayer::GetNextID()
{
    ++m_iSearchID;
    if (m_iSearchID == 0)
    {
        // Every ID has been used: forget all stamps so that ID 1 is fresh again. This costs one
        // pass over the map every 65535 searches. The stamps are nobody's changes, so none is
        // recorded.
        std::fill(m_Cells.begin(), m_Cells.end(), uint16_t(0));
        m_iSearchID = 1;
    }
    return m_iSearchID;
}

void SpreadLayer::Serialize(VArchive& ar)
{
    LayerTemplate::Serialize(ar);
    SerializeClassVersion(ar, CLASS_ARCHIVE_VERSION);
}
} // namespace TorvaneBase
