/*
 * Defines one script class description, linked by pointer to VisObject3D_info.
 */
#include "nimbral/ScriptClassInfo.h"

namespace Nimbral
{
NativeClassInfo HeavyEntity_info = {"HeavyEntity", &VisObject3D_info, nullptr};
}
