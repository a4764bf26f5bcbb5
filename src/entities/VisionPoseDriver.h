#pragma once
// The animation pose driver of an entity: plays the entity's animations and hands the pose to
// its animation configuration. So far the typed slot the entity keeps; the player itself
// arrives with the animation code.

#include "nimbral/PoseDriverComponent.h"

namespace TorvaneBase
{
class VisionPoseDriver : public Nimbral::PoseDriverComponent
{
    V_DECLARE_DYNCREATE(VisionPoseDriver)

public:
    VisionPoseDriver() = default;
};
} // namespace TorvaneBase
