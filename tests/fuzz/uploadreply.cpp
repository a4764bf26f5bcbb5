// The upload replies' XML reader (OnlineProfile::HandleUploadReply) on any bytes a service may
// answer a map or screenshot upload with. Promised: the reply is told in exactly one log line, and
// it is the success message exactly when the reply is a "loginResponse" whose "error" is an
// integer equal to 0 (judged here apart, with TinyXML as the service writes it).

#include "FuzzSupport.h"

#include "online/OnlineProfile.h"
#include "vision/VisError.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdlib>

namespace
{
constexpr const char* TARGET = "uploadreply";

bool SaysZero(const std::string& sReply)
{
    tinyxml2::XMLDocument doc;
    if (doc.Parse(sReply.data(), sReply.size()) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("loginResponse");
    const tinyxml2::XMLElement* pError = pRoot ? pRoot->FirstChildElement("error") : nullptr;
    const char* szText = pError ? pError->GetText() : nullptr;
    if (!szText || !*szText)
        return false;
    char* pEnd = nullptr;
    errno = 0;
    const long iValue = std::strtol(szText, &pEnd, 10);
    return *pEnd == '\0' && errno != ERANGE && iValue == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::QuietLog();
    const std::string sReply(reinterpret_cast<const char*>(pData), iSize);
    VisLogCapture log;
    TorvaneBase::OnlineProfile::HandleUploadReply(sReply, "map upload", "Map uploaded successfully!");
    FUZZ_CHECK(TARGET, log.GetLines().size() == 1);
    const VisLogCapture::Line& line = log.GetLines()[0];
    const bool bSuccess = line.m_eLevel == VLogLevel_e::SystemMessage;
    FUZZ_CHECK(TARGET, bSuccess == SaysZero(sReply));
    FUZZ_CHECK(TARGET, !bSuccess || line.m_sText == "Map uploaded successfully!");
    return 0;
}
