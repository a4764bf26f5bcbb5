/*
 * Forks a child to run a callback and carries its returned text back through a pipe, and finds the
 * first line where two texts differ. The parent reads until end of file and only then reaps the
 * child, whose exit status decides whether the text counts.
 */
#include "ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace TestSupport
{
std::optional<std::string> RunInChild(const std::function<std::string()>& play)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(fds[0]);
        const std::string sOut = play();
        size_t iDone = 0;
        while (iDone < sOut.size())
        {
            const ssize_t n = ::write(fds[1], sOut.data() + iDone, sOut.size() - iDone);
            if (n < 0 && errno == EINTR)
                continue;
            // Status 1 makes the parent drop whatever part of the text it has already received.
            if (n <= 0)
                ::_exit(1);
            iDone += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    if (child < 0)
    {
        ::close(fds[0]);
        return std::nullopt;
    }
    // Read before waiting: a child with more text than the pipe holds blocks in write until
    // someone drains it, so waiting first would hang both processes.
    std::string sIn;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof(buffer))) != 0;)
    {
        if (n > 0)
            sIn.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int iStatus = 0;
    pid_t iWaited = 0;
    do
        iWaited = ::waitpid(child, &iStatus, 0);
    while (iWaited < 0 && errno == EINTR);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first; a child
    // killed by a signal yields nothing.
    if (iWaited != child || !WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0)
        return std::nullopt;
    return sIn;
}

std::string FirstLineApart(const std::string& sOne, const std::string& sOther)
{
    size_t iOne = 0, iOther = 0;
    for (size_t iLine = 1;; ++iLine)
    {
        // A final newline makes no difference: after one line "a" leaves its offset at 2 over size
        // 1, "a\n" at 2 over size 2, and both count as ended.
        const bool bOneEnded = iOne >= sOne.size(), bOtherEnded = iOther >= sOther.size();
        if (bOneEnded && bOtherEnded)
            return std::string();
        const size_t iOneEnd = bOneEnded ? iOne : std::min(sOne.find('\n', iOne), sOne.size());
        const size_t iOtherEnd = bOtherEnded ? iOther : std::min(sOther.find('\n', iOther), sOther.size());
        const std::string_view one = std::string_view(sOne).substr(iOne, iOneEnd - iOne);
        const std::string_view other = std::string_view(sOther).substr(iOther, iOtherEnd - iOther);
        if (bOneEnded || bOtherEnded || one != other)
            return "line " + std::to_string(iLine) + ": '" + (bOneEnded ? "(none)" : std::string(one)) +
                   "' against '" + (bOtherEnded ? "(none)" : std::string(other)) + "'";
        iOne = iOneEnd + 1;
        iOther = iOtherEnd + 1;
    }
}
} // namespace TestSupport
