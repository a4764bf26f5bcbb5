#pragma once
// The developer console's "dd" command: "layers logic|estate BOOL" refreshes a layer's debug
// overlay over the whole map and shows or hides it, "pathfinding" toggles the path finder's
// debug drawing; every other word goes to the framework's debug drawing.

#include "nimbral/DebugDrawAction.h"

namespace TorvaneBase
{
class DebugDrawAction : public Nimbral::DebugDrawAction
{
    V_DECLARE_DYNCREATE(DebugDrawAction)

public:
    int Do(const VArgList& args) override;
    void PrintHelp() override;
};
} // namespace TorvaneBase
