#pragma once
// The profile service's records in one SQLite file: users, sessions, scores and uploads.
//
// Secrets are never stored as given: a password is kept as a salted PBKDF2-SHA-256 hash, a
// session id as its SHA-256 hash (so a copy of the file opens no session). Every statement binds
// its values; no outside text is ever part of SQL.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace ProfileService
{
struct User_s
{
    std::string m_sUserGuid;
    std::string m_sSteamID;
    std::string m_sUsername;
    std::string m_sEmail;
};

struct Score_s
{
    std::string m_sUserGuid, m_sMapName, m_sTotal, m_sCRC, m_sVersion, m_sScorecard;
};

struct Upload_s
{
    std::string m_sKind; // "map" or "shot"
    std::string m_sUserGuid, m_sFileName, m_sShortName, m_sLongName, m_sDescription, m_sOriginalName;
    std::string m_sData;
};

class ProfileStore
{
public:
    ProfileStore() = default;
    ~ProfileStore();
    ProfileStore(const ProfileStore&) = delete;
    ProfileStore& operator=(const ProfileStore&) = delete;

    // Opens (creating) the file and its tables; false with the reason in GetError.
    bool Open(const std::string& sPath);
    const std::string& GetError() const { return m_sError; }

    std::optional<User_s> FindUserBySteamID(const std::string& sSteamID);
    std::optional<User_s> FindUserByGuid(const std::string& sUserGuid);
    bool IsUsernameTaken(const std::string& sName);
    bool IsEmailTaken(const std::string& sEmail);
    // A new user with a fresh GUID; nothing when a unique field is taken.
    std::optional<User_s> CreateUser(const std::string& sSteamID, const std::string& sUsername,
                                     const std::string& sEmail, const std::string& sPassword);
    bool CheckPassword(const std::string& sUserGuid, const std::string& sPassword);

    // A new session for the user: its id (kept only as a hash here).
    std::string OpenSession(const std::string& sUserGuid);
    // The user of a live session, or nothing.
    std::optional<std::string> FindSessionUser(const std::string& sSessionID);
    bool CloseSession(const std::string& sSessionID);

    bool AddScore(const Score_s& score);
    std::vector<Score_s> GetScores();
    bool AddUpload(const Upload_s& upload);
    // Every upload with its data (tests and tools; a list page reads GetMapNames).
    std::vector<Upload_s> GetUploads();
    // The long names of the uploaded maps, in upload order, without a byte of their data.
    std::vector<std::string> GetMapNames();
    // What a user has uploaded: files and bytes of data (counted without reading the data).
    struct UploadUsage_s
    {
        size_t m_iFiles = 0;
        size_t m_iBytes = 0;
    };
    UploadUsage_s GetUploadUsage(const std::string& sUserGuid);
    // The size of the store's file in bytes (its pages, free ones included); a failed question
    // answers the most there is, so that a budget refuses rather than grows blind.
    uint64_t GetStoreBytes();

    static std::string NewGuid();

private:
    bool Exec(const char* szSQL);

    sqlite3* m_pDB = nullptr;
    std::string m_sError;
};
} // namespace ProfileService
