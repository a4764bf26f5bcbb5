/*
 * Creates the shared event handler on first call and returns that same one afterwards.
 */
#include "framework/FrameworkEvents.h"

#include "vision/VRefCounter.h"

namespace TorvaneBase
{
Nimbral::EventHandlerComponent& GetFrameworkEventHandler()
{
    static VSmartPtr<Nimbral::EventHandlerComponent> s_spHandler = new Nimbral::EventHandlerComponent();
    return *s_spHandler;
}
} // namespace TorvaneBase
