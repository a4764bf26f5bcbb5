#pragma once
// The check of file names that scripts hand over for the game to read or show (an input map, a
// saved game in the menu's list): relative, and inside the game's folders. The names come from
// maps and scripts made by other players, so this is a safety boundary: "..", an absolute path
// (either separator) and a drive or stream colon are refused before the file system sees them.

namespace TorvaneBase::Script
{
bool IsGameFileName(const char* szName);
}
