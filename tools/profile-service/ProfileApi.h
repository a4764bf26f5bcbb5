#pragma once
// What the profile service answers, on top of its store.
//
//   POST <root>tr3/api/?lang=<code>   form "interface" (the method) and "data" (a JSON object);
//       the reply is a JSON object with "error" (0 = success, a number) and "errormessage", and
//       the method's own members. Methods: ITRProfile_tr3CreateUser, ITRProfile_tr3LoginByTicket,
//       ITRProfile_tr3CheckUsername, ITRProfile_tr3CheckEmail, ITRProfile_tr3Logout,
//       ITRProfile_tr3UploadSinglePlayerScore.
//   POST savemap.php / savecastleshot.php   uploads with a file part ("map" or "shot") and text
//       parts; the reply is <loginResponse><error>N</error><feedback>text</feedback></loginResponse>.
//       The game's default addresses put the script name right after "?lang=<code>", so the API
//       address with a "lang" ending in the script name is taken as the upload too.
//   GET tr3/profile.php?u=&s=&res=&lang=   the player's profile page (HTML); scoretable.php and
//       maps.php list scores and maps.
//
// Who asks is judged by what the request carries: an authentication ticket for sign-up, login
// and scores, a live session for logout and uploads. A ticket is worth only what the lobby
// service that issued it says of it (TicketCheck, HubTicketCheck in the program): the user it
// names, whom a sign-up's "steamid" must match; without a check every ticket is refused. Error codes: 1
// malformed request, 2 ticket refused, 3 no profile, 4 name or address refused, 5 unknown session, 6 the
// store failed.

#include "HttpServer.h"
#include "ProfileStore.h"

#include <functional>

namespace ProfileService
{
class ProfileApi
{
public:
    static constexpr size_t MAX_UPLOADS_PER_USER = 16;
    static constexpr size_t MAX_UPLOAD_BYTES_PER_USER = 64u * 1024u * 1024u;

    // The decimal ID of the user a ticket (hexadecimal text) names, or empty when its issuer
    // does not vouch for it.
    using TicketCheck = std::function<std::string(const std::string& sTicketHex)>;

    explicit ProfileApi(ProfileStore& store, TicketCheck fnCheckTicket = {})
        : m_Store(store), m_fnCheckTicket(std::move(fnCheckTicket))
    {
    }

    void Handle(const HttpRequest_s& request, HttpResponse_s& response);

private:
    void HandleApi(const HttpRequest_s& request, HttpResponse_s& response);
    void HandleUpload(const HttpRequest_s& request, HttpResponse_s& response, const char* szKind);
    void HandleProfilePage(const HttpRequest_s& request, HttpResponse_s& response);
    void HandleList(bool bScores, HttpResponse_s& response);
    std::string UserOfTicket(const std::string& sHex) const;

    ProfileStore& m_Store;
    TicketCheck m_fnCheckTicket;
};
} // namespace ProfileService
