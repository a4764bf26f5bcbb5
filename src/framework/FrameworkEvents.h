#pragma once
// The framework object's own event handler: framework-wide events (the day cycle's among them)
// are raised here, and whoever wants them listens here. One per process, made on first use.

#include "nimbral/EventHandlerComponent.h"

namespace TorvaneBase
{
Nimbral::EventHandlerComponent& GetFrameworkEventHandler();
} // namespace TorvaneBase
