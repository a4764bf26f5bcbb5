// torvane-hub: the lobby-and-relay service runner processes meet in. It listens on loopback
// (UDP, the given port; 0 picks a free one and the line below names it), serves until SIGINT or
// SIGTERM, and then stops cleanly.
//   torvane-hub --port N [--any-address] [--delay MS] [--jitter MS] [--loss PERCENT] [--seed N]
//               [--max-per-address N]
// --max-per-address caps the connections one address may hold at once (1 to 256, default 64):
// one machine cannot take every place. On loopback every client shares one address.
// --delay, --jitter and --loss make the relay a slow, lossy link for tests: every frame waits
// the delay plus up to the jitter (0 to 10000 ms each), and unreliable frames are lost at the
// rate given (0 to 100 %); reliable ones are delivered, in order. --seed fixes the draws.
// A client is admitted only once it signs the hub's challenge with its key, under the ID that key
// derives (PlayerIdentity); guesses at a password lobby's gate are paced by address (LobbyService).
// Once serving it prints "torvane-hub: listening on port N", so a starter knows it is ready.

#include "steam/SteamHub.h"
#include "vision/VisError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
SteamHub* s_pHub = nullptr;

void OnSignal(int)
{
    if (s_pHub)
        s_pHub->Stop();
}

constexpr int EXIT_BAD_ARGUMENTS = 2;

void PrintUsage()
{
    std::printf("usage: torvane-hub --port N [options]\n"
                "  --port N               the UDP port to listen on, 0 to 65535 (0 picks a free port and\n"
                "                         the \"listening on port N\" line names it)\n"
                "  --any-address          listen on every address, not only on loopback\n"
                "  --max-per-address N    connections one address may hold at once, 1 to 256 (default 64)\n"
                "  --delay MS             every frame waits this long, 0 to 10000 (a slow link, for tests)\n"
                "  --jitter MS            and up to this long more, 0 to 10000\n"
                "  --loss PERCENT         unreliable frames lost at this rate, 0 to 100\n"
                "  --seed N               fixes the link's draws, 0 to 2147483647 (default 1)\n"
                "  --help                 this text\n"
                "  --version              the version\n"
                "exit status: 0 stopped by SIGINT or SIGTERM, 1 could not listen, 2 a bad command line\n");
}

// A bad command line: one line naming the option and its value, and the hint.
int Refuse(const std::string& sWhy)
{
    std::fprintf(stderr, "torvane-hub: %s\ntry 'torvane-hub --help'\n", sWhy.c_str());
    return EXIT_BAD_ARGUMENTS;
}

// Why the port cannot be listened on, as the system says when asked again.
std::string WhyNotListening(uint16_t iPort, bool bAnyAddress)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return std::strerror(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(iPort);
    address.sin_addr.s_addr = htonl(bAnyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    const int iBound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int iError = errno;
    close(fd);
    if (iBound == 0)
        return "the network library refused it";
    return iError == EADDRINUSE ? "the port is in use by another program" : std::strerror(iError);
}
} // namespace

int main(int argc, char** argv)
{
    long iPort = -1;
    bool bAnyAddress = false;
    long iDelay = 0, iJitter = 0, iSeed = 1;
    long iPerAddress = static_cast<long>(SteamHub::DEFAULT_PER_ADDRESS);
    double fLoss = 0.0;
    // A whole number from iMin to iMax, or false.
    const auto number = [](const char* szText, long iMin, long iMax, long& iValue)
    {
        char* end = nullptr;
        errno = 0;
        iValue = std::strtol(szText, &end, 10);
        return *szText && !*end && errno == 0 && iValue >= iMin && iValue <= iMax;
    };
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help")
        {
            PrintUsage();
            return 0;
        }
        if (arg == "--version")
        {
            std::printf("torvane-hub %s\n", TORVANE_VERSION);
            return 0;
        }
        if (arg == "--any-address")
        {
            bAnyAddress = true;
            continue;
        }
        struct Ranged_s
        {
            const char* m_szName;
            long* m_pValue;
            long m_iMin, m_iMax;
        };
        const Ranged_s ranged[] = {
            {"--port", &iPort, 0, 65535},
            {"--delay", &iDelay, 0, 10000},
            {"--jitter", &iJitter, 0, 10000},
            {"--max-per-address", &iPerAddress, 1, static_cast<long>(SteamHub::MAX_CLIENTS)},
            {"--seed", &iSeed, 0, 2147483647},
        };
        const Ranged_s* option = nullptr;
        for (const Ranged_s& r : ranged)
            option = arg == r.m_szName ? &r : option;
        if (!option && arg != "--loss")
            return Refuse("unknown option '" + arg + "'");
        if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0)
            return Refuse(arg + " wants a value" + (i + 1 < argc ? std::string(", not the option '") + argv[i + 1] + "'" : ""));
        const char* szValue = argv[++i];
        if (option)
        {
            if (!number(szValue, option->m_iMin, option->m_iMax, *option->m_pValue))
                return Refuse(arg + " wants a whole number from " + std::to_string(option->m_iMin) + " to " +
                              std::to_string(option->m_iMax) + ", not '" + szValue + "'");
            continue;
        }
        char* end = nullptr;
        fLoss = std::strtod(szValue, &end);
        if (!*szValue || *end || !(fLoss >= 0.0 && fLoss <= 100.0))
            return Refuse(std::string("--loss wants a percentage from 0 to 100, not '") + szValue + "'");
    }
    if (iPort < 0)
        return Refuse("--port N is wanted (0 picks a free port)");
    SteamHub hub;
    if (!hub.Start(static_cast<uint16_t>(iPort), bAnyAddress))
    {
        std::fprintf(stderr, "torvane-hub: cannot listen on port %ld: %s\n", iPort,
                     WhyNotListening(static_cast<uint16_t>(iPort), bAnyAddress).c_str());
        return 1;
    }
    hub.SetLink(static_cast<uint32_t>(iDelay), static_cast<uint32_t>(iJitter), static_cast<float>(fLoss),
                static_cast<uint32_t>(iSeed));
    hub.SetMaxConnectionsPerAddress(static_cast<size_t>(iPerAddress));
    s_pHub = &hub;
    struct sigaction action
    {
    };
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::printf("torvane-hub: listening on port %u\n", hub.GetPort());
    std::fflush(stdout);
    hub.Run();
    s_pHub = nullptr;
    std::printf(
        "torvane-hub: stopped (%zu clients, %zu lobbies, %llu frames dropped, %llu lost on the link, %llu "
        "connections refused)\n",
        hub.GetService().GetClientCount(), hub.GetService().GetLobbyCount(),
        static_cast<unsigned long long>(hub.GetService().GetDroppedFrames()),
        static_cast<unsigned long long>(hub.GetLostFrames()),
        static_cast<unsigned long long>(hub.GetRefusedConnections()));
    return 0;
}
