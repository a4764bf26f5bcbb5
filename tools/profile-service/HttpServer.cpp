#include "HttpServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace ProfileService
{
namespace
{
std::map<std::string, std::string> FirstOfEachName(const std::string& sText)
{
    httplib::Params params;
    httplib::detail::parse_query_text(sText, params);
    std::map<std::string, std::string> fields;
    for (const auto& [sName, sValue] : params)
        fields.emplace(sName, sValue); // a multimap keeps equal names in arrival order
    return fields;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

HttpRequest_s Translate(const httplib::Request& in)
{
    HttpRequest_s request;
    request.m_sMethod = in.method;
    request.m_sPath = in.path;
    // httplib merges the query and a form body into one list; the API tells them apart.
    if (const size_t q = in.target.find('?'); q != std::string::npos)
    {
        request.m_sQuery = in.target.substr(q + 1);
        request.m_QueryFields = FirstOfEachName(request.m_sQuery);
    }
    for (const auto& [sName, sValue] : in.headers)
        request.m_Headers.emplace(Lower(sName), sValue);
    request.m_sBody = in.body;
    if (in.is_multipart_form_data())
    {
        for (const auto& [sName, file] : in.files)
            request.m_Form.emplace(sName, FormPart_s{file.content, file.filename, file.content_type});
    }
    else if (Lower(in.get_header_value("Content-Type")).rfind("application/x-www-form-urlencoded", 0) == 0)
    {
        for (auto& [sName, sValue] : FirstOfEachName(in.body))
            request.m_Form[sName].m_sContent = sValue;
    }
    return request;
}

// A connection's stream with the request deadline: every read waits at most the time-out per read
// and never past the deadline, after which reads fail and httplib gives the request up. What was
// read already (the head the gate read, a chunked body decoded here) is served first; the rest
// comes through a small buffer (httplib reads the head a byte at a time).
class DeadlineStream : public httplib::Stream
{
public:
    DeadlineStream(int iSocket, std::chrono::steady_clock::time_point deadline)
        : m_iSocket(iSocket), m_Deadline(deadline)
    {
    }

    // Bytes to serve before everything not yet served.
    void Prepend(std::string sBytes)
    {
        if (m_iPendingTaken > 0)
        {
            m_Pending.front().erase(0, m_iPendingTaken);
            m_iPendingTaken = 0;
        }
        if (!sBytes.empty())
            m_Pending.push_front(std::move(sBytes));
    }

    bool is_readable() const override
    {
        return !m_Pending.empty() || m_iBuffered > m_iTaken || Wait(POLLIN, true);
    }
    bool is_writable() const override { return Wait(POLLOUT, false); }

    ssize_t read(char* pOut, size_t iSize) override
    {
        if (!m_Pending.empty())
        {
            const std::string& sFront = m_Pending.front();
            const size_t iCopied = std::min(iSize, sFront.size() - m_iPendingTaken);
            std::memcpy(pOut, sFront.data() + m_iPendingTaken, iCopied);
            m_iPendingTaken += iCopied;
            if (m_iPendingTaken == sFront.size())
            {
                m_Pending.pop_front();
                m_iPendingTaken = 0;
            }
            return static_cast<ssize_t>(iCopied);
        }
        if (m_iBuffered == m_iTaken)
        {
            if (!Wait(POLLIN, true))
                return -1;
            ssize_t n;
            do
                n = recv(m_iSocket, m_Buffer, sizeof(m_Buffer), 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            m_iBuffered = static_cast<size_t>(n);
            m_iTaken = 0;
        }
        const size_t iCopied = std::min(iSize, m_iBuffered - m_iTaken);
        std::memcpy(pOut, m_Buffer + m_iTaken, iCopied);
        m_iTaken += iCopied;
        return static_cast<ssize_t>(iCopied);
    }

    ssize_t write(const char* pData, size_t iSize) override
    {
        if (!Wait(POLLOUT, false))
            return -1;
        ssize_t n;
        do
            n = send(m_iSocket, pData, iSize, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& sIP, int& iPort) const override
    {
        Address(getpeername, m_iSocket, sIP, iPort);
    }
    void get_local_ip_and_port(std::string& sIP, int& iPort) const override
    {
        Address(getsockname, m_iSocket, sIP, iPort);
    }
    socket_t socket() const override { return m_iSocket; }

    // The service listens on 127.0.0.1 only: both ends are IPv4.
    static void Address(int (*fnName)(int, sockaddr*, socklen_t*), int iSocket, std::string& sIP, int& iPort)
    {
        sockaddr_in address{};
        socklen_t iLength = sizeof(address);
        char szText[INET_ADDRSTRLEN] = {};
        sIP.clear();
        iPort = 0;
        if (fnName(iSocket, reinterpret_cast<sockaddr*>(&address), &iLength) != 0 ||
            address.sin_family != AF_INET)
            return;
        inet_ntop(AF_INET, &address.sin_addr, szText, sizeof(szText));
        sIP = szText;
        iPort = ntohs(address.sin_port);
    }

private:
    // Reading waits for the deadline too; writing the answer only for the time-out per write.
    bool Wait(short iEvents, bool bReading) const
    {
        auto wait = std::chrono::milliseconds(std::chrono::seconds(HttpServer::IO_TIMEOUT_SECONDS));
        if (bReading)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_Deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            wait = std::min(wait, left);
        }
        pollfd fd{m_iSocket, iEvents, 0};
        int iReady;
        do
            iReady = poll(&fd, 1, static_cast<int>(wait.count()));
        while (iReady < 0 && errno == EINTR);
        return iReady > 0;
    }

    int m_iSocket;
    std::chrono::steady_clock::time_point m_Deadline;
    std::deque<std::string> m_Pending;
    size_t m_iPendingTaken = 0;
    char m_Buffer[4096];
    size_t m_iBuffered = 0;
    size_t m_iTaken = 0;
};

const char BAD_REQUEST[] = "400 Bad Request";
const char TOO_LARGE[] = "413 Payload Too Large";
const char TOO_MANY_LINES[] = "431 Request Header Fields Too Large";
const char BUSY[] = "503 Service Unavailable";

// An answer that needs no handler, sent without waiting (a full socket loses it: nothing waits).
void SendStatus(int iSocket, const char* szStatus)
{
    const std::string sReply =
        std::string("HTTP/1.1 ") + szStatus + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    ssize_t n;
    do
        n = send(iSocket, sReply.data(), sReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
}

// The head's lines after the request line, each without its line end.
std::vector<std::string> HeaderLines(const std::string& sHead)
{
    std::vector<std::string> lines;
    size_t i = sHead.find("\r\n");
    while (i != std::string::npos && i + 2 < sHead.size())
    {
        const size_t iEnd = sHead.find("\r\n", i + 2);
        if (iEnd == std::string::npos || iEnd == i + 2)
            break;
        lines.push_back(sHead.substr(i + 2, iEnd - i - 2));
        i = iEnd;
    }
    return lines;
}

std::string HeaderName(const std::string& sLine)
{
    return Lower(sLine.substr(0, sLine.find(':')));
}

bool IsChunked(const std::string& sHead)
{
    for (const std::string& sLine : HeaderLines(sHead))
        if (HeaderName(sLine) == "transfer-encoding" && Lower(sLine).find("chunked") != std::string::npos)
            return true;
    return false;
}

// The head as if the body had come with its length: httplib then reads it, and bounds it, as any.
std::string WithLength(const std::string& sHead, size_t iLength)
{
    std::string sOut = sHead.substr(0, sHead.find("\r\n") + 2);
    for (const std::string& sLine : HeaderLines(sHead))
        if (const std::string sName = HeaderName(sLine);
            sName != "transfer-encoding" && sName != "content-length")
            sOut += sLine + "\r\n";
    return sOut + "Content-Length: " + std::to_string(iLength) + "\r\n\r\n";
}

// One line of the chunk framing (CRLF ended), at most iMax bytes.
bool ReadLine(httplib::Stream& stream, std::string& sLine, size_t iMax)
{
    sLine.clear();
    char c = 0;
    while (stream.read(&c, 1) == 1)
    {
        if (c == '\n')
        {
            if (sLine.empty() || sLine.back() != '\r')
                return false;
            sLine.pop_back();
            return true;
        }
        if (sLine.size() > iMax)
            return false;
        sLine.push_back(c);
    }
    return false;
}

// Decodes a chunked body as it arrives, counting it against the cap before taking a chunk in:
// nullptr when whole, else the status of its refusal. The body is kept in blocks of BODY_BLOCK
// bytes, never copied whole (a string grown to the cap would have held twice that on its way).
constexpr size_t BODY_BLOCK = 1024u * 1024u;

const char* ReadChunkedBody(httplib::Stream& stream, std::vector<std::string>& blocks, size_t& iBody)
{
    std::string sLine;
    char buffer[16384];
    iBody = 0;
    for (;;)
    {
        if (!ReadLine(stream, sLine, 1024))
            return BAD_REQUEST;
        size_t iSize = 0, i = 0;
        for (; i < sLine.size() && std::isxdigit(static_cast<unsigned char>(sLine[i])); ++i)
        {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(sLine[i])));
            iSize = iSize * 16 + static_cast<size_t>(c <= '9' ? c - '0' : c - 'a' + 10);
            if (iSize > HttpServer::MAX_REQUEST_BYTES)
                return TOO_LARGE; // before more digits could overflow
        }
        if (i == 0 || (i < sLine.size() && sLine[i] != ';' && sLine[i] != ' ' && sLine[i] != '\t'))
            return BAD_REQUEST;
        if (iSize > HttpServer::MAX_REQUEST_BYTES - iBody)
            return TOO_LARGE;
        if (iSize == 0)
            break;
        while (iSize > 0)
        {
            const ssize_t n = stream.read(buffer, std::min(iSize, sizeof(buffer)));
            if (n <= 0)
                return BAD_REQUEST;
            for (size_t iTaken = 0; iTaken < static_cast<size_t>(n);)
            {
                if (blocks.empty() || blocks.back().size() == BODY_BLOCK)
                {
                    blocks.emplace_back();
                    blocks.back().reserve(BODY_BLOCK);
                }
                const size_t iCopied =
                    std::min(static_cast<size_t>(n) - iTaken, BODY_BLOCK - blocks.back().size());
                blocks.back().append(buffer + iTaken, iCopied);
                iTaken += iCopied;
            }
            iBody += static_cast<size_t>(n);
            iSize -= static_cast<size_t>(n);
        }
        if (!ReadLine(stream, sLine, 0) || !sLine.empty())
            return BAD_REQUEST;
    }
    // Trailer lines are read and dropped; there are as few as header lines.
    for (size_t iLines = 0;; ++iLines)
    {
        if (!ReadLine(stream, sLine, 8192))
            return BAD_REQUEST;
        if (sLine.empty())
            return nullptr;
        if (iLines == HttpServer::MAX_HEADER_LINES)
            return TOO_MANY_LINES;
    }
}

// Runs httplib's accepting thread's hand-over at once: the gate, not a queue, takes it from there.
class AtOnce : public httplib::TaskQueue
{
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};
} // namespace

// httplib's server with each accepted connection handed to the gate, and a request whose head the
// gate read served on the stream given.
class HttpServer::GuardedServer : public httplib::Server
{
public:
    explicit GuardedServer(HttpServer& owner) : m_Owner(owner) {}

    void Process(httplib::Stream& stream)
    {
        bool bClosed = false;
        process_request(stream, true, bClosed, nullptr);
    }

private:
    bool process_and_close_socket(socket_t iSocket) override
    {
        m_Owner.Admit(iSocket);
        return true;
    }

    HttpServer& m_Owner;
};

bool HttpServer::Enter(const std::string& sAddress)
{
    const std::lock_guard<std::mutex> lock(m_AddressMutex);
    if (m_iConnections >= m_iMaxConnections)
        return false;
    size_t& iCount = m_Connections[sAddress];
    if (iCount >= MAX_CONNECTIONS_PER_ADDRESS)
        return false;
    ++iCount;
    ++m_iConnections;
    return true;
}

void HttpServer::Leave(const std::string& sAddress)
{
    const std::lock_guard<std::mutex> lock(m_AddressMutex);
    const auto it = m_Connections.find(sAddress);
    if (it == m_Connections.end())
        return;
    --m_iConnections;
    if (--it->second == 0)
        m_Connections.erase(it);
}

void HttpServer::Admit(int iSocket)
{
    Connection_s connection;
    int iPort = 0;
    DeadlineStream::Address(getpeername, iSocket, connection.m_sAddress, iPort);
    if (!Enter(connection.m_sAddress))
    {
        SendStatus(iSocket, BUSY);
        close(iSocket);
        return;
    }
    connection.m_iSocket = iSocket;
    connection.m_Accepted = std::chrono::steady_clock::now();
    {
        const std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_Admitted.push_back(std::move(connection));
    }
    Wake();
}

void HttpServer::Wake()
{
    const uint64_t iOne = 1;
    [[maybe_unused]] const ssize_t n = write(m_iWakeFd, &iOne, sizeof(iOne));
}

void HttpServer::Close(Connection_s& connection)
{
    if (connection.m_iSocket < 0)
        return;
    // The place is free before the peer can see the close: a client that saw its connection end
    // finds its address's place open again.
    Leave(connection.m_sAddress);
    close(connection.m_iSocket);
    connection.m_iSocket = -1;
}

void HttpServer::Refuse(Connection_s& connection, const char* szStatus)
{
    SendStatus(connection.m_iSocket, szStatus);
    shutdown(connection.m_iSocket, SHUT_WR);
    connection.m_bDraining = true;
    connection.m_DrainUntil = std::chrono::steady_clock::now() + m_Linger;
}

void HttpServer::RunGate()
{
    std::vector<Connection_s> held;
    std::vector<pollfd> fds;
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> lock(m_QueueMutex);
            if (m_bEnding)
                break;
            for (Connection_s& connection : m_Admitted)
                held.push_back(std::move(connection));
            m_Admitted.clear();
        }
        // A connection whose head (or whose lingering after a refusal) is past its time is closed.
        const auto now = std::chrono::steady_clock::now();
        auto wake = now + std::chrono::seconds(1);
        for (size_t i = 0; i < held.size();)
        {
            const auto until = held[i].m_bDraining
                                   ? held[i].m_DrainUntil
                                   : held[i].m_Accepted + std::min(m_HeadDeadline, m_Deadline);
            if (now >= until)
            {
                Close(held[i]);
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            wake = std::min(wake, until);
            ++i;
        }
        fds.assign(1, pollfd{m_iWakeFd, POLLIN, 0});
        for (const Connection_s& connection : held)
            fds.push_back(pollfd{connection.m_iSocket, POLLIN, 0});
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
        if (poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(wait.count(), 1))) < 0)
            continue;
        if (fds[0].revents)
        {
            uint64_t iCount = 0;
            [[maybe_unused]] const ssize_t n = read(m_iWakeFd, &iCount, sizeof(iCount));
        }
        // From the back, so that the connections before one let go keep their places.
        for (size_t i = held.size(); i-- > 0;)
            if (fds[i + 1].revents && !ReadHead(held[i]))
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (Connection_s& connection : held)
        Close(connection);
}

