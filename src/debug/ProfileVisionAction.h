#pragma once
// The developer console's "profile" command: signs up, logs in and out, opens the score page,
// submits a score and uploads the current map or a screenshot through the profile client.
// Without a known subcommand, or with too few words for one, it prints its usage and fails.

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
    // The console line as a log may show it: a "profile signup" line carries a password and
    // loses its arguments.
    static std::string LineForLog(const std::string& sLine);
};
} // namespace TorvaneBase
