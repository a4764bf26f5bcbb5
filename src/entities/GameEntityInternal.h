#pragma once
// Helpers the GameEntity sources share among themselves; not part of the library's interface.

#include "framework/GameFramework.h"

namespace TorvaneBase
{
namespace GameEntityInternal
{
inline bool IsReducedMode()
{
    return GameFramework::Instance().IsReducedMode();
}
} // namespace GameEntityInternal
} // namespace TorvaneBase
