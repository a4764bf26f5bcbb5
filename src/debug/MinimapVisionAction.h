#pragma once
// The developer console's "minimap" command: "minimap show [BOOL]" shows (or, with false, hides)
// the framework's minimap; asking for the state it already has changes nothing.

#include "vision/VAction.h"

namespace TorvaneBase
{
class MinimapVisionAction : public VAction
{
    V_DECLARE_DYNCREATE(MinimapVisionAction)

public:
    int Do(const VArgList& args) override;
};
} // namespace TorvaneBase
