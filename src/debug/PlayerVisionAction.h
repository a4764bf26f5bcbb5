#pragma once
// The developer console's "player" command: "player set random" makes a player picked with the C
// runtime's generator the local one, on this machine only, and prints which.

#include "vision/VAction.h"

namespace TorvaneBase
{
class PlayerVisionAction : public VAction
{
    V_DECLARE_DYNCREATE(PlayerVisionAction)

public:
    int Do(const VArgList& args) override;
};
} // namespace TorvaneBase
