#pragma once
// The profile service's HTTP layer: cpp-httplib on loopback only, translated into the small
// request and reply the API works with. Handlers run on the workers concurrently: a handler
// guards what it shares itself. Every read is bounded in size and time, so that a crowd of
// clients that stall or flood cannot hold the service:
//   - a connection is held by one gate thread, which costs it no worker, until its request line
//     and headers have arrived whole; they must within the head deadline (a few seconds: a client
//     sends its head at once), or the connection is closed unanswered; so an idle or trickling
//     connection is closed early and never waits for a worker;
//   - the head has at most MAX_HEADER_LINES header lines and MAX_HEAD_BYTES bytes (431 past it);
//   - the whole request, body included, must have arrived within the request deadline;
//   - a body holds at most MAX_REQUEST_BYTES (413 past it), counted as it arrives whether it is
//     sent with a length or in chunks;
//   - the service holds at most MAX_CONNECTIONS connections and one address at most
//     MAX_CONNECTIONS_PER_ADDRESS of them; one more is answered 503 and closed at once;
//   - a connection carries one request (no keep-alive), so a finished request frees its worker.
//
// Request bodies of the kind "multipart/form-data" are split into their named parts; a query
// string and an "application/x-www-form-urlencoded" body into their fields.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // Request bodies larger than this are refused (413): a map file is far smaller.
    static constexpr size_t MAX_REQUEST_BYTES = 32u * 1024u * 1024u;
    // Header lines of one request (or trailer lines of a chunked body): a browser sends a score.
    static constexpr size_t MAX_HEADER_LINES = 100;
    // The request line and headers together.
    static constexpr size_t MAX_HEAD_BYTES = 64u * 1024u;
    // A client that sends nothing for this long loses its connection.
    static constexpr int IO_TIMEOUT_SECONDS = 10;
    // The request line and headers within this of the connection: a client sends them at once,
    // so only a stalling client needs more.
    static constexpr std::chrono::seconds HEAD_DEADLINE{5};
    // The whole request, head and body, within this: the game's client gives a transfer (a map
    // upload on a slow line) as long.
    static constexpr std::chrono::seconds REQUEST_DEADLINE{60};
    // A player's machine needs a few at once (the game, and the in-game browser's six to a host).
    static constexpr size_t MAX_CONNECTIONS_PER_ADDRESS = 8;
    // Connections held at once, whatever their address: waiting ones cost a descriptor each.
    static constexpr size_t MAX_CONNECTIONS = 1024;
    // Requests served at once (their head is whole): the threads mostly wait for bodies and the store.
    static constexpr size_t WORKERS = 32;
    // How long a refused client may go on sending before its connection is closed: the answer
    // reaches a client that reads it only after its own sending, which a close with its bytes
    // unread would cut. A client that closes first ends it then.
    static constexpr std::chrono::seconds LINGER{2};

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
    // Before Run, for tests: other deadlines, another total of connections, another linger.
    void SetRequestDeadline(std::chrono::milliseconds deadline) { m_Deadline = deadline; }
    void SetHeadDeadline(std::chrono::milliseconds deadline) { m_HeadDeadline = deadline; }
    void SetMaxConnections(size_t iCount) { m_iMaxConnections = iCount; }
    void SetLinger(std::chrono::milliseconds linger) { m_Linger = linger; }

    // Whether a connection from the address may be held now (then Leave when it ends).
    bool Enter(const std::string& sAddress);
    void Leave(const std::string& sAddress);
    std::chrono::milliseconds GetRequestDeadline() const { return m_Deadline; }

private:
    class GuardedServer;
    friend class GuardedServer;

    // A connection, from its accepting to its head's end (then on to a worker).
    struct Connection_s
    {
        int m_iSocket = -1;
        std::string m_sAddress;
        std::chrono::steady_clock::time_point m_Accepted;
        std::string m_sReceived;  // the head so far (and whatever followed it)
        size_t m_iScanned = 0;    // bytes of m_sReceived searched for the head's end
        size_t m_iLines = 0;      // line ends among them
        bool m_bDraining = false; // refused: its input is read and dropped until it closes
        std::chrono::steady_clock::time_point m_DrainUntil;
    };

    // The accepting thread hands a connection in; the gate thread reads heads.
    void Admit(int iSocket);
    void RunGate();
    // Reads what arrived; false when the connection is done with (closed or handed on).
    bool ReadHead(Connection_s& connection);
    void RunWorker();
    void Serve(Connection_s& connection);
    void Refuse(Connection_s& connection, const char* szStatusLine);
    void Close(Connection_s& connection);
    void Wake();

    Handler m_fnHandler;
    std::unique_ptr<GuardedServer> m_pServer;
    std::chrono::milliseconds m_Deadline = REQUEST_DEADLINE;
    std::chrono::milliseconds m_HeadDeadline = HEAD_DEADLINE;
    size_t m_iMaxConnections = MAX_CONNECTIONS;
    std::chrono::milliseconds m_Linger = LINGER;
    std::mutex m_AddressMutex;
    std::map<std::string, size_t> m_Connections; // by address: connections held
    size_t m_iConnections = 0;                   // held in all

    std::mutex m_QueueMutex;
    std::condition_variable m_QueueSignal;
    std::vector<Connection_s> m_Admitted; // accepted, not yet seen by the gate
    std::deque<Connection_s> m_Ready;     // head whole, waiting for a worker
    bool m_bEnding = false;
    int m_iWakeFd = -1;
    int m_iListenSocket = -1;

    int m_iPort = 0;
    std::string m_sError;
    std::atomic<bool> m_bStop{false};
};
} // namespace ProfileService
