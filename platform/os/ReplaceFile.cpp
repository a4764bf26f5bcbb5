#include "os/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace OS
{
bool ReplaceFile(const char* szPath, const uint8_t* pData, size_t iSize, std::string& sError)
{
    if (!szPath || !*szPath)
    {
        sError = "no file name";
        return false;
    }
    // A name of our own in the same folder, so the rename stays on one file system.
    std::string sTemp = std::string(szPath) + ".XXXXXX";
    std::vector<char> name(sTemp.begin(), sTemp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
    {
        sError = std::strerror(errno);
        return false;
    }
    sTemp = name.data();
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
    size_t written = 0;
    while (written < iSize)
    {
        const ssize_t n = write(fd, pData + written, iSize - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        written += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0)
        return fail(errno);
    if (close(fd) != 0)
    {
        sError = std::strerror(errno);
        unlink(sTemp.c_str());
        return false;
    }
    if (rename(sTemp.c_str(), szPath) != 0)
    {
        sError = std::strerror(errno);
        unlink(sTemp.c_str());
        return false;
    }
    // The rename itself reaches the disk with its folder (best effort: the file is whole either way).
    const std::string sPath = szPath;
    const size_t iSlash = sPath.find_last_of('/');
    const std::string sFolder =
        iSlash == std::string::npos ? "." : (iSlash == 0 ? "/" : sPath.substr(0, iSlash));
    const int iFolder = open(sFolder.c_str(), O_RDONLY | O_DIRECTORY);
    if (iFolder >= 0)
    {
        fsync(iFolder);
        close(iFolder);
    }
    return true;
}
} // namespace OS
