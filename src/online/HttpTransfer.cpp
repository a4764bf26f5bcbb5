/*
 * Posts a multipart form through libcurl and returns the reply, the HTTP status and an error text;
 * it also tells whether a URL is https or stays on this machine. HttpPostForm blocks until the
 * transfer ends, while libcurl calls WriteReply for received data and OnProgress for the upload's
 * state. Either callback can end the transfer early. HttpPostForm does not call the URL check
 * itself.
 */
#include "online/HttpTransfer.h"

#include "online/CurlLibrary.h"

#include <cctype>
#include <memory>

namespace TorvaneBase
{
namespace
{
// Lives on HttpPostForm's stack and points into its result, so it is valid only during that call.
struct ReplyBuffer_s
{
    std::string* m_pReply;
    size_t m_iMaxBytes;
    bool m_bTooLong;
};

// A reply past the bound ends the transfer (libcurl reports a write error): the service's
// replies are small, and nothing from outside may grow the buffer without end.
size_t WriteReply(char* pData, size_t iSize, size_t iCount, void* pUser)
{
    auto* pBuffer = static_cast<ReplyBuffer_s*>(pUser);
    const size_t iBytes = iSize * iCount;
    // The reply starts empty and grows only by what fits, so the subtraction cannot wrap, while a
    // sum of sizes could. With a limit of 100 and 90 bytes held, a block of 20 is refused because
    // 20 > 10.
    if (iBytes > pBuffer->m_iMaxBytes - pBuffer->m_pReply->size())
    {
        pBuffer->m_bTooLong = true;
        return 0;
    }
    pBuffer->m_pReply->append(pData, iBytes);
    return iBytes;
}

int OnProgress(void* pUser, curl_off_t, curl_off_t, curl_off_t iUploadTotal, curl_off_t iUploaded)
{
    const auto* pFunc = static_cast<const HttpProgressFunc*>(pUser);
    // A nonzero return makes libcurl abort, so the caller cancels by returning false.
    return (*pFunc)(static_cast<double>(iUploadTotal), static_cast<double>(iUploaded)) ? 0 : 1;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

HttpResult_s HttpPostForm(const std::string& sURL, const std::vector<HttpFormPart_s>& parts,
                          const HttpLimits_s& limits, const HttpProgressFunc& fnProgress)
{
    HttpResult_s result;
    const CurlApi_s* pApi = AcquireCurl();
    if (!pApi)
    {
        result.m_sError = "no handle";
        return result;
    }
    const CurlApi_s& curl = *pApi;
    std::unique_ptr<CURL, void (*)(CURL*)> pCurl(curl.easy_init(), curl.easy_cleanup);
    if (!pCurl)
    {
        result.m_sError = "no handle";
        return result;
    }
    CURL* pHandle = pCurl.get();
    // Declared after pCurl, so the form is freed before the handle on every return path.
    std::unique_ptr<curl_mime, void (*)(curl_mime*)> pMime(curl.mime_init(pHandle), curl.mime_free);
    for (const HttpFormPart_s& part : parts)
    {
        curl_mimepart* pPart = curl.mime_addpart(pMime.get());
        curl.mime_name(pPart, part.m_sName.c_str());
        if (part.m_bFile)
        {
            // For a file part m_sContent is the path; otherwise it is the data itself, passed with
            // its size so that zero bytes survive.
            if (curl.mime_filedata(pPart, part.m_sContent.c_str()) != CURLE_OK)
            {
                result.m_sError = "the file to send cannot be read";
                return result;
            }
        }
        else
            curl.mime_data(pPart, part.m_sContent.data(), part.m_sContent.size());
        if (!part.m_sContentType.empty())
            curl.mime_type(pPart, part.m_sContentType.c_str());
    }

    // Starts empty because libcurl may fail without writing a text; curl_easy_strerror then
    // supplies the message. Like buffer, it must outlive easy_perform.
    char szError[CURL_ERROR_SIZE] = {};
    curl.easy_setopt(pHandle, CURLOPT_URL, sURL.c_str());
    curl.easy_setopt(pHandle, CURLOPT_MIMEPOST, pMime.get());
    curl.easy_setopt(pHandle, CURLOPT_WRITEFUNCTION, WriteReply);
    ReplyBuffer_s buffer{&result.m_sReply, limits.m_iMaxReplyBytes, false};
    curl.easy_setopt(pHandle, CURLOPT_WRITEDATA, &buffer);
    curl.easy_setopt(pHandle, CURLOPT_ERRORBUFFER, szError);
    curl.easy_setopt(pHandle, CURLOPT_NOSIGNAL, 1L); // time-outs on a worker thread need no SIGALRM
    curl.easy_setopt(pHandle, CURLOPT_CONNECTTIMEOUT_MS, limits.m_iConnectTimeoutMs);
    curl.easy_setopt(pHandle, CURLOPT_TIMEOUT_MS, limits.m_iTotalTimeoutMs);
    // Ends a transfer that stays below this many bytes per second for the time set next, without
    // waiting for the total time-out.
    curl.easy_setopt(pHandle, CURLOPT_LOW_SPEED_LIMIT, limits.m_iLowSpeedBytes);
    curl.easy_setopt(pHandle, CURLOPT_LOW_SPEED_TIME, limits.m_iLowSpeedSeconds);
    // Only the service's own protocols, also after a redirect.
    curl.easy_setopt(pHandle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(pHandle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (fnProgress)
    {
        curl.easy_setopt(pHandle, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl.easy_setopt(pHandle, CURLOPT_XFERINFODATA, &fnProgress);
        // libcurl calls no progress function while NOPROGRESS has its default of 1.
        curl.easy_setopt(pHandle, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl.easy_perform(pHandle);
    curl.easy_getinfo(pHandle, CURLINFO_RESPONSE_CODE, &result.m_iStatus);
    // Tested first, because a reply that is too long also makes easy_perform return a write error,
    // whose text would be less exact. Only a status from 200 to 299 counts as performed; for other
    // statuses the reply text is kept beside the error.
    if (buffer.m_bTooLong)
    {
        result.m_sReply.clear();
        result.m_sError = "the reply is longer than " + std::to_string(limits.m_iMaxReplyBytes) + " bytes";
    }
    else if (code != CURLE_OK)
        result.m_sError = szError[0] ? szError : curl.easy_strerror(code);
    else if (result.m_iStatus < 200 || result.m_iStatus > 299)
        result.m_sError = "the service answered with HTTP status " + std::to_string(result.m_iStatus);
    else
        result.m_bPerformed = true;
    return result;
}

bool IsSecureOrLoopbackURL(const std::string& sURL)
{
    const std::string sLower = Lower(sURL);
    if (sLower.rfind("https://", 0) == 0)
        return true;
    if (sLower.rfind("http://", 0) != 0)
        return false;
    std::string sAuthority = sLower.substr(7, sLower.find_first_of("/?#", 7) - 7);
    // Credentials in the authority ("user@host") would hide the real host: refused.
    if (sAuthority.find('@') != std::string::npos)
        return false;
    // Only a port may follow the bracket, so "[::1]x" is refused.
    if (sAuthority.rfind("[::1]", 0) == 0)
        return sAuthority.size() == 5 || sAuthority[5] == ':';
    const std::string sHost = sAuthority.substr(0, sAuthority.find(':'));
    if (sHost == "localhost")
        return true;
    // 127.0.0.0/8 written as a dotted quad of decimal numbers.
    if (sHost.rfind("127.", 0) != 0)
        return false;
    // An iValue of -1 means no digit yet, which refuses empty parts as in "127..1".
    int iParts = 0, iValue = -1;
    for (size_t i = 0; i <= sHost.size(); ++i)
    {
        if (i == sHost.size() || sHost[i] == '.')
        {
            if (iValue < 0 || iValue > 255)
                return false;
            ++iParts;
            iValue = -1;
        }
        else if (std::isdigit(static_cast<unsigned char>(sHost[i])) && iValue < 1000)
            iValue = (iValue < 0 ? 0 : iValue * 10) + (sHost[i] - '0');
        else
            return false;
    }
    return iParts == 4;
}
} // namespace TorvaneBase
