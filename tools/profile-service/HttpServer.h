#pragma once
// The profile service's HTTP layer: cpp-httplib on loopback only, translated into the small
// request and reply the API works with. Requests are read in parallel but handled one after
// another (the store is one SQLite connection); every read is bounded in size and time, so a
// client that stalls or floods cannot hold the service:
//   - a request (its head and body) must have arrived whole within the request deadline, however
//     it trickles in (a time-out per read alone lets a byte every few seconds hold a worker for
//     ever); its connection is closed when the deadline passes;
//   - one address holds at most MAX_CONNECTIONS_PER_ADDRESS connections at once; one more is
//     answered 503 and closed at once;
//   - there are more workers than one address may hold, so slow clients of one address leave
//     workers for everyone else;
//   - a connection carries one request (no keep-alive), so a finished request frees its worker.
//
// Request bodies of the kind "multipart/form-data" are split into their named parts; a query
// string and an "application/x-www-form-urlencoded" body into their fields.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace httplib
{
class Server;
}

namespace ProfileService
{
struct FormPart_s
{
    std::string m_sContent;
    std::string m_sFileName;    // of a file part; empty for a text part
    std::string m_sContentType; // as the part declared it
};

struct HttpRequest_s
{
    std::string m_sMethod;
    std::string m_sPath;  // without the query
    std::string m_sQuery; // after "?", undecoded
    std::map<std::string, std::string> m_QueryFields;
    std::map<std::string, std::string> m_Headers; // names in lower case
    std::string m_sBody;
    std::map<std::string, FormPart_s> m_Form; // multipart parts by name (the first of a name)
};

struct HttpResponse_s
{
    int m_iStatus = 200;
    std::string m_sContentType = "text/plain; charset=utf-8";
    std::string m_sBody;
};

class HttpServer
{
public:
    // Requests larger than this are refused (413): a map file is far smaller.
    static constexpr size_t MAX_REQUEST_BYTES = 32u * 1024u * 1024u;
    // A client that sends nothing for this long loses its connection.
    static constexpr int IO_TIMEOUT_SECONDS = 10;
    // The whole request, head and body, within this: the game's client gives a transfer (a map
    // upload on a slow line) as long.
    static constexpr std::chrono::seconds REQUEST_DEADLINE{60};
    // A player's machine needs a few at once (the game, and the in-game browser's six to a host).
    static constexpr size_t MAX_CONNECTIONS_PER_ADDRESS = 8;
    // Several addresses' worth: the threads mostly wait for their clients.
    static constexpr size_t WORKERS = 32;

    using Handler = std::function<void(const HttpRequest_s&, HttpResponse_s&)>;

    explicit HttpServer(Handler fnHandler);
    ~HttpServer();

    // Binds 127.0.0.1 on the port (0: any free one); false with the reason in GetError.
    bool Listen(int iPort);
    int GetPort() const { return m_iPort; }
    const std::string& GetError() const { return m_sError; }
    // Serves until Stop (from a signal handler or another thread).
    void Run();
    // Only raises a flag (safe in a signal handler); Run's watcher stops the server.
    void Stop() { m_bStop = true; }
    // Before Listen, for tests: another request deadline.
    void SetRequestDeadline(std::chrono::milliseconds deadline) { m_Deadline = deadline; }

    // Whether a connection from the address may be served now (then Leave when it ends).
    bool Enter(const std::string& sAddress);
    void Leave(const std::string& sAddress);
    std::chrono::milliseconds GetRequestDeadline() const { return m_Deadline; }

private:
    class GuardedServer;

    Handler m_fnHandler;
    std::unique_ptr<GuardedServer> m_pServer;
    std::chrono::milliseconds m_Deadline = REQUEST_DEADLINE;
    std::mutex m_AddressMutex;
    std::map<std::string, size_t> m_Connections; // by address: connections being served
    std::mutex m_HandlerMutex;
    int m_iPort = 0;
    std::string m_sError;
    std::atomic<bool> m_bStop{false};
};
} // namespace ProfileService
