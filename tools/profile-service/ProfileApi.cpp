/*
 * Answers the profile service's requests: the game's JSON calls, its map and screenshot uploads,
 * and a few HTML pages. Handle picks a handler by method and path; the handler checks its input,
 * works on the store and writes the reply body. Handlers run concurrently, so each holds
 * m_StoreMutex from its first look at the store to its last. Tickets are checked before that lock
 * is taken, so that a slow check holds up no other request's store work. Failures are reported by
 * an error number in the body while the HTTP status stays 200; only an unknown route changes it,
 * to 404.
 */
#include "ProfileApi.h"

#include "online/JsonValue.h"

#include <algorithm>
#include <cstdint>
#include <memory>

using TorvaneBase::EncodeUTF8;
using TorvaneBase::JsonObject;
using TorvaneBase::JsonValue;
using TorvaneBase::ToJsonString;

namespace ProfileService
{
namespace
{
// These limits count bytes, not letters: a name of two-byte UTF-8 letters reaches 32 after 16 of
// them.
constexpr size_t MIN_NAME = 3, MAX_NAME = 32;
constexpr size_t MIN_PASSWORD = 6, MAX_PASSWORD = 256;
constexpr size_t MAX_EMAIL = 254;

// Collects the members of one JSON answer; the setters return the object so that calls can be
// chained up to Send.
class Reply
{
public:
    Reply& Set(const char* szKey, const std::string& sValue)
    {
        m_Members[ToJsonString(szKey)] = std::make_unique<JsonValue>(ToJsonString(sValue));
        return *this;
    }
    Reply& SetBool(const char* szKey, bool bValue)
    {
        m_Members[ToJsonString(szKey)] = std::make_unique<JsonValue>(bValue);
        return *this;
    }
    // Ends the reply: the members are moved out, so one Reply is sent once. An error of 0 means
    // success.
    void Send(HttpResponse_s& response, int iError, const std::string& sMessage)
    {
        m_Members[u"error"] = std::make_unique<JsonValue>(static_cast<double>(iError));
        m_Members[u"errormessage"] = std::make_unique<JsonValue>(ToJsonString(sMessage));
        const JsonValue root(std::move(m_Members));
        response.m_sContentType = "application/json; charset=utf-8";
        response.m_sBody = TorvaneBase::StringifyJsonUTF8(&root);
    }

private:
    JsonObject m_Members;
};

// A missing member and one that is not a string both come back empty; where the difference from an
// empty string matters, callers ask HasMember first.
std::string Member(const JsonValue& data, const char* szKey)
{
    const JsonValue* p = data.Find(ToJsonString(szKey), TorvaneBase::JSON_STRING);
    return p ? EncodeUTF8(p->GetString()) : std::string();
}

bool HasMember(const JsonValue& data, const char* szKey)
{
    return data.Find(ToJsonString(szKey), TorvaneBase::JSON_STRING) != nullptr;
}

// Spaces are allowed inside and around a name, but a name of spaces alone is refused by the last
// test.
bool IsNameValid(const std::string& sName)
{
    if (sName.size() < MIN_NAME || sName.size() > MAX_NAME)
        return false;
    // The cast matters where char is signed: bytes of UTF-8 letters, such as 0xC3, would be
    // negative there and fail as control characters.
    for (const char c : sName)
        if (static_cast<unsigned char>(c) < 32 || c == '<' || c == '>' || c == '&')
            return false;
    return sName.find_first_not_of(' ') != std::string::npos;
}

bool IsEmailWellFormed(const std::string& sEmail)
{
    const size_t at = sEmail.find('@');
    // The test for a missing "@" has to precede the second search, which starts at the position
    // after it.
    if (sEmail.size() > MAX_EMAIL || at == 0 || at == std::string::npos ||
        sEmail.find('@', at + 1) != std::string::npos)
        return false;
    const size_t dot = sEmail.find('.', at);
    if (dot == std::string::npos || dot == at + 1 || dot + 1 == sEmail.size())
        return false;
    for (const char c : sEmail)
        if (static_cast<unsigned char>(c) <= 32 || c == '<' || c == '>')
            return false;
    return true;
}

// Makes text fit to stand between tags or inside double quotes. Single quotes pass unchanged, so
// the result does not belong in a single-quoted attribute.
std::string HtmlEscape(const std::string& s)
{
    std::string out;
    for (const char c : s)
    {
        switch (c)
        {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Callers pass plain text as feedback; it is escaped here, and escaping it beforehand would show
// the entities to the player.
std::string XmlReply(int iError, const std::string& sFeedback)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><loginResponse><error>" + std::to_string(iError) +
           "</error><feedback>" + HtmlEscape(sFeedback) + "</feedback></loginResponse>";
}

bool EndsWith(const std::string& s, const std::string& sEnd)
{
    // The size test comes first because the subtraction would wrap round for a text shorter than
    // the ending.
    return s.size() >= sEnd.size() && s.compare(s.size() - sEnd.size(), sEnd.size(), sEnd) == 0;
}
} // namespace

// Returns the ticket's user, or empty when it is refused. At most MAX_TICKET_CHECKS checks run at
// once and further callers sleep until one ends, so this must not be called with m_StoreMutex
// held.
std::string ProfileApi::UserOfTicket(const std::string& sHex)
{
    // Without a check function no ticket can be confirmed, so each one is refused.
    if (sHex.empty() || !m_fnCheckTicket)
        return std::string();
    {
        std::unique_lock<std::mutex> lock(m_CheckMutex);
        m_CheckFreed.wait(lock, [this] { return m_iChecks < MAX_TICKET_CHECKS; });
        ++m_iChecks;
    }
    // Runs with m_CheckMutex released; the raised count alone holds the place, and other checks
    // can go on beside it.
    const std::string sUser = m_fnCheckTicket(sHex);
    {
        const std::lock_guard<std::mutex> lock(m_CheckMutex);
        --m_iChecks;
    }
    // One place was freed, so waking one waiter is enough.
    m_CheckFreed.notify_one();
    return sUser;
}

// The caller keeps m_StoreMutex from this test until its write, or another request could take the
// room in between.
bool ProfileApi::StoreHasRoom(size_t iBytes)
{
    const uint64_t iUsed = m_Store.GetStoreBytes();
    // Testing the used bytes first keeps the subtraction from wrapping, and comparing with the
    // remainder avoids a sum that could overflow. With a budget of 100 and 90 used, 10 bytes fit
    // and 11 do not; once the budget is exceeded, nothing fits.
    return iUsed <= m_iStoreBudget && iBytes <= m_iStoreBudget - iUsed;
}

// The first matching route wins. The method counts as much as the path: a GET on the API address
// ends in the 404.
void ProfileApi::Handle(const HttpRequest_s& request, HttpResponse_s& response)
{
    const std::string& sPath = request.m_sPath;
    if (request.m_sMethod == "POST" && (sPath == "/tr3/api/" || sPath == "/tr3/api"))
    {
        // The game's default upload addresses end "?lang=<code>savemap.php".
        const auto it = request.m_QueryFields.find("lang");
        const std::string sLang = it == request.m_QueryFields.end() ? std::string() : it->second;
        // The query "lang=ensavemap.php" arrives as the field value "ensavemap.php", so the ending
        // tells an upload from an API call, which has neither ending.
        if (EndsWith(sLang, "savemap.php"))
            return HandleUpload(request, response, "map");
        if (EndsWith(sLang, "savecastleshot.php"))
            return HandleUpload(request, response, "shot");
        return HandleApi(request, response);
    }
    // Only the end of the path is compared, so an upload address may have any folder in front of
    // the script's name.
    if (request.m_sMethod == "POST" && EndsWith(sPath, "/savemap.php"))
        return HandleUpload(request, response, "map");
    if (request.m_sMethod == "POST" && EndsWith(sPath, "/savecastleshot.php"))
        return HandleUpload(request, response, "shot");
    if (request.m_sMethod == "GET" && sPath == "/tr3/profile.php")
        return HandleProfilePage(request, response);
    if (request.m_sMethod == "GET" && (sPath == "/scoretable.php" || sPath == "/maps.php"))
        return HandleList(sPath == "/scoretable.php", response);
    response.m_iStatus = 404;
    response.m_sBody = "Not Found";
}

// Runs the method named in the form part "interface" on the JSON object in the part "data".
// Errors: 1 for a malformed or unknown request, 2 for a refused ticket, 3 for an account without a
// profile, 4 for sign-up values not accepted, 5 for an unknown session, 6 for a failed write and 7
// for a full store. HandleUpload uses 1, 5, 6 and 7 in the same sense.
void ProfileApi::HandleApi(const HttpRequest_s& request, HttpResponse_s& response)
{
    Reply reply;
    const auto itMethod = request.m_Form.find("interface");
    const auto itData = request.m_Form.find("data");
    if (itMethod == request.m_Form.end() || itData == request.m_Form.end())
        return reply.Send(response, 1, "The request lacks its interface or data.");
    const auto pData = TorvaneBase::ParseJson(itData->second.m_sContent);
    if (!pData || pData->GetType() != TorvaneBase::JSON_OBJECT)
        return reply.Send(response, 1, "The request data is not a JSON object.");
    // Refers into pData, which therefore has to live until the handler returns.
    const JsonValue& data = *pData;
    const std::string& sMethod = itMethod->second.m_sContent;

    if (sMethod == "ITRProfile_tr3CheckUsername")
    {
        if (!HasMember(data, "username"))
            return reply.Send(response, 1, "No user name given.");
        const std::lock_guard<std::mutex> lock(m_StoreMutex);
        const std::string sName = Member(data, "username");
        const bool bValid = IsNameValid(sName);
        // An invalid name is reported as unavailable without asking the store. The answer reserves
        // nothing: the sign-up tests the name again.
        return reply.SetBool("valid", bValid)
            .SetBool("available", bValid && !m_Store.IsUsernameTaken(sName))
            .Send(response, 0, "");
    }
    if (sMethod == "ITRProfile_tr3CheckEmail")
    {
        if (!HasMember(data, "email"))
            return reply.Send(response, 1, "No e-mail address given.");
        // "found": the address was found fit for a new profile (well formed, not yet used).
        const std::lock_guard<std::mutex> lock(m_StoreMutex);
        const std::string sEmail = Member(data, "email");
        return reply.SetBool("found", IsEmailWellFormed(sEmail) && !m_Store.IsEmailTaken(sEmail))
            .Send(response, 0, "");
    }
    if (sMethod == "ITRProfile_tr3CreateUser")
    {
        // The first missing member is named in the reply, in this order; an empty string counts as
        // present and is judged by the later checks.
        for (const char* szKey : {"email", "password", "steamid", "username", "ticket"})
            if (!HasMember(data, szKey))
                return reply.Send(response, 1, std::string("The sign-up lacks ") + szKey + ".");
        const std::string sSteamID = UserOfTicket(Member(data, "ticket"));
        // The ID the client states is only compared; the one stored is the ID the ticket check
        // returned.
        if (sSteamID.empty() || sSteamID != Member(data, "steamid"))
            return reply.Send(response, 2, "The authentication ticket was refused.");
        // One lock covers the tests and the creation. If it were released between them, two
        // sign-ups could both find the same name or address free.
        const std::lock_guard<std::mutex> lock(m_StoreMutex);
        const std::string sName = Member(data, "username"), sEmail = Member(data, "email");
        const std::string sPassword = Member(data, "password");
        if (!IsNameValid(sName) || m_Store.IsUsernameTaken(sName))
            return reply.Send(response, 4, "The user name is not valid or not available.");
        if (!IsEmailWellFormed(sEmail) || m_Store.IsEmailTaken(sEmail))
            return reply.Send(response, 4, "The e-mail address is not valid or already used.");
        if (sPassword.size() < MIN_PASSWORD || sPassword.size() > MAX_PASSWORD)
            return reply.Send(response, 4, "The password must have 6 to 256 characters.");
        if (m_Store.FindUserBySteamID(sSteamID))
            return reply.Send(response, 4, "This account has a profile already.");
        if (!StoreHasRoom(sSteamID.size() + sName.size() + sEmail.size()))
            return reply.Send(response, 7, "The service's store is full.");
        const auto user = m_Store.CreateUser(sSteamID, sName, sEmail, sPassword);
        // A new profile is logged in at once. The session stays empty if either step failed, so
        // the single test below also ensures that user holds a value when its GUID is read.
        const std::string sSession = user ? m_Store.OpenSession(user->m_sUserGuid) : std::string();
        if (sSession.empty())
            return reply.Send(response, 6, "The profile could not be stored.");
        return reply.Set("sessionguid", sSession).Set("userguid", user->m_sUserGuid).Send(response, 0, "");
    }
    if (sMethod == "ITRProfile_tr3LoginByTicket")
    {
        // A missing ticket reads as empty and is refused with error 2, like one that fails the
        // check.
        const std::string sSteamID = UserOfTicket(Member(data, "ticket"));
        if (sSteamID.empty())
            return reply.Send(response, 2, "The authentication ticket was refused.");
        const std::lock_guard<std::mutex> lock(m_StoreMutex);
        const auto user = m_Store.FindUserBySteamID(sSteamID);
        if (!user)
            return reply.Send(response, 3, "No profile belongs to this account.");
        const std::string sSession = m_Store.OpenSession(user->m_sUserGuid);
        if (sSession.empty())
            return reply.Send(response, 6, "The session could not be stored.");
        return reply.Set("sessionguid", sSession).Set("userguid", user->m_sUserGuid).Send(response, 0, "");
    }
    if (sMethod == "ITRProfile_tr3Logout")
    {
        const std::lock_guard<std::mutex> lock(m_StoreMutex);
        const auto sUser = m_Store.FindSessionUser(Member(data, "sessionguid"));
        // The order matters: the session is closed only after its user is found to match, so a
        // wrong userguid leaves it open.
        if (!sUser || *sUser != Member(data, "userguid") ||
            !m_Store.CloseSession(Member(data, "sessionguid")))
            return reply.Send(response, 5, "Unknown session.");
        return reply.Send(response, 0, "");
    }
    if (sMethod == "ITRProfile_tr3UploadSinglePlayerScore")
    {
        const JsonValue* pScore = data.Find(u"score", TorvaneBase::JSON_OBJECT);
        // The total sits inside the score object, the other members beside it. The scorecard is
        // not demanded: without one, an empty text is stored.
        if (!pScore || !HasMember(*pScore, "total") || !HasMember(data, "mapname") ||
            !HasMember(data, "crc") || !HasMember(data, "version") || !HasMember(data, "userguid"))
            return reply.Send(response, 1, "The score lacks a member.");
        const std::string sSteamID = UserOfTicket(Member(data, "ticket"));
        if (sSteamID.empty())
            return reply.Send(response, 2, "The authentication ticket was refused.");
        const std::lock_guard<std::mutex> lock(m_StoreMutex);
        const auto user = m_Store.FindUserBySteamID(sSteamID);
        if (!user)
            return reply.Send(response, 3, "No profile belongs to this account.");
        // The ticket of one player does not post for another's profile.
        if (user->m_sUserGuid != Member(data, "userguid"))
            return reply.Send(response, 2, "The authentication ticket was refused.");
        // The values go in by position and are all strings, so two swapped ones would still
        // compile. The total is kept as the text the client sent.
        Score_s score{user->m_sUserGuid,   Member(data, "mapname"), Member(*pScore, "total"),
                      Member(data, "crc"), Member(data, "version"), Member(data, "scorecard")};
        if (!StoreHasRoom(score.m_sMapName.size() + score.m_sTotal.size() + score.m_sCRC.size() +
                          score.m_sVersion.size() + score.m_sScorecard.size()))
            return reply.Send(response, 7, "The service's store is full.");
        if (!m_Store.AddScore(score))
            return reply.Send(response, 6, "The score could not be stored.");
        return reply.Send(response, 0, "");
    }
    return reply.Send(response, 1, "Unknown interface.");
}

// szKind serves twice: it names the form part that holds the file, and it is stored as the kind of
// the upload. Every outcome is an XML reply.
void ProfileApi::HandleUpload(const HttpRequest_s& request, HttpResponse_s& response, const char* szKind)
{
    response.m_sContentType = "text/xml; charset=utf-8";
    // A field that was not sent reads as empty, so missing names or a missing description do not
    // stop an upload.
    const auto text = [&request](const char* szName)
    {
        const auto it = request.m_Form.find(szName);
        return it == request.m_Form.end() ? std::string() : it->second.m_sContent;
    };
    const auto itFile = request.m_Form.find(szKind);
    // A file part is told from a plain text field by its file name; a text field called "map" is
    // refused.
    if (itFile == request.m_Form.end() || itFile->second.m_sFileName.empty())
    {
        response.m_sBody = XmlReply(1, "The upload lacks its file.");
        return;
    }
    // Held until the upload is stored, so that the usage read below still holds then; otherwise
    // two uploads could both take a player's last place.
    const std::lock_guard<std::mutex> lock(m_StoreMutex);
    const auto sUser = m_Store.FindSessionUser(text("sessionid"));
    if (!sUser)
    {
        response.m_sBody = XmlReply(5, "Please log in to upload.");
        return;
    }
    const ProfileStore::UploadUsage_s usage = m_Store.GetUploadUsage(*sUser);
    // The usage is capped at the limit before subtracting, so a player already past it has 0 bytes
    // left instead of a wrapped, huge number. With a limit of 100 and 90 used, a file of 10 passes
    // and one of 11 does not.
    if (usage.m_iFiles >= MAX_UPLOADS_PER_USER ||
        itFile->second.m_sContent.size() >
            MAX_UPLOAD_BYTES_PER_USER - std::min(usage.m_iBytes, MAX_UPLOAD_BYTES_PER_USER))
    {
        // The shift by 20 turns bytes into MiB: 1048576 gives 1.
        response.m_sBody =
            XmlReply(7, "Your uploads are at their limit: " + std::to_string(MAX_UPLOADS_PER_USER) +
                            " files and " + std::to_string(MAX_UPLOAD_BYTES_PER_USER >> 20) + " MiB in all.");
        return;
    }
    if (!StoreHasRoom(itFile->second.m_sContent.size()))
    {
        response.m_sBody = XmlReply(7, "The service's store is full.");
        return;
    }
    // Filled by position, like the score. Both the form's "filename" field and the file name
    // declared by the part itself are kept.
    Upload_s upload{szKind,
                    *sUser,
                    text("filename"),
                    text("shortname"),
                    text("longname"),
                    text("description"),
                    itFile->second.m_sFileName,
                    itFile->second.m_sContent};
    if (!m_Store.AddUpload(upload))
    {
        response.m_sBody = XmlReply(6, "The upload could not be stored.");
        return;
    }
    response.m_sBody = XmlReply(0, std::string(szKind) == "map" ? "Map stored." : "Screenshot stored.");
}

// Shows the player's name when the query's session "s" belongs to the user "u". Anything else gets
// the same page with a request to log in, still with status 200.
void ProfileApi::HandleProfilePage(const HttpRequest_s& request, HttpResponse_s& response)
{
    const auto field = [&request](const char* szName)
    {
        const auto it = request.m_QueryFields.find(szName);
        return it == request.m_QueryFields.end() ? std::string() : it->second;
    };
    const std::lock_guard<std::mutex> lock(m_StoreMutex);
    const auto sUser = m_Store.FindSessionUser(field("s"));
    // The GUID is looked up only when session and query agree; a session whose user the store does
    // not find also leaves this empty.
    const auto user = sUser && *sUser == field("u") ? m_Store.FindUserByGuid(*sUser) : std::nullopt;
    response.m_sContentType = "text/html; charset=utf-8";
    // The banner's colour and place are fixed: the in-game view's test looks for them.
    std::string sBody =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Profile</title><style>"
        "html,body{margin:0;padding:0;background:#102040;color:#ffffff;font-family:sans-serif}"
        "#banner{position:absolute;left:0;top:0;width:200px;height:100px;background:"
        "rgb(200,30,40)}#name{position:absolute;left:0;top:120px}</style></head><body>";
    if (user)
        sBody += "<div id=\"banner\"></div><div id=\"name\">" + HtmlEscape(user->m_sUsername) + "</div>";
    else
        sBody += "<div id=\"name\">Please log in.</div>";
    response.m_sBody = sBody + "</body></html>";
}

// Lists scores or map names for anyone, with no session asked for. The texts come from players'
// requests, so each is escaped before it enters the page.
void ProfileApi::HandleList(bool bScores, HttpResponse_s& response)
{
    response.m_sContentType = "text/html; charset=utf-8";
    std::string sBody = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><ul>";
    const std::lock_guard<std::mutex> lock(m_StoreMutex);
    if (bScores)
        for (const Score_s& score : m_Store.GetScores())
            sBody += "<li>" + HtmlEscape(score.m_sMapName) + ": " + HtmlEscape(score.m_sTotal) + "</li>";
    else
        for (const std::string& sName : m_Store.GetMapNames())
            sBody += "<li>" + HtmlEscape(sName) + "</li>";
    response.m_sBody = sBody + "</ul></body></html>";
}
} // namespace ProfileService
