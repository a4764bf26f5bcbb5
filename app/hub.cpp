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

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
SteamHub* s_pHub = nullptr;

void OnSignal(int)
{
    if (s_pHub)
        s_pHub->Stop();
}
} // namespace

int main(int argc, char** argv)
{
    long iPort = -1;
    bool bAnyAddress = false;
    long iDelay = 0, iJitter = 0, iSeed = 1;
    long iPerAddress = static_cast<long>(SteamHub::DEFAULT_PER_ADDRESS);
    double fLoss = 0.0;
    bool bBad = false;
    // A whole number from iMin to iMax; anything else marks the command line bad.
    const auto number = [&bBad](const char* szText, long iMin, long iMax)
    {
        char* end = nullptr;
        const long iValue = std::strtol(szText, &end, 10);
        if (!*szText || *end || iValue < iMin || iValue > iMax)
            bBad = true;
        return iValue;
    };
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc)
        {
            char* end = nullptr;
            iPort = std::strtol(argv[++i], &end, 10);
            if (!*argv[i] || *end || iPort < 0 || iPort > 65535)
                iPort = -2;
        }
        else if (arg == "--delay" && i + 1 < argc)
            iDelay = number(argv[++i], 0, 10000);
        else if (arg == "--jitter" && i + 1 < argc)
            iJitter = number(argv[++i], 0, 10000);
        else if (arg == "--max-per-address" && i + 1 < argc)
            iPerAddress = number(argv[++i], 1, static_cast<long>(SteamHub::MAX_CLIENTS));
        else if (arg == "--seed" && i + 1 < argc)
            iSeed = number(argv[++i], 0, 2147483647);
        else if (arg == "--loss" && i + 1 < argc)
        {
            char* end = nullptr;
            fLoss = std::strtod(argv[++i], &end);
            if (!*argv[i] || *end || !(fLoss >= 0.0 && fLoss <= 100.0))
                bBad = true;
        }
        else if (arg == "--any-address")
            bAnyAddress = true;
        else
            iPort = -2;
    }
    if (iPort < 0 || bBad)
    {
        std::fprintf(stderr,
                     "usage: torvane-hub --port N (0..65535; 0 picks a free port) [--any-address]\n"
                     "                   [--delay MS] [--jitter MS] (0..10000) [--loss PERCENT] (0..100)"
                     " [--seed N]\n"
                     "                   [--max-per-address N] (1..256, default 64)\n");
        return 2;
    }
    SteamHub hub;
    if (!hub.Start(static_cast<uint16_t>(iPort), bAnyAddress))
        return 1;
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
