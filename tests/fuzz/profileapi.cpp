// The profile service's request handling (ProfileApi::Handle) on any request a client may send,
// against a store holding one profile with a live session. The input is the request's fields
// separated by the byte 0x1E: method, path, query, then form parts, each "name", 0x1F, "file name",
// 0x1F, "content" (or "name", 0x1F, "content" for a text part). In every text "$SESSION" and
// "$USER" stand for the profile's session and user ids and "$TICKET" for a ticket the lobby
// service vouches for, of the profile's account; "$OTHER" is a ticket of an account with no
// profile. Every input starts from the same store.
// Promised: an answer of the service's own kinds (a JSON object with a numeric "error" and a text
// "errormessage", an XML "loginResponse" with an integer "error", an HTML page, or 404); a refused
// request (any error but 0) stores no score and no upload, and makes no profile.

#include "FuzzSupport.h"

#include "ProfileApi.h"
#include "ProfileStore.h"
#include "online/JsonValue.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace ProfileService;

namespace
{
constexpr const char* TARGET = "profileapi";
constexpr const char* ACCOUNT = "4711";       // has a profile
constexpr const char* OTHER_ACCOUNT = "4712"; // has none

struct Template_s
{
    std::filesystem::path m_Folder;
    std::string m_sSession;
    std::string m_sUser;
};

// The store every input starts from, made once per process (a profile costs a password hash).
const Template_s& GetTemplate()
{
    static const Template_s made = []
    {
        Template_s t;
        t.m_Folder =
            std::filesystem::temp_directory_path() / ("torvane_fuzz_profileapi_" + std::to_string(getpid()));
        std::filesystem::create_directories(t.m_Folder);
        ProfileStore store;
        if (!store.Open((t.m_Folder / "template.sqlite").string()))
            FuzzSupport::Fail(TARGET, "the template store cannot be made");
        const auto user = store.CreateUser(ACCOUNT, "Ritter", "ritter@example.org", "burgfried");
        if (!user)
            FuzzSupport::Fail(TARGET, "the template profile cannot be made");
        t.m_sUser = user->m_sUserGuid;
        t.m_sSession = store.OpenSession(t.m_sUser);
        std::atexit(
            []
            {
                std::error_code error;
                std::filesystem::remove_all(GetTemplate().m_Folder, error);
            });
        return t;
    }();
    return made;
}

std::string Substitute(std::string s, const Template_s& t)
{
    const std::pair<const char*, std::string> PLACES[] = {
        {"$SESSION", t.m_sSession}, {"$USER", t.m_sUser}, {"$TICKET", "c0ffee"}, {"$OTHER", "beef"}};
    for (const auto& [szName, sValue] : PLACES)
        for (size_t i = s.find(szName); i != std::string::npos; i = s.find(szName, i + sValue.size()))
            s.replace(i, std::strlen(szName), sValue);
    return s;
}

std::vector<std::string> Split(const std::string& s, char cSeparator)
{
    std::vector<std::string> parts(1);
    for (const char c : s)
        if (c == cSeparator)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    return parts;
}

HttpRequest_s Decode(const std::string& sInput, const Template_s& t)
{
    const std::vector<std::string> fields = Split(Substitute(sInput, t), '\x1E');
    HttpRequest_s request;
    request.m_sMethod = fields[0];
    request.m_sPath = fields.size() > 1 ? fields[1] : "";
    request.m_sQuery = fields.size() > 2 ? fields[2] : "";
    for (const std::string& sPair : Split(request.m_sQuery, '&'))
    {
        const size_t i = sPair.find('=');
        request.m_QueryFields.emplace(sPair.substr(0, i), i == std::string::npos ? "" : sPair.substr(i + 1));
    }
    for (size_t i = 3; i < fields.size(); ++i)
    {
        const std::vector<std::string> part = Split(fields[i], '\x1F');
        FormPart_s& form = request.m_Form[part[0]];
        if (part.size() >= 3)
        {
            form.m_sFileName = part[1];
            form.m_sContent = part[2];
        }
        else if (part.size() == 2)
            form.m_sContent = part[1];
    }
    return request;
}

bool StartsWith(const std::string& s, const std::string& sStart)
{
    return s.compare(0, sStart.size(), sStart) == 0;
}

// The reply's error code, after checking that the reply is one of the service's kinds.
int CheckReply(const HttpResponse_s& response)
{
    if (response.m_iStatus == 404)
        return -1;
    FUZZ_CHECK(TARGET, response.m_iStatus == 200);
    if (StartsWith(response.m_sContentType, "application/json"))
    {
        const auto pReply = TorvaneBase::ParseJson(response.m_sBody);
        FUZZ_CHECK(TARGET, pReply && pReply->GetType() == TorvaneBase::JSON_OBJECT);
        const TorvaneBase::JsonValue* pError = pReply->Find(u"error", TorvaneBase::JSON_NUMBER);
        FUZZ_CHECK(TARGET, pError && pReply->Find(u"errormessage", TorvaneBase::JSON_STRING));
        return static_cast<int>(pError->GetNumber());
    }
    if (StartsWith(response.m_sContentType, "text/xml"))
    {
        const std::string sHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><loginResponse><error>";
        FUZZ_CHECK(TARGET, StartsWith(response.m_sBody, sHead));
        return std::atoi(response.m_sBody.c_str() + sHead.size());
    }
    FUZZ_CHECK(TARGET, StartsWith(response.m_sContentType, "text/html"));
    FUZZ_CHECK(TARGET, StartsWith(response.m_sBody, "<!DOCTYPE html>"));
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::QuietLog();
    const Template_s& t = GetTemplate();
    const std::filesystem::path work = t.m_Folder / "work.sqlite";
    std::filesystem::copy_file(t.m_Folder / "template.sqlite", work,
                               std::filesystem::copy_options::overwrite_existing);
    ProfileStore store;
    FUZZ_CHECK(TARGET, store.Open(work.string()));
    const ProfileApi::TicketCheck fnCheck = [](const std::string& sHex)
    { return sHex == "c0ffee" ? ACCOUNT : sHex == "beef" ? OTHER_ACCOUNT : ""; };
    ProfileApi api(store, fnCheck);

    const HttpRequest_s request = Decode(std::string(reinterpret_cast<const char*>(pData), iSize), t);
    HttpResponse_s response;
    api.Handle(request, response);
    const int iError = CheckReply(response);
    if (iError != 0)
    {
        FUZZ_CHECK(TARGET, store.GetScores().empty() && store.GetUploads().empty());
        FUZZ_CHECK(TARGET, !store.FindUserBySteamID(OTHER_ACCOUNT));
    }
    return 0;
}
