#pragma once
// The developer console's "profile" command: the player's online profile (sign-up, login and
// logout, the scores page, a score, the current map or a screenshot sent to the service).
// Without a known sub-command, or with too few words for it, it prints its usage.
//
// "profile signup" carries a password: neither the action nor the runner echoes that line's
// words (LineForLog).

#include "vision/VAction.h"

#include <string>

namespace TorvaneBase
{
class ProfileVisionAction : public VAction
{
    V_DECLARE_DYNCREATE(ProfileVisionAction)

public:
    int Do(const VArgList& args) override;
    static void PrintUsage();
    // The console line as a log may show it: a "profile signup" line loses its arguments.
    static std::string LineForLog(const std::string& sLine);
};
} // namespace TorvaneBase