bool HttpServer::ReadHead(Connection_s& connection)
{
    char buffer[4096];
    ssize_t n;
    do
        n = recv(connection.m_iSocket, buffer, sizeof(buffer), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    if (n <= 0)
    {
        // Closed (or broken) before its head was whole: its place is free again.
        Close(connection);
        return false;
    }
    if (connection.m_bDraining)
        return true;
    std::string& sHead = connection.m_sReceived;
    sHead.append(buffer, static_cast<size_t>(n));
    while (connection.m_iScanned < sHead.size())
    {
        const size_t i = connection.m_iScanned++;
        if (i == MAX_HEAD_BYTES)
        {
            Refuse(connection, TOO_MANY_LINES);
            return true;
        }
        if (sHead[i] != '\n')
            continue;
        ++connection.m_iLines;
        // The request line comes first; a blank line ends the head.
        const bool bEnd = i >= 3 && sHead.compare(i - 3, 4, "\r\n\r\n") == 0;
        if (connection.m_iLines - (bEnd ? 2 : 1) > MAX_HEADER_LINES)
        {
            Refuse(connection, TOO_MANY_LINES);
            return true;
        }
        if (bEnd)
        {
            {
                const std::lock_guard<std::mutex> lock(m_QueueMutex);
                m_Ready.push_back(std::move(connection));
            }
            m_QueueSignal.notify_one();
            return false;
        }
    }
    return true;
}

void HttpServer::RunWorker()
{
    for (;;)
    {
        Connection_s connection;
        {
            std::unique_lock<std::mutex> lock(m_QueueMutex);
            m_QueueSignal.wait(lock, [this] { return m_bEnding || !m_Ready.empty(); });
            if (m_bEnding)
                return;
            connection = std::move(m_Ready.front());
            m_Ready.pop_front();
        }
        Serve(connection);
    }
}

void HttpServer::Serve(Connection_s& connection)
{
    DeadlineStream stream(connection.m_iSocket, connection.m_Accepted + m_Deadline);
    const size_t iHeadEnd = connection.m_sReceived.find("\r\n\r\n") + 4;
    std::string sHead = connection.m_sReceived.substr(0, iHeadEnd);
    stream.Prepend(connection.m_sReceived.substr(iHeadEnd));
    connection.m_sReceived.clear();
    if (IsChunked(sHead))
    {
        std::vector<std::string> blocks;
        size_t iBody = 0;
        if (const char* szRefusal = ReadChunkedBody(stream, blocks, iBody))
        {
            blocks = std::vector<std::string>();
            Refuse(connection, szRefusal);
            // Lingers here: the worker is the connection's only holder now.
            char buffer[16384];
            while (true)
            {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    connection.m_DrainUntil - std::chrono::steady_clock::now());
                pollfd fd{connection.m_iSocket, POLLIN, 0};
                if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0 ||
                    recv(connection.m_iSocket, buffer, sizeof(buffer), 0) <= 0)
                    break;
            }
            Close(connection);
            return;
        }
        sHead = WithLength(sHead, iBody);
        for (size_t i = blocks.size(); i-- > 0;)
            stream.Prepend(std::move(blocks[i]));
    }
    stream.Prepend(std::move(sHead));
    m_pServer->Process(stream);
    Close(connection);
}

