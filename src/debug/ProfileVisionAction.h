#pragma once
// The developer console's "profile" command: signs up, logs in and out, opens the score page,
// submits a score and uploads the current map or a screenshot through the profile client.
// Without a known subcommand, or with too few words for one, it prints its usage and fails.

#include "vision/VAction.h"

namespace TorvaneBase
{
class ProfileVisionAction : public VAction
{
    V_DECLARE_DYNCREATE(ProfileVisionAction)

public:
    int Do(const VArgList& args) override;
    static void PrintUsage();
};
} // namespace TorvaneBase
