#include "grid/EntityLayer.h"

#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(EntityLayer, Layer, &g_TorvaneModule)

EntityLayer::EntityLayer() = default;

EntityLayer::~EntityLayer() = default;

const char* EntityLayer::GetName() const
{
    return "Entity";
}

VColorRef EntityLayer::GetDebugColor(int64_t iValue) const
{
    return iValue != 0 ? VColorRef(100, 100, 100, 255) : VColorRef(0, 0, 0, 255);
}

void EntityLayer::Serialize(VArchive& ar)
{
    LayerTemplate::Serialize(ar);
    SerializeClassVersion(ar, CLASS_ARCHIVE_VERSION);
}
} // namespace TorvaneBase