HttpServer::HttpServer(Handler fnHandler)
    : m_fnHandler(std::move(fnHandler)), m_pServer(std::make_unique<GuardedServer>(*this))
{
    const auto serve = [this](const httplib::Request& in, httplib::Response& out)
    {
        const HttpRequest_s request = Translate(in);
        HttpResponse_s response;
        m_fnHandler(request, response);
        out.status = response.m_iStatus;
        out.set_content(response.m_sBody, response.m_sContentType.c_str());
    };
    m_pServer->Get(".*", serve);
    m_pServer->Post(".*", serve);
    m_pServer->new_task_queue = [] { return new AtOnce; };
    m_pServer->set_payload_max_length(MAX_REQUEST_BYTES);
    m_pServer->set_read_timeout(IO_TIMEOUT_SECONDS, 0);
    m_pServer->set_write_timeout(IO_TIMEOUT_SECONDS, 0);
    // httplib's default also sets SO_REUSEPORT, which would let a second service on the same port
    // quietly share its connections; a port in use must make Listen fail.
    m_pServer->set_socket_options(
        [this](int iSocket)
        {
            m_iListenSocket = iSocket;
            const int iOne = 1;
            setsockopt(iSocket, SOL_SOCKET, SO_REUSEADDR, &iOne, sizeof(iOne));
        });
}

