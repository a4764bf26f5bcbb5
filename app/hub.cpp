// torvane-hub: the lobby-and-relay service runner processes meet in. It listens on loopback
// (UDP, the given port; 0 picks a free one and the line below names it), serves until SIGINT or
// SIGTERM, and then stops cleanly.
//   torvane-hub --port N [--any-address]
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
        else if (arg == "--any-address")
            bAnyAddress = true;
        else
            iPort = -2;
    }
    if (iPort < 0)
    {
        std::fprintf(stderr, "usage: torvane-hub --port N (0..65535; 0 picks a free port) [--any-address]\n");
        return 2;
    }
    SteamHub hub;
    if (!hub.Start(static_cast<uint16_t>(iPort), bAnyAddress))
        return 1;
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
    std::printf("torvane-hub: stopped (%zu clients, %zu lobbies, %llu frames dropped)\n",
                hub.GetService().GetClientCount(), hub.GetService().GetLobbyCount(),
                static_cast<unsigned long long>(hub.GetService().GetDroppedFrames()));
    return 0;
}
