#include "HttpServer.h"

#include <httplib.h>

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
} // namespace

HttpServer::HttpServer(Handler fnHandler)
    : m_fnHandler(std::move(fnHandler)), m_pServer(std::make_unique<httplib::Server>())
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
