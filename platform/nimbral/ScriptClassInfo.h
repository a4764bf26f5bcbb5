#pragma once
// The framework's script class descriptions, parents of the game's class tables.

#include "vision/VScriptLua.h"

namespace Nimbral
{
extern NativeClassInfo HeavyEntity_info;
}
