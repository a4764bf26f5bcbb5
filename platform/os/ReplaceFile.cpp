#include "os/ReplaceFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace OS
{
namespace
{
// A new file's name: TEMP_PREFIX, the file's name, TEMP_INFIX, then the six letters or digits
// mkstemp puts in place of "XXXXXX". Hidden and marked, so it is no name a user gives a file.
constexpr char TEMP_PREFIX[] = ".";
constexpr char TEMP_INFIX[] = ".tmp-";
constexpr size_t TEMP_SUFFIX_LENGTH = 6;

std::string TemporaryStem(const std::string& sBase)
{
    return TEMP_PREFIX + sBase + TEMP_INFIX;
}

// Whether the entry's name is of the form of the new files this writer makes for the file.
bool IsTemporaryName(const char* szEntry, const std::string& sStem)
{
    const size_t length = std::strlen(szEntry);
    if (length != sStem.size() + TEMP_SUFFIX_LENGTH ||
        std::strncmp(szEntry, sStem.c_str(), sStem.size()) != 0)
        return false;
    for (size_t i = sStem.size(); i < length; ++i)
        if (!std::isalnum(static_cast<unsigned char>(szEntry[i])))
            return false;
    return true;
}

// A writer holds its new file locked until the rename; the lock goes with the process. A new
// file nobody holds is what a writer killed half-way left behind (a full-size copy, for ever
// otherwise): it is removed. A writer that has made its file but not yet locked it sees it gone
// once it holds the lock and makes another.
void RemoveStaleTemporaries(const std::string& sFolder, const std::string& sBase)
{
    const std::string sStem = TemporaryStem(sBase);
    const int folder = open(sFolder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return;
    DIR* dir = fdopendir(folder);
    if (!dir)
    {
        close(folder);
        return;
    }
    while (const dirent* entry = readdir(dir))
    {
        if (!IsTemporaryName(entry->d_name, sStem))
            continue;
        const int fd = openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(folder, entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

// A new file beside the file (in sFolder, named sBase), locked where the file system locks: its
// descriptor, or -1 with errno set.
int MakeTemporary(const std::string& sFolder, const std::string& sBase, std::string& sTemp)
{
    // Each retry follows a removal by another writer's clean-up: a few are plenty.
    constexpr int ATTEMPTS = 16;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt)
    {
        // A name of our own in the same folder, so the rename stays on one file system.
        const std::string sTemplate = sFolder + "/" + TemporaryStem(sBase) + "XXXXXX";
        std::vector<char> name(sTemplate.c_str(), sTemplate.c_str() + sTemplate.size() + 1);
        const int fd = mkstemp(name.data());
        if (fd < 0)
            return -1;
        struct stat st;
        if (flock(fd, LOCK_EX) != 0 || (fstat(fd, &st) == 0 && st.st_nlink > 0))
        {
            sTemp = name.data();
            return fd;
        }
        // Taken for a stale one between its making and its locking: another name.
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Writes every byte, through interrupted and short writes; 0, or the error that stopped it.
int WriteAll(int fd, const uint8_t* pData, size_t iSize)
{
    size_t written = 0;
    while (written < iSize)
    {
        const ssize_t n = write(fd, pData + written, iSize - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        written += static_cast<size_t>(n);
    }
    return 0;
}

// A target that is no file (a device, a pipe) has no old bytes to keep and must never be
// renamed over: the bytes go straight to it, as to any stream.
bool WriteToDevice(const char* szPath, const uint8_t* pData, size_t iSize, std::string& sError)
{
    const int fd = open(szPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
    {
        sError = std::strerror(errno);
        return false;
    }
    if (const int iError = WriteAll(fd, pData, iSize))
    {
        sError = std::strerror(iError);
        close(fd);
        return false;
    }
    if (close(fd) != 0)
    {
        sError = std::strerror(errno);
        return false;
    }
    return true;
}
} // namespace

bool ReplaceFile(const char* szPath, const uint8_t* pData, size_t iSize, std::string& sError)
{
    if (!szPath || !*szPath)
    {
        sError = "no file name";
        return false;
    }
    struct stat target;
    if (stat(szPath, &target) == 0 && S_ISDIR(target.st_mode))
    {
        sError = std::strerror(EISDIR);
        return false;
    }
    if (stat(szPath, &target) == 0 && !S_ISREG(target.st_mode))
        return WriteToDevice(szPath, pData, iSize, sError);
    const std::string sPath = szPath;
    const size_t iSlash = sPath.find_last_of('/');
    const std::string sFolder =
        iSlash == std::string::npos ? "." : (iSlash == 0 ? "/" : sPath.substr(0, iSlash));
    const std::string sBase = iSlash == std::string::npos ? sPath : sPath.substr(iSlash + 1);
    RemoveStaleTemporaries(sFolder, sBase);
    std::string sTemp;
    const int fd = MakeTemporary(sFolder, sBase, sTemp);
    if (fd < 0)
    {
        sError = std::strerror(errno);
        return false;
    }
    auto fail = [&](int iError)
    {
        sError = std::strerror(iError);
        close(fd);
        unlink(sTemp.c_str());
        return false;
    };
    // The file keeps the permissions of the one it replaces; a new one is readable by all, as
    // a file made the ordinary way would be (mkstemp makes it the owner's only).
    struct stat old;
    const mode_t mode = stat(szPath, &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (fchmod(fd, mode) != 0)
        return fail(errno);
    if (const int iError = WriteAll(fd, pData, iSize))
        return fail(iError);
    if (fsync(fd) != 0)
        return fail(errno);
    if (close(fd) != 0)
    {
        sError = std::strerror(errno);
        unlink(sTemp.c_str());
        return false;
    }
    // Unlocked from here: a save to the same name starting in this instant may take the file
    // for a stale one, and this rename then fails with the old file untouched.
    if (rename(sTemp.c_str(), szPath) != 0)
    {
        sError = std::strerror(errno);
        unlink(sTemp.c_str());
        return false;
    }
    // The rename itself reaches the disk with its folder (best effort: the file is whole either way).
    const int iFolder = open(sFolder.c_str(), O_RDONLY | O_DIRECTORY);
    if (iFolder >= 0)
    {
        fsync(iFolder);
        close(iFolder);
    }
    return true;
}
} // namespace OS
