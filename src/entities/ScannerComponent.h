#pragma once
// The target scans of an entity: every GameEntity carries one. The scans themselves arrive with the scan code; so far the component is the slot the entity keeps.

#include "vision/VisTypedEngineObject.h"

namespace TorvaneBase
{
class ScannerComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(ScannerComponent)

public:
    ScannerComponent() = default;
};
} // namespace TorvaneBase
