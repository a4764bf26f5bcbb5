/*
 * Turns typed console lines into build-tool calls and mouse input. Each Do checks the argument
 * count and the keywords first, returning 0 for a line that does not fit and 1 once it has been
 * passed on. A builder line acts at once on the BuilderManager singleton, while a mouse line only
 * queues input.
 */
#include "placement/BuilderVisionAction.h"

#include "framework/LibraryStartup.h"
#include "nimbral/InputManager.h"
#include "placement/BuilderManager.h"
#include "vision/VType.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(BuilderVisionAction, VAction, &g_TorvaneModule)
V_IMPLEMENT_DYNCREATE(MouseVisionAction, VAction, &g_TorvaneModule)

namespace
{
VScriptActionRecord s_BuilderCommand(&g_TorvaneModule, BuilderVisionAction::GetClassTypeId(), "builder",
                                     "builder start BUILDER DEFINITION [COUNT] | builder stop");
VScriptActionRecord s_MouseCommand(&g_TorvaneModule, MouseVisionAction::GetClassTypeId(), "mouse",
                                   "mouse move X Y | mouse left|right down|up");

// A whole finite number; false for anything else (the console line is typed text).
bool ReadFloat(const char* szText, float& fValue)
{
    if (!szText || !*szText)
        return false;
    char* pEnd = nullptr;
    // strtod sets errno on overflow but never clears it, so an old error would refuse a good
    // number.
    errno = 0;
    const double f = std::strtod(szText, &pEnd);
    // "12x" stops at the x and "1e400" sets errno, but "inf" and "nan" parse without error and
    // need the finite test. The 1e9 limit keeps a later cast to int in range.
    if (*pEnd != '\0' || errno != 0 || !std::isfinite(f) || std::fabs(f) > 1.0e9)
        return false;
    fValue = static_cast<float>(f);
    return true;
}
} // namespace

int BuilderVisionAction::Do(const VArgList& args)
{
    BuilderManager& builders = BuilderManager::sm_singleton;
    if (args.GetArgCount() == 1 && args.IsArgument(1, "stop"))
    {
        builders.StopBuilding();
        return 1;
    }
    if ((args.GetArgCount() != 3 && args.GetArgCount() != 4) || !args.IsArgument(1, "start"))
        return 0;
    float fCount = 1.0f;
    // The unit tool makes one preview per unit: a typed count beyond any group a player raises
    // would stall the game making previews.
    constexpr float MAX_COUNT = 1000.0f;
    // 2.5 differs from its floor 2 and is refused; the cast below would quietly cut it to 2.
    if (args.GetArgCount() == 4 &&
        (!ReadFloat(args.GetString(4), fCount) || fCount != std::floor(fCount) || fCount > MAX_COUNT))
        return 0;
    // StartBuilding returns nothing, so the 1 below says the line was well formed, not that a
    // builder was found.
    builders.StartBuilding(args.GetString(2), args.GetString(3), static_cast<int>(fCount), nullptr);
    return 1;
}

int MouseVisionAction::Do(const VArgList& args)
{
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    if (args.GetArgCount() == 3 && args.IsArgument(1, "move"))
    {
        float x = 0.0f, y = 0.0f;
        if (!ReadFloat(args.GetString(2), x) || !ReadFloat(args.GetString(3), y))
            return 0;
        input.QueueMousePosition(x, y);
        return 1;
    }
    if (args.GetArgCount() != 2 || !(args.IsArgument(2, "down") || args.IsArgument(2, "up")))
        return 0;
    // Stays -1 for an unknown button word, so "middle down" is refused although its second word is
    // valid.
    int iButton = -1;
    if (args.IsArgument(1, "left"))
        iButton = Nimbral::InputManager::INPUT_MOUSE_LEFT;
    else if (args.IsArgument(1, "right"))
        iButton = Nimbral::InputManager::INPUT_MOUSE_RIGHT;
    if (iButton < 0)
        return 0;
    input.QueueState(iButton, args.IsArgument(2, "down"));
    return 1;
}
} // namespace TorvaneBase
