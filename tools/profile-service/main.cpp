// torvane-profile-service: the profile web service for tests and local play, on loopback only.
//
//   torvane-profile-service [--port N] [--db FILE] [--hub HOST:PORT] [--hub-timeout MS]
//                           [--store-budget MIB]
//
// --port 0 takes any free port. --hub names the lobby service (torvane-hub) whose players the
// service serves: it is asked about every authentication ticket, and without it every ticket is
// refused (name checks, sessions and pages still work). --hub-timeout bounds each question to it
// (5000 ms unless given; a machine too loaded to answer within that needs longer). When it
// listens it prints one line, "Profile service listening on http://127.0.0.1:PORT/", which is the
// address to give the game as its profile base URL; SIGINT or SIGTERM end it. --store-budget
// bounds the database file (1024 MiB unless given): a sign-up, score or upload that would pass it
// is refused (error 7). Each request is logged as its method and path (never its query or body,
// which carry session ids, tickets and passwords).
#include "HttpServer.h"
#include "HubTicketCheck.h"
#include "ProfileApi.h"
#include "ProfileStore.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
ProfileService::HttpServer* g_pServer = nullptr;

void OnSignal(int)
{
    g_pServer->Stop();
}

void PrintUsage()
{
    std::printf(
        "usage: torvane-profile-service [--port N] [--db FILE] [--hub HOST:PORT] [--hub-timeout MS]\n"
        "                               [--store-budget MIB]\n"
        "  --port N         the port to listen on at 127.0.0.1, 0 to 65535 (default 8080; 0 takes any\n"
        "                   free port)\n"
        "  --db FILE        the SQLite file the profiles are kept in (default profile-service.sqlite)\n"
        "  --hub HOST:PORT  the lobby service (torvane-hub) asked about every authentication ticket;\n"
        "                   without it every ticket is refused\n"
        "  --hub-timeout MS how long one question to the hub may take, 1 to 600000 (default 5000);\n"
        "                   a ticket it does not vouch for in time is refused\n"
        "  --store-budget MIB  the most the database file may grow to, 1 to 1073741824 (default 1024):\n"
        "                   a sign-up, score or upload past it is refused with error 7\n"
        "  --help           this text\n"
        "  --version        the version\n"
        "exit status: 0 stopped by SIGINT or SIGTERM, 1 the database or the port could not be used,\n"
        "             2 a bad command line\n");
}

// A bad command line: one line naming the option and its value, and the hint.
int Refuse(const std::string& sWhy)
{
    std::fprintf(stderr, "torvane-profile-service: %s\ntry 'torvane-profile-service --help'\n", sWhy.c_str());
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    int iPort = 8080;
    std::string sDatabase = "profile-service.sqlite";
    std::string sHubHost;
    uint16_t iHubPort = 0;
    uint32_t iHubTimeoutMs = ProfileService::HubTicketCheck::TIMEOUT_MS;
    uint64_t iStoreBudget = ProfileService::ProfileApi::DEFAULT_STORE_BUDGET_BYTES;
    for (int i = 1; i < argc; ++i)
    {
        const std::string sArg = argv[i];
        if (sArg == "--help")
        {
            PrintUsage();
            return 0;
        }
        if (sArg == "--version")
        {
            std::printf("torvane-profile-service %s\n", TORVANE_VERSION);
            return 0;
        }
        if (sArg != "--port" && sArg != "--db" && sArg != "--hub" && sArg != "--hub-timeout" &&
            sArg != "--store-budget")
            return Refuse("unknown option '" + sArg + "'");
        if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0)
            return Refuse(sArg + " wants a value" +
                          (i + 1 < argc ? std::string(", not the option '") + argv[i + 1] + "'" : ""));
        if (sArg == "--port")
        {
            char* pEnd = nullptr;
            errno = 0;
            const long iValue = std::strtol(argv[++i], &pEnd, 10);
            if (*argv[i] == '\0' || *pEnd != '\0' || errno != 0 || iValue < 0 || iValue > 65535)
                return Refuse(std::string("--port wants a port from 0 to 65535, not '") + argv[i] + "'");
            iPort = static_cast<int>(iValue);
        }
        else if (sArg == "--db")
            sDatabase = argv[++i];
        else if (sArg == "--hub-timeout")
        {
            char* pEnd = nullptr;
            errno = 0;
            const long long iValue = std::strtoll(argv[++i], &pEnd, 10);
            if (*argv[i] == '\0' || *pEnd != '\0' || errno != 0 ||
                iValue < ProfileService::HubTicketCheck::MIN_TIMEOUT_MS ||
                iValue > ProfileService::HubTicketCheck::MAX_TIMEOUT_MS)
                return Refuse(std::string("--hub-timeout wants milliseconds from 1 to 600000, not '") +
                              argv[i] + "'");
            iHubTimeoutMs = static_cast<uint32_t>(iValue);
        }
        else if (sArg == "--store-budget")
        {
            char* pEnd = nullptr;
            errno = 0;
            const long long iValue = std::strtoll(argv[++i], &pEnd, 10);
            if (*argv[i] == '\0' || *pEnd != '\0' || errno != 0 || iValue < 1 || iValue > (1ll << 30))
                return Refuse(std::string("--store-budget wants MiB from 1 to 1073741824, not '") + argv[i] + "'");
            iStoreBudget = static_cast<uint64_t>(iValue) << 20;
        }
        else
        {
            const std::string sHub = argv[++i];
            const size_t iColon = sHub.rfind(':');
            char* pEnd = nullptr;
            const long iValue =
                iColon == std::string::npos ? 0 : std::strtol(sHub.c_str() + iColon + 1, &pEnd, 10);
            if (iColon == 0 || iColon == std::string::npos || iColon + 1 == sHub.size() || *pEnd != '\0' ||
                iValue < 1 || iValue > 65535)
                return Refuse("--hub wants HOST:PORT (port 1 to 65535), not '" + sHub + "'");
            sHubHost = sHub.substr(0, iColon);
            iHubPort = static_cast<uint16_t>(iValue);
        }
    }

    ProfileService::ProfileStore store;
    if (!store.Open(sDatabase))
    {
        std::fprintf(stderr, "Cannot open the database %s: %s\n", sDatabase.c_str(),
                     store.GetError().c_str());
        return 1;
    }
    ProfileService::ProfileApi::TicketCheck fnCheckTicket;
    if (iHubPort)
        fnCheckTicket = ProfileService::HubTicketCheck(sHubHost, iHubPort, iHubTimeoutMs);
    else
        std::fprintf(stderr, "No --hub given: every authentication ticket is refused.\n");
    ProfileService::ProfileApi api(store, fnCheckTicket);
    api.SetStoreBudget(iStoreBudget);
    ProfileService::HttpServer server(
        [&api](const ProfileService::HttpRequest_s& request, ProfileService::HttpResponse_s& response)
        {
            std::printf("%s %s\n", request.m_sMethod.c_str(), request.m_sPath.c_str());
            std::fflush(stdout);
            api.Handle(request, response);
        });
    if (!server.Listen(iPort))
    {
        std::fprintf(stderr, "Cannot listen on 127.0.0.1:%d: %s\n", iPort, server.GetError().c_str());
        return 1;
    }
    g_pServer = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("Profile service listening on http://127.0.0.1:%d/\n", server.GetPort());
    std::fflush(stdout);
    server.Run();
    return 0;
}
