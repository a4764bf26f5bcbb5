#pragma once
// Inputs that scripts create at run time, each running a script text when pressed and
// released. So far the per-frame step; the bindings arrive with the input issue.

namespace TorvaneBase
{
class ScriptedInput
{
public:
    // Once per frame: runs the press and release texts of the bound inputs (none yet).
    static void Update() {}
};
} // namespace TorvaneBase
