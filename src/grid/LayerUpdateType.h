#pragma once
// How a shape writer changes each cell it covers with a value v. The values are also the
// scripts' enumeration, so they never change.

#include <cstdint>

namespace TorvaneBase
{
enum class LayerUpdateType : int32_t
{
    SET = 0,            // cell = v (merged change)
    FLAG = 1,           // cell |= v
    UNFLAG = 2,         // cell &= ~v
    ADD = 3,            // cell = cell + v (one change per cell)
    SUBTRACT = 4,       // cell = cell - v (one change per cell)
    CLEAR_IF_VALUE = 5, // cell = 0 when it holds exactly v
    SET_IF_CLEAR = 6,   // cell = v when it holds 0
};
} // namespace TorvaneBase
