// GuiLib's developer-menu switch: "SetGroup" (group name) fills the menu with that group.

#include "framework/GameFramework.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
int SetGroup(lua_State* L)
{
    // Read before anything with a destructor is made: a bad argument unwinds from here.
    const char* szGroup = Script::CheckString(L, 1);
    GameFramework::Instance().SetDevMenuGroup(szGroup);
    return 0;
}
} // namespace

const luaL_Reg GuiLib_DevMenuEntries[] = {
    {"SetGroup", SetGroup},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