HttpServer::~HttpServer()
{
    if (m_iWakeFd >= 0)
        close(m_iWakeFd);
}

bool HttpServer::Listen(int iPort)
{
    errno = 0;
    // Never another interface than loopback.
    const int iBound = iPort == 0 ? m_pServer->bind_to_any_port("127.0.0.1")
                                  : (m_pServer->bind_to_port("127.0.0.1", iPort) ? iPort : -1);
    if (iBound < 0)
    {
        m_sError = errno != 0 ? std::strerror(errno) : "cannot bind the port";
        return false;
    }
    m_iPort = iBound;
    // httplib listens with a backlog of five; a crowd connecting at once must queue, not be dropped.
    listen(m_iListenSocket, SOMAXCONN);
    // Every connection held is a descriptor: take as many as the cap needs, where the hard limit allows.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < m_iMaxConnections + 256)
    {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, m_iMaxConnections + 256);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return true;
}

void HttpServer::Run()
{
    // httplib's stop() is not safe inside a signal handler, so Stop only raises a flag and this
    // thread passes it on; it asks again until the server has really started and ended.
    std::atomic<bool> bEnded{false};
    std::thread watcher(
        [this, &bEnded]
        {
            while (!bEnded)
            {
                if (m_bStop && m_pServer->is_running())
                    m_pServer->stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    m_iWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_bEnding = false;
    std::thread gate([this] { RunGate(); });
    std::vector<std::thread> workers;
    for (size_t i = 0; i < WORKERS; ++i)
        workers.emplace_back([this] { RunWorker(); });
    if (!m_bStop)
        m_pServer->listen_after_bind();
    bEnded = true;
    watcher.join();
    {
        const std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_bEnding = true;
    }
    m_QueueSignal.notify_all();
    Wake();
    gate.join();
    for (std::thread& worker : workers)
        worker.join();
    for (Connection_s& connection : m_Admitted)
        Close(connection);
    for (Connection_s& connection : m_Ready)
        Close(connection);
    m_Admitted.clear();
    m_Ready.clear();
    close(m_iWakeFd);
    m_iWakeFd = -1;
}
} // namespace ProfileService
