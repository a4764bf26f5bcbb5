#pragma once
// Registers the game's whole script interface on the engine's master Lua state, once at start-up:
// 16 function libraries, 16 enumeration tables, 5 value types (the cell Location and four cell
// walkers) and 33 class tables whose methods answer on the proxies of native objects.
//
// Each table is assembled from the entry lists of the sources that bind its functions
// (ScriptEntries.h), in the order of the rows in LuaFuncs.cpp; a table whose functions are not
// bound yet is registered all the same, empty, so scripts find every table where it belongs.

namespace TorvaneBase
{
class LuaFuncs
{
public:
    // False, registering nothing, when the engine has no script manager or no master Lua state.
    static bool Init();
};
} // namespace TorvaneBase
