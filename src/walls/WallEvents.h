#pragma once
// The named events the wall graph and its neighbours raise on each other. A listener hears
// every event of the object it listens to and picks the ones it cares about by name and by
// sender, since one object may listen to several neighbours.

#include <cstdint>

class VisTypedEngineObject_cl;

namespace Nimbral
{
class Event;
class EventHandlerComponent;
} // namespace Nimbral

namespace TorvaneBase::WallEvents
{
inline constexpr const char* ON_DEINIT = "OnDeInit";
inline constexpr const char* ON_POSITION_CHANGED = "OnPositionChanged";
inline constexpr const char* ON_LINE_ATTACHED = "OnLineAttached";
inline constexpr const char* ON_LINE_DETACHED = "OnLineDetached";
inline constexpr const char* ON_POINT_ATTACHED = "OnPointAttached";
inline constexpr const char* ON_POINT_DETACHED = "OnPointDetached";
inline constexpr const char* ON_FINALIZED = "OnFinalized";
inline constexpr const char* ON_STATE_MODIFIED = "OnStateModified";

// Raises the named event on the handler (nothing without one).
void Raise(Nimbral::EventHandlerComponent* pHandler, const char* szName);
// True when the event carries that name.
bool Is(const Nimbral::Event* pEvent, const char* szName);
// Gives a wall object the event handler its neighbours listen to; the object owns it as a
// component.
Nimbral::EventHandlerComponent* AddHandler(VisTypedEngineObject_cl* pOwner);
// The event an engine message delivers (MessageFunction's id and first parameter), none for
// any other message.
const Nimbral::Event* EventOf(int iID, intptr_t iParamA);
} // namespace TorvaneBase::WallEvents
