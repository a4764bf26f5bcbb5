#include "nimbral/DebugDrawAction.h"

#include "vision/VType.h"

namespace Nimbral
{
// Named with its namespace: the game's own action of the same class name registers too.
VType DebugDrawAction::classDebugDrawAction("Nimbral::DebugDrawAction", nullptr,
                                            static_cast<int>(sizeof(DebugDrawAction)), &VAction::classVAction,
                                            &g_VisionEngineModule);

int DebugDrawAction::Do(const VArgList& args)
{
    if (args.GetArgCount() == 0 || args.IsArgument(1, "help"))
    {
        PrintHelp();
        return 1;
    }
    return 0;
}

void DebugDrawAction::PrintHelp()
{
    VAction::Print("dd help                    - Lists the debug drawing commands.");
}
} // namespace Nimbral
