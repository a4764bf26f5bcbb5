/*
 * Collects the file in pieces of up to 4096 bytes until read returns 0, going on after an
 * interrupted read and keeping what it has on other errors.
 */
#include "os/ProcessFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace OS
{
std::string ReadProcessFile(const std::string& sPath)
{
    std::string sText;
    const int iFd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (iFd < 0)
        return sText;
    char buffer[4096];
    for (ssize_t iRead; (iRead = read(iFd, buffer, sizeof(buffer))) != 0;)
    {
        if (iRead > 0)
            sText.append(buffer, static_cast<size_t>(iRead));
        else if (errno != EINTR)
            break;
    }
    close(iFd);
    return sText;
}
} // namespace OS
