#pragma once
// The script faces of the four cell walkers. Each script value is a pointer-sized userdata
// holding the only pointer to its walker on the heap; the value is made with a null pointer and
// its metatable, the walker only after every argument has passed, and __gc deletes the walker
// and clears the pointer, so a value is freed exactly once whatever the collector's order.

#include "vision/VScriptLua.h"

namespace TorvaneBase::WalkerScripts
{
extern const VLUATypeInfo LINE_ITERATOR;
extern const VLUATypeInfo SQUARE_SPREAD;
extern const VLUATypeInfo SQUARE_SPREAD_EX;
extern const VLUATypeInfo DIAMOND_SPREAD;
} // namespace TorvaneBase::WalkerScripts
