#pragma once
// The stack of shader sets of an entity: every GameEntity carries one. So far the slot the entity keeps; the shader sets arrive with the shader-assignment code.

#include "vision/VisTypedEngineObject.h"

namespace TorvaneBase
{
class ShaderAssignmentComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(ShaderAssignmentComponent)

public:
    ShaderAssignmentComponent() = default;
};
} // namespace TorvaneBase
