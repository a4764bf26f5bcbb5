#pragma once
// Registers the game's script libraries, enumeration tables, native class tables and value
// types with the engine's master Lua state. So far it checks that there is a state to register
// with; the libraries arrive with the script-binding issues.

namespace TorvaneBase
{
class LuaFuncs
{
public:
    // False when the engine has no script manager or no master Lua state.
    static bool Init();
};
} // namespace TorvaneBase
