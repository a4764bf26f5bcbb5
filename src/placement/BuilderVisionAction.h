#pragma once
// The developer console's "builder" and "mouse" commands, which let a host drive the build tools
// frame by frame as a player would with the mouse (the runner's console lines, tests):
//   builder start BUILDER DEFINITION [COUNT]   StartBuilding (count 1 when absent, at most 1000)
//   builder stop                               StopBuilding
//   mouse move X Y                             the cursor to the screen point (X, Y)
//   mouse left|right down|up                   a button, from the next frame on
// Mouse input is queued and reaches the game at the next frame's input step.

#include "vision/VAction.h"

namespace TorvaneBase
{
class BuilderVisionAction : public VAction
{
    V_DECLARE_DYNCREATE(BuilderVisionAction)

public:
    int Do(const VArgList& args) override;
};

class MouseVisionAction : public VAction
{
    V_DECLARE_DYNCREATE(MouseVisionAction)

public:
    int Do(const VArgList& args) override;
};
} // namespace TorvaneBase
