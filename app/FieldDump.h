#pragma once
// The runner's field dump (--field-dump FILE): every game entity in GUID order, one line per
// field, "GUID FIELD VALUE" (the GUID in hexadecimal, floats exact to the bit in %.9g), the form
// torvane-desync compares to name the first entity and field where two runs parted. Lockstep
// fields are what every machine of a game holds alike.

#include <string>

namespace Runner
{
// False, with a message on stderr, when the file cannot be written.
bool WriteFieldDump(const std::string& sPath);
} // namespace Runner
