#pragma once
// Highlights an entity (mouse-over, selection). So far the slot the entity keeps; the highlight arrives with its own code.

#include "vision/VisTypedEngineObject.h"

namespace TorvaneBase
{
class HighlightComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(HighlightComponent)

public:
    HighlightComponent() = default;
};
} // namespace TorvaneBase
