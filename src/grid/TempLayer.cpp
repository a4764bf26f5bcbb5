/*
 * Names the scratch layer, gives it one debug colour whatever a cell holds, and archives it as the
 * base layer's cell records followed by the class version.
 */
#include "grid/TempLayer.h"

#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(TempLayer, Layer, &g_TorvaneModule)

TempLayer::TempLayer() = default;

TempLayer::~TempLayer() = default;

const char* TempLayer::GetName() const
{
    return "Temp";
}

VColorRef TempLayer::GetDebugColor(int64_t iValue) const
{
    (void)iValue;
    return VColorRef(0, 0, 255, 255);
}

void TempLayer::Serialize(VArchive& ar)
{
    LayerTemplate::Serialize(ar);
    SerializeClassVersion(ar, CLASS_ARCHIVE_VERSION);
}
} // namespace TorvaneBase
