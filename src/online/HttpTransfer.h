#pragma once
// One HTTP POST of a multipart form to the profile service, run to its end on the calling
// thread (the main thread for the blocking requests, the online worker for the others).
//
// Every transfer is bounded: a connect time-out, a total time-out and a low-speed limit (a
// transfer slower than LOW_SPEED_BYTES per second for the low-speed time is abandoned), so a
// service that accepts and never answers cannot hold a thread for longer than the total
// time-out. The form's content (passwords, tickets, session ids) is never logged here; libcurl's
// own verbose output stays off. Peer and host verification keep libcurl's defaults (on).

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace TorvaneBase
{
struct HttpFormPart_s
{
    std::string m_sName;
    std::string m_sContent;     // text, or the path of the file for a file part
    std::string m_sContentType; // empty: none of its own
    bool m_bFile = false;
};

struct HttpLimits_s
{
    // A loopback or LAN service connects at once; a distant one within a few seconds.
    long m_iConnectTimeoutMs = 10000;
    // Uploads of a map file stay within a minute on a slow line; requests take far less.
    long m_iTotalTimeoutMs = 60000;
    // Below 1 byte per second for 15 seconds the peer has stopped sending.
    long m_iLowSpeedBytes = 1;
    long m_iLowSpeedSeconds = 15;
    // The longest reply kept: every reply of the service is a few hundred bytes of JSON or XML.
    size_t m_iMaxReplyBytes = 1024 * 1024;
};

struct HttpResult_s
{
    bool m_bPerformed = false; // the transfer ran to its end and the service answered 2xx
    long m_iStatus = 0;        // the HTTP status, 0 when no answer came
    std::string m_sReply;
    std::string m_sError; // why the transfer failed, for the log (no request content)
};

// Upload progress: total and sent bytes; returning false aborts the transfer.
using HttpProgressFunc = std::function<bool(double fUploadTotal, double fUploaded)>;

// False, with the reason, when libcurl gives no handle (m_sError "no handle").
HttpResult_s HttpPostForm(const std::string& sURL, const std::vector<HttpFormPart_s>& parts,
                          const HttpLimits_s& limits, const HttpProgressFunc& fnProgress = {});

// Whether a URL may carry credentials: https, or plain http to a loopback host (127.0.0.0/8,
// "localhost", [::1]).
bool IsSecureOrLoopbackURL(const std::string& sURL);
} // namespace TorvaneBase
