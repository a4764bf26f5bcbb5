#pragma once
// The framework's "dd" console action: the base a game derives its debug-drawing command from.
// The framework itself draws nothing here; it answers "help" (and a bare "dd") with its help
// text, and leaves every other word to the game (Do returns 0 for it).

#include "vision/VAction.h"

namespace Nimbral
{
class DebugDrawAction : public VAction
{
    V_DECLARE_DYNAMIC(DebugDrawAction)

public:
    int Do(const VArgList& args) override;
    // The framework's help lines; a derived action prints these first, then its own.
    virtual void PrintHelp();
};
} // namespace Nimbral
