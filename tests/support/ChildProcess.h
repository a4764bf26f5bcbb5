#pragma once
// Plays a part of a test in a child process forked from the test's, so that each part starts
// from the same process state (the GUID counter, the generators, the managers), as two runners
// would, and whatever one part leaves behind never reaches the next.

#include <functional>
#include <optional>
#include <string>

namespace TestSupport
{
// The text play returned in the child, or nothing when the child did not end well (it crashed,
// or its text could not be handed back whole). The child ends with _exit: it runs no exit
// handler and frees nothing of the game it played.
std::optional<std::string> RunInChild(const std::function<std::string()>& play);

// Where two records of many lines (what two children told) first part: "line N: 'A' against 'B'"
// ("(none)" for a record that ended), or empty when they are the same. Long records are compared
// through it: a failed comparison of the whole texts prints a diff of them, which for records of a
// hundred thousand lines takes more memory than the machine has.
std::string FirstLineApart(const std::string& sOne, const std::string& sOther);
} // namespace TestSupport
