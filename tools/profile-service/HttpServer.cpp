#include "HttpServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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
// and never past the deadline, after which reads fail and httplib gives the request up. Reads go
// through a small buffer (httplib reads the head a byte at a time).
class DeadlineStream : public httplib::Stream
{
public:
    DeadlineStream(int iSocket, std::chrono::steady_clock::time_point deadline)
        : m_iSocket(iSocket), m_Deadline(deadline)
    {
    }

    bool is_readable() const override { return m_iBuffered > m_iTaken || Wait(POLLIN, true); }
    bool is_writable() const override { return Wait(POLLOUT, false); }

    ssize_t read(char* pOut, size_t iSize) override
    {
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
        Address(getpeername, sIP, iPort);
    }
    void get_local_ip_and_port(std::string& sIP, int& iPort) const override
    {
        Address(getsockname, sIP, iPort);
    }
    socket_t socket() const override { return m_iSocket; }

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

    // The service listens on 127.0.0.1 only: both ends are IPv4.
    void Address(int (*fnName)(int, sockaddr*, socklen_t*), std::string& sIP, int& iPort) const
    {
        sockaddr_in address{};
        socklen_t iLength = sizeof(address);
        char szText[INET_ADDRSTRLEN] = {};
        sIP.clear();
        iPort = 0;
        if (fnName(m_iSocket, reinterpret_cast<sockaddr*>(&address), &iLength) != 0 ||
            address.sin_family != AF_INET)
            return;
        inet_ntop(AF_INET, &address.sin_addr, szText, sizeof(szText));
        sIP = szText;
        iPort = ntohs(address.sin_port);
    }

    int m_iSocket;
    std::chrono::steady_clock::time_point m_Deadline;
    char m_Buffer[4096];
    size_t m_iBuffered = 0;
    size_t m_iTaken = 0;
};
} // namespace

// httplib's server with each connection served here: admitted by its address's count, read under
// the request deadline, one request, then closed.
class HttpServer::GuardedServer : public httplib::Server
{
public:
    explicit GuardedServer(HttpServer& owner) : m_Owner(owner) {}

private:
    bool process_and_close_socket(socket_t iSocket) override
    {
        std::string sAddress;
        int iPort = 0;
        DeadlineStream stream(iSocket, std::chrono::steady_clock::now() + m_Owner.GetRequestDeadline());
        stream.get_remote_ip_and_port(sAddress, iPort);
        bool bServed = false;
        if (m_Owner.Enter(sAddress))
        {
            bool bClosed = false;
            bServed = process_request(stream, true, bClosed, nullptr);
            m_Owner.Leave(sAddress);
        }
        else
        {
            static const char BUSY[] = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n"
                                       "Content-Length: 0\r\n\r\n";
            stream.write(BUSY, sizeof(BUSY) - 1);
        }
        close(iSocket);
        return bServed;
    }

    HttpServer& m_Owner;
};

bool HttpServer::Enter(const std::string& sAddress)
{
    const std::lock_guard<std::mutex> lock(m_AddressMutex);
    size_t& iCount = m_Connections[sAddress];
    if (iCount >= MAX_CONNECTIONS_PER_ADDRESS)
        return false;
    ++iCount;
    return true;
}

void HttpServer::Leave(const std::string& sAddress)
{
    const std::lock_guard<std::mutex> lock(m_AddressMutex);
    const auto it = m_Connections.find(sAddress);
    if (it != m_Connections.end() && --it->second == 0)
        m_Connections.erase(it);
}

HttpServer::HttpServer(Handler fnHandler)
    : m_fnHandler(std::move(fnHandler)), m_pServer(std::make_unique<GuardedServer>(*this))
{
    const auto serve = [this](const httplib::Request& in, httplib::Response& out)
    {
        const HttpRequest_s request = Translate(in);
        HttpResponse_s response;
        {
            const std::lock_guard<std::mutex> lock(m_HandlerMutex);
            m_fnHandler(request, response);
        }
        out.status = response.m_iStatus;
        out.set_content(response.m_sBody, response.m_sContentType.c_str());
    };
    m_pServer->Get(".*", serve);
    m_pServer->Post(".*", serve);
    m_pServer->new_task_queue = [] { return new httplib::ThreadPool(WORKERS); };
    m_pServer->set_payload_max_length(MAX_REQUEST_BYTES);
    m_pServer->set_read_timeout(IO_TIMEOUT_SECONDS, 0);
    m_pServer->set_write_timeout(IO_TIMEOUT_SECONDS, 0);
    // httplib's default also sets SO_REUSEPORT, which would let a second service on the same port
    // quietly share its connections; a port in use must make Listen fail.
    m_pServer->set_socket_options(
        [](int iSocket)
        {
            const int iOne = 1;
            setsockopt(iSocket, SOL_SOCKET, SO_REUSEADDR, &iOne, sizeof(iOne));
        });
}

HttpServer::~HttpServer() = default;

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
    if (!m_bStop)
        m_pServer->listen_after_bind();
    bEnded = true;
    watcher.join();
}
} // namespace ProfileService
