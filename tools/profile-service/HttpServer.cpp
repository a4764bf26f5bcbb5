#include "HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace ProfileService
{
namespace
{
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return std::string();
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The value of a parameter (name="value" or name=value) in a header such as Content-Disposition.
std::string HeaderParameter(const std::string& sHeader, const std::string& sName)
{
    size_t i = 0;
    while ((i = Lower(sHeader).find(sName + "=", i)) != std::string::npos)
    {
        // The name must start a parameter, not end another one ("filename" holds "name").
        if (i > 0 && sHeader[i - 1] != ';' && sHeader[i - 1] != ' ' && sHeader[i - 1] != '\t')
        {
            i += sName.size();
            continue;
        }
        size_t v = i + sName.size() + 1;
        if (v < sHeader.size() && sHeader[v] == '"')
        {
            const size_t e = sHeader.find('"', v + 1);
            return e == std::string::npos ? std::string() : sHeader.substr(v + 1, e - v - 1);
        }
        const size_t e = sHeader.find(';', v);
        return Trim(sHeader.substr(v, e == std::string::npos ? std::string::npos : e - v));
    }
    return std::string();
}

const char* StatusText(int iStatus)
{
    switch (iStatus)
    {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    default:
        return "Error";
    }
}

bool SendAll(int iSocket, const std::string& sData)
{
    size_t iSent = 0;
    while (iSent < sData.size())
    {
        const ssize_t n = send(iSocket, sData.data() + iSent, sData.size() - iSent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        iSent += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

HttpServer::~HttpServer()
{
    if (m_iListen >= 0)
        close(m_iListen);
}

bool HttpServer::Listen(int iPort)
{
    m_iListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_iListen < 0)
    {
        m_sError = std::strerror(errno);
        return false;
    }
    const int iOne = 1;
    setsockopt(m_iListen, SOL_SOCKET, SO_REUSEADDR, &iOne, sizeof(iOne));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(iPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never another interface
    if (bind(m_iListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_iListen, 16) != 0)
    {
        m_sError = std::strerror(errno);
        return false;
    }
    socklen_t iLength = sizeof(address);
    getsockname(m_iListen, reinterpret_cast<sockaddr*>(&address), &iLength);
    m_iPort = ntohs(address.sin_port);
    return true;
}

void HttpServer::Run()
{
    while (!m_bStop)
    {
        pollfd fd{m_iListen, POLLIN, 0};
        // Wakes every 200 ms to see whether it was asked to stop.
        if (poll(&fd, 1, 200) <= 0)
            continue;
        const int iSocket = accept4(m_iListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (iSocket < 0)
            continue;
        timeval timeout{IO_TIMEOUT_SECONDS, 0};
        setsockopt(iSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        setsockopt(iSocket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        Serve(iSocket);
        close(iSocket);
    }
}

void HttpServer::Serve(int iSocket)
{
    std::string sData;
    char buffer[65536];
    size_t iHeaderEnd = std::string::npos;
    const auto reply = [iSocket](const HttpResponse_s& response)
    {
        std::string sOut = "HTTP/1.1 " + std::to_string(response.m_iStatus) + " " +
                           StatusText(response.m_iStatus) + "\r\nContent-Type: " + response.m_sContentType +
                           "\r\nContent-Length: " + std::to_string(response.m_sBody.size()) +
                           "\r\nConnection: close\r\n\r\n" + response.m_sBody;
        SendAll(iSocket, sOut);
    };
    const auto fail = [&reply](int iStatus)
    {
        HttpResponse_s response;
        response.m_iStatus = iStatus;
        response.m_sBody = StatusText(iStatus);
        reply(response);
    };
    while (iHeaderEnd == std::string::npos)
    {
        const ssize_t n = recv(iSocket, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return;
        sData.append(buffer, static_cast<size_t>(n));
        iHeaderEnd = sData.find("\r\n\r\n");
        if (iHeaderEnd == std::string::npos && sData.size() > MAX_HEADER_BYTES)
            return fail(413);
    }

    HttpRequest_s request;
    const std::string sHead = sData.substr(0, iHeaderEnd);
    size_t iLineEnd = sHead.find("\r\n");
    const std::string sRequestLine = sHead.substr(0, iLineEnd);
    const size_t a = sRequestLine.find(' '), b = sRequestLine.rfind(' ');
    if (a == std::string::npos || b == a)
        return fail(400);
    request.m_sMethod = sRequestLine.substr(0, a);
    const std::string sTarget = sRequestLine.substr(a + 1, b - a - 1);
    const size_t q = sTarget.find('?');
    request.m_sPath = sTarget.substr(0, q);
    if (q != std::string::npos)
    {
        request.m_sQuery = sTarget.substr(q + 1);
        request.m_QueryFields = ParseUrlEncoded(request.m_sQuery);
    }
    while (iLineEnd != std::string::npos && iLineEnd < sHead.size())
    {
        const size_t iNext = sHead.find("\r\n", iLineEnd + 2);
        const std::string sLine =
            sHead.substr(iLineEnd + 2, iNext == std::string::npos ? std::string::npos : iNext - iLineEnd - 2);
        const size_t c = sLine.find(':');
        if (c != std::string::npos)
            request.m_Headers[Lower(Trim(sLine.substr(0, c)))] = Trim(sLine.substr(c + 1));
        iLineEnd = iNext;
    }

    size_t iLength = 0;
    if (auto it = request.m_Headers.find("content-length"); it != request.m_Headers.end())
    {
        char* pEnd = nullptr;
        const unsigned long long iValue = std::strtoull(it->second.c_str(), &pEnd, 10);
        if (it->second.empty() || *pEnd != '\0')
            return fail(400);
        if (iValue > MAX_REQUEST_BYTES)
            return fail(413);
        iLength = static_cast<size_t>(iValue);
    }
    else if (request.m_Headers.count("transfer-encoding"))
        return fail(400); // libcurl sends a length with every form; chunked bodies are not taken
    request.m_sBody = sData.substr(iHeaderEnd + 4);
    // libcurl asks before sending a larger body; answering at once saves it a second's wait.
    if (Lower(request.m_Headers["expect"]) == "100-continue" && request.m_sBody.size() < iLength)
        SendAll(iSocket, "HTTP/1.1 100 Continue\r\n\r\n");
    while (request.m_sBody.size() < iLength)
    {
        const ssize_t n = recv(iSocket, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return;
        request.m_sBody.append(buffer, static_cast<size_t>(n));
    }
    request.m_sBody.resize(iLength);

    const std::string sType = request.m_Headers["content-type"];
    if (Lower(sType).rfind("multipart/form-data", 0) == 0)
    {
        if (!ParseMultipart(request.m_sBody, HeaderParameter(sType, "boundary"), request.m_Form))
            return fail(400);
    }
    else if (Lower(sType).rfind("application/x-www-form-urlencoded", 0) == 0)
    {
        for (auto& [sName, sValue] : ParseUrlEncoded(request.m_sBody))
            request.m_Form[sName].m_sContent = sValue;
    }

    HttpResponse_s response;
    m_fnHandler(request, response);
    reply(response);
}

bool HttpServer::ParseMultipart(const std::string& sBody, const std::string& sBoundary,
                                std::map<std::string, FormPart_s>& form)
{
    if (sBoundary.empty())
        return false;
    const std::string sDelimiter = "--" + sBoundary;
    size_t iPos = sBody.find(sDelimiter);
    if (iPos == std::string::npos)
        return false;
    for (;;)
    {
        iPos += sDelimiter.size();
        if (sBody.compare(iPos, 2, "--") == 0)
            return true; // the closing delimiter
        if (sBody.compare(iPos, 2, "\r\n") != 0)
            return false;
        iPos += 2;
        const size_t iHeadEnd = sBody.find("\r\n\r\n", iPos);
        if (iHeadEnd == std::string::npos)
            return false;
        const size_t iNext = sBody.find("\r\n" + sDelimiter, iHeadEnd + 4);
        if (iNext == std::string::npos)
            return false;
        FormPart_s part;
        std::string sName;
        bool bNamed = false;
        size_t iLine = iPos;
        while (iLine < iHeadEnd)
        {
            size_t iEnd = sBody.find("\r\n", iLine);
            if (iEnd == std::string::npos || iEnd > iHeadEnd)
                iEnd = iHeadEnd;
            const std::string sLine = sBody.substr(iLine, iEnd - iLine);
            const size_t c = sLine.find(':');
            if (c != std::string::npos)
            {
                const std::string sHeader = Lower(Trim(sLine.substr(0, c)));
                const std::string sValue = Trim(sLine.substr(c + 1));
                if (sHeader == "content-disposition")
                {
                    sName = HeaderParameter(sValue, "name");
                    part.m_sFileName = HeaderParameter(sValue, "filename");
                    bNamed = true;
                }
                else if (sHeader == "content-type")
                    part.m_sContentType = sValue;
            }
            iLine = iEnd + 2;
        }
        if (!bNamed)
            return false;
        part.m_sContent = sBody.substr(iHeadEnd + 4, iNext - iHeadEnd - 4);
        form.emplace(sName, std::move(part));
        iPos = iNext + 2;
    }
}

std::map<std::string, std::string> HttpServer::ParseUrlEncoded(const std::string& sText)
{
    std::map<std::string, std::string> fields;
    size_t iPos = 0;
    while (iPos <= sText.size())
    {
        size_t iEnd = sText.find('&', iPos);
        if (iEnd == std::string::npos)
            iEnd = sText.size();
        const std::string sPair = sText.substr(iPos, iEnd - iPos);
        if (!sPair.empty())
        {
            const size_t e = sPair.find('=');
            fields.emplace(UrlDecode(sPair.substr(0, e)),
                           e == std::string::npos ? std::string() : UrlDecode(sPair.substr(e + 1)));
        }
        iPos = iEnd + 1;
    }
    return fields;
}

std::string HttpServer::UrlDecode(const std::string& sText)
{
    std::string sOut;
    for (size_t i = 0; i < sText.size(); ++i)
    {
        if (sText[i] == '+')
            sOut.push_back(' ');
        else if (sText[i] == '%' && i + 2 < sText.size() &&
                 std::isxdigit(static_cast<unsigned char>(sText[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(sText[i + 2])))
        {
            sOut.push_back(static_cast<char>(std::stoi(sText.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        }
        else
            sOut.push_back(sText[i]);
    }
    return sOut;
}
} // namespace ProfileService
