#pragma once
// Writing a file so that a failure never costs the file it replaces: the bytes go to a new file
// beside it, are flushed to the disk, and only then is the new file renamed over the old one.
// A failed write (disk full, a file-size limit, no such folder) removes the new file and leaves
// the old one byte for byte as it was. The new file is hidden and named as no user names a
// file: a dot, the old file's name, ".tmp-" and six letters or digits. It is held locked while
// it is written; one of that form that nobody holds was left by a writer killed half-way, and
// the next write to that name removes it. Nothing else beside the file is touched (the user's
// own "game.sav.backup" stays). A target that is no file (a device such as /dev/null, a pipe)
// is written straight, never replaced; a folder is refused.

#include <cstddef>
#include <cstdint>
#include <string>

namespace OS
{
// True once the file at szPath holds exactly the bytes; false with sError set to the cause
// (the system's text for the failed step) and the old file, if any, unchanged.
bool ReplaceFile(const char* szPath, const uint8_t* pData, size_t iSize, std::string& sError);
} // namespace OS
