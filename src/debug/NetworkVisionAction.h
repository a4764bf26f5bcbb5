#pragma once
// The developer console's "network" command: while a network game runs, "debugview BOOL" shows
// or hides the lockstep peer's debug view, "syncerror" moves one synchronised entity on this
// machine only (to set off the others' desync detection), "synclog on|off|clear|test" drives the
// sync log, "pause" pauses the simulation, "chat TEXT" speaks in the lobby and "invite" opens
// the lobby invitation.

#include "vision/VAction.h"

namespace TorvaneBase
{
class NetworkVisionAction : public VAction
{
    V_DECLARE_DYNCREATE(NetworkVisionAction)

public:
    int Do(const VArgList& args) override;
};
} // namespace TorvaneBase
