#pragma once
// Fades an entity in and out. So far the slot the entity keeps; the fading arrives with its own code.

#include "vision/VisTypedEngineObject.h"

namespace TorvaneBase
{
class FadeComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(FadeComponent)

public:
    FadeComponent() = default;
};
} // namespace TorvaneBase
