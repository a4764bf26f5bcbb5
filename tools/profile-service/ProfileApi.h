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
// store failed, 7 a budget is spent (the user's uploads, or the store's size).
//
// Requests are handled concurrently: the store is one SQLite connection, so its work runs under
// one lock, while a ticket is checked before that lock is taken (the lobby service may take
// seconds to answer, or not answer), at most MAX_TICKET_CHECKS at once.

#include "HttpServer.h"
#include "ProfileStore.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ProfileService
{
class ProfileApi
{
public:
    static constexpr size_t MAX_UPLOADS_PER_USER = 16;
    static constexpr size_t MAX_UPLOAD_BYTES_PER_USER = 64u * 1024u * 1024u;
    // The whole store (its file's size): accounts are free to make, so per-user budgets alone do
    // not bound it. A setting of the service; this is its default.
    static constexpr uint64_t DEFAULT_STORE_BUDGET_BYTES = 1024ull * 1024u * 1024u;
    // Questions to the lobby service at once; more wait for one to end.
    static constexpr size_t MAX_TICKET_CHECKS = 16;

    // The decimal ID of the user a ticket (hexadecimal text) names, or empty when its issuer
    // does not vouch for it.
    using TicketCheck = std::function<std::string(const std::string& sTicketHex)>;

    explicit ProfileApi(ProfileStore& store, TicketCheck fnCheckTicket = {})
        : m_Store(store), m_fnCheckTicket(std::move(fnCheckTicket))
    {
    }

    // Safe to call from several threads at once.
    void Handle(const HttpRequest_s& request, HttpResponse_s& response);
    // Before the first request: the most the store may hold, in bytes.
    void SetStoreBudget(uint64_t iBytes) { m_iStoreBudget = iBytes; }

private:
    void HandleApi(const HttpRequest_s& request, HttpResponse_s& response);
    void HandleUpload(const HttpRequest_s& request, HttpResponse_s& response, const char* szKind);
    void HandleProfilePage(const HttpRequest_s& request, HttpResponse_s& response);
    void HandleList(bool bScores, HttpResponse_s& response);
    // Outside the store's lock.
    std::string UserOfTicket(const std::string& sHex);
    // Under the store's lock: whether iBytes more of outside data still fit the store's budget.
    bool StoreHasRoom(size_t iBytes);

    ProfileStore& m_Store;
    TicketCheck m_fnCheckTicket;
    uint64_t m_iStoreBudget = DEFAULT_STORE_BUDGET_BYTES;
    std::mutex m_StoreMutex;
    std::mutex m_CheckMutex;
    std::condition_variable m_CheckFreed;
    size_t m_iChecks = 0; // ticket checks running
};
} // namespace ProfileService
