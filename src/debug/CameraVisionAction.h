#pragma once
// The developer console's "camera" command: registered so that the console knows the word; it
// handles nothing (Do returns 0 whatever follows).

#include "vision/VAction.h"

namespace TorvaneBase
{
class CameraVisionAction : public VAction
{
    V_DECLARE_DYNCREATE(CameraVisionAction)

public:
    int Do(const VArgList& args) override;
};
} // namespace TorvaneBase
