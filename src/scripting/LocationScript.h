#pragma once
// The script value of a grid cell: an 8-byte userdata {int32 x; int32 y} with the registry
// metatable "Location" and the global constructor Location. The stored values are 32-bit, but
// every conversion to a native cell keeps only their low 16 bits, read as signed: scripts may
// hold a value such as 65541 in x, and every binding sees 5.

#include "grid/Location.h"
#include "vision/VScriptLua.h"

#include <cstdint>

namespace TorvaneBase
{
class LocationScript
{
public:
    static constexpr const char* TYPE_NAME = "Location";

    struct Value_s
    {
        int32_t x;
        int32_t y;
    };

    // A new script Location with the cell's coordinates, on top of the stack.
    static void Push(lua_State* L, const Location& cell);
    static void Push(lua_State* L, int32_t x, int32_t y);
    // The cell of the script Location at a position (low 16 bits, signed); false, reporting
    // nothing and leaving the outputs alone, for any other value.
    static bool Read(lua_State* L, int iPosition, int16_t& x, int16_t& y);
    static bool Read(lua_State* L, int iPosition, Location& cell);
    // The stored pair itself, or null for any other value; never raises.
    static Value_s* Check(lua_State* L, int iPosition);

    static const VLUATypeInfo TYPE_INFO;
};
} // namespace TorvaneBase
