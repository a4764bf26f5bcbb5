/*
 * Keeps users, sessions, scores and uploads in one SQLite database, reached through a single
 * connection that Open makes and the destructor closes. Queries go through a short-lived
 * Statement: it is prepared from SQL text, takes its values in the order of the question marks, is
 * stepped, and is finalized when the method returns. Open has to succeed before the queries, since
 * it also creates the tables they name. Passwords and session ids pass through the hash helpers on
 * the way in and again when checked, so both sides must keep using the same helper. The code takes
 * no lock of its own, so callers sharing a store have to take turns.
 */
#include "ProfileStore.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <initializer_list>
#include <memory>

namespace ProfileService
{
namespace
{
// PBKDF2 rounds: a guessed password costs an attacker with the file this many hashes; a login
// costs the service a few hundred milliseconds at most.
constexpr int PASSWORD_ROUNDS = 100000;
// Can change without harming old accounts: CheckPassword takes the salt from the user's row, at
// whatever length it was stored.
constexpr int SALT_BYTES = 16;
// Changing this, or PASSWORD_ROUNDS, makes the password hashes already stored stop matching, as
// neither value is kept in the row.
constexpr int HASH_BYTES = 32;

// Two lower-case digits per byte, high half first: 0x4F becomes "4f", and 16 bytes become 32
// characters.
std::string Hex(const unsigned char* pData, size_t iSize)
{
    static const char HEX[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < iSize; ++i)
    {
        s.push_back(HEX[pData[i] >> 4]);
        s.push_back(HEX[pData[i] & 15]);
    }
    return s;
}

std::string Sha256Hex(const std::string& sText)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(sText.data()), sText.size(), digest);
    return Hex(digest, sizeof(digest));
}

// The result is 32 raw bytes, not text, and may hold zeros, so it has to be bound as a blob. The
// same password and salt give the same hash, which is what CheckPassword relies on.
std::string HashPassword(const std::string& sPassword, const std::string& sSalt)
{
    unsigned char hash[HASH_BYTES];
    PKCS5_PBKDF2_HMAC(sPassword.data(), static_cast<int>(sPassword.size()),
                      reinterpret_cast<const unsigned char*>(sSalt.data()), static_cast<int>(sSalt.size()),
                      PASSWORD_ROUNDS, EVP_sha256(), HASH_BYTES, hash);
    return std::string(reinterpret_cast<const char*>(hash), HASH_BYTES);
}

// One prepared statement with its values bound in order.
class Statement
{
public:
    // When the SQL does not compile the pointer stays null; Step then answers SQLITE_ERROR, and
    // finalizing null does nothing.
    Statement(sqlite3* pDB, const char* szSQL) { sqlite3_prepare_v2(pDB, szSQL, -1, &m_pStatement, nullptr); }
    ~Statement() { sqlite3_finalize(m_pStatement); }
    Statement& Bind(const std::string& sValue, bool bBlob = false)
    {
        // SQLite numbers parameters from 1, so the index is raised before use: the first Bind
        // fills the first question mark.
        ++m_iIndex;
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary, such as
        // the hash CreateUser passes, may be gone before Step runs.
        if (bBlob)
            sqlite3_bind_blob(m_pStatement, m_iIndex, sValue.data(), static_cast<int>(sValue.size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_text(m_pStatement, m_iIndex, sValue.data(), static_cast<int>(sValue.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }
    bool Valid() const { return m_pStatement != nullptr; }
    int Step() { return m_pStatement ? sqlite3_step(m_pStatement) : SQLITE_ERROR; }
    // Valid only while Step's last answer was SQLITE_ROW; columns count from 0. An integer column
    // is converted to its decimal text, which the counting queries parse back. NULL and a
    // zero-length blob both come out as an empty string.
    std::string Column(int i) const
    {
        const void* p = sqlite3_column_blob(m_pStatement, i);
        const int n = sqlite3_column_bytes(m_pStatement, i);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }

private:
    sqlite3_stmt* m_pStatement = nullptr;
    int m_iIndex = 0;
};

// The order is that of the SELECT in both user lookups: userguid, steamid, username, email. Change
// them together.
User_s ReadUser(const Statement& s)
{
    return User_s{s.Column(0), s.Column(1), s.Column(2), s.Column(3)};
}
} // namespace

ProfileStore::~ProfileStore()
{
    if (m_pDB)
        sqlite3_close(m_pDB);
}

bool ProfileStore::Exec(const char* szSQL)
{
    char* szError = nullptr;
    if (sqlite3_exec(m_pDB, szSQL, nullptr, nullptr, &szError) == SQLITE_OK)
        return true;
    // The message belongs to SQLite: it is copied before being freed.
    m_sError = szError ? szError : "unknown error";
    sqlite3_free(szError);
    return false;
}

bool ProfileStore::Open(const std::string& sPath)
{
    // A failed open usually still yields a handle; the reason is read from it, and the destructor
    // closes it.
    if (sqlite3_open(sPath.c_str(), &m_pDB) != SQLITE_OK)
    {
        m_sError = m_pDB ? sqlite3_errmsg(m_pDB) : "out of memory";
        return false;
    }
    // If another connection holds the file's lock, a statement retries for up to 5 seconds before
    // failing as busy.
    sqlite3_busy_timeout(m_pDB, 5000);
    // Tables that already exist are left as they are, so a column added here does not reach an
    // older file. NOCASE on username and email makes "Ann" and "ann" the same value, both for
    // UNIQUE and for comparisons in queries.
    return Exec(
        "CREATE TABLE IF NOT EXISTS users (userguid TEXT PRIMARY KEY, steamid TEXT NOT NULL UNIQUE,"
        " username TEXT NOT NULL UNIQUE COLLATE NOCASE, email TEXT NOT NULL UNIQUE COLLATE NOCASE,"
        " salt BLOB NOT NULL, pwhash BLOB NOT NULL);"
        "CREATE TABLE IF NOT EXISTS sessions (sessionhash TEXT PRIMARY KEY, userguid TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS scores (id INTEGER PRIMARY KEY, userguid TEXT, mapname TEXT,"
        " total TEXT, crc TEXT, version TEXT, scorecard TEXT);"
        "CREATE TABLE IF NOT EXISTS uploads (id INTEGER PRIMARY KEY, kind TEXT, userguid TEXT,"
        " filename TEXT, shortname TEXT, longname TEXT, description TEXT, original TEXT, data BLOB);");
}

std::string ProfileStore::NewGuid()
{
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof(bytes));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4, random
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF, so the fourth group
    // starts with 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    // The 32 digits are cut into groups of 8, 4, 4, 4 and 12, giving 36 characters with the
    // dashes.
    const std::string s = Hex(bytes, sizeof(bytes));
    return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) + "-" +
           s.substr(20);
}

std::optional<User_s> ProfileStore::FindUserBySteamID(const std::string& sSteamID)
{
    Statement s(m_pDB, "SELECT userguid, steamid, username, email FROM users WHERE steamid = ?");
    if (s.Bind(sSteamID).Step() != SQLITE_ROW)
        return std::nullopt;
    return ReadUser(s);
}

std::optional<User_s> ProfileStore::FindUserByGuid(const std::string& sUserGuid)
{
    Statement s(m_pDB, "SELECT userguid, steamid, username, email FROM users WHERE userguid = ?");
    if (s.Bind(sUserGuid).Step() != SQLITE_ROW)
        return std::nullopt;
    return ReadUser(s);
}

bool ProfileStore::IsUsernameTaken(const std::string& sName)
{
    // The column's NOCASE applies here too, so this answer agrees with the UNIQUE rule that
    // CreateUser's insert meets.
    Statement s(m_pDB, "SELECT 1 FROM users WHERE username = ?");
    return s.Bind(sName).Step() == SQLITE_ROW;
}

bool ProfileStore::IsEmailTaken(const std::string& sEmail)
{
    Statement s(m_pDB, "SELECT 1 FROM users WHERE email = ?");
    return s.Bind(sEmail).Step() == SQLITE_ROW;
}

std::optional<User_s> ProfileStore::CreateUser(const std::string& sSteamID, const std::string& sUsername,
                                               const std::string& sEmail, const std::string& sPassword)
{
    unsigned char salt[SALT_BYTES];
    RAND_bytes(salt, sizeof(salt));
    const std::string sSalt(reinterpret_cast<const char*>(salt), sizeof(salt));
    User_s user{NewGuid(), sSteamID, sUsername, sEmail};
    Statement s(
        m_pDB,
        "INSERT INTO users (userguid, steamid, username, email, salt, pwhash) VALUES (?, ?, ?, ?, ?, ?)");
    s.Bind(user.m_sUserGuid)
        .Bind(sSteamID)
        .Bind(sUsername)
        .Bind(sEmail)
        .Bind(sSalt, true)
        .Bind(HashPassword(sPassword, sSalt), true);
    // An INSERT yields no rows, so success is SQLITE_DONE. The UNIQUE constraints decide here,
    // even if a name was free when asked about earlier.
    if (s.Step() != SQLITE_DONE)
        return std::nullopt;
    return user;
}

bool ProfileStore::CheckPassword(const std::string& sUserGuid, const std::string& sPassword)
{
    Statement s(m_pDB, "SELECT salt, pwhash FROM users WHERE userguid = ?");
    if (s.Bind(sUserGuid).Step() != SQLITE_ROW)
        return false;
    const std::string sHash = HashPassword(sPassword, s.Column(0));
    const std::string sStored = s.Column(1);
    // Sizes are compared first because CRYPTO_memcmp reads the same count from both sides; its
    // running time does not tell where they differ.
    return sHash.size() == sStored.size() && CRYPTO_memcmp(sHash.data(), sStored.data(), sHash.size()) == 0;
}

// The caller gets the only plain copy of the id, or an empty string if the insert fails. A user
// may have several sessions, as only the hash is unique.
std::string ProfileStore::OpenSession(const std::string& sUserGuid)
{
    const std::string sSession = NewGuid();
    Statement s(m_pDB, "INSERT INTO sessions (sessionhash, userguid) VALUES (?, ?)");
    if (s.Bind(Sha256Hex(sSession)).Bind(sUserGuid).Step() != SQLITE_DONE)
        return std::string();
    return sSession;
}

std::optional<std::string> ProfileStore::FindSessionUser(const std::string& sSessionID)
{
    if (sSessionID.empty())
        return std::nullopt;
    Statement s(m_pDB, "SELECT userguid FROM sessions WHERE sessionhash = ?");
    if (s.Bind(Sha256Hex(sSessionID)).Step() != SQLITE_ROW)
        return std::nullopt;
    return s.Column(0);
}

bool ProfileStore::CloseSession(const std::string& sSessionID)
{
    Statement s(m_pDB, "DELETE FROM sessions WHERE sessionhash = ?");
    // Deleting nothing also ends in SQLITE_DONE, so the change count tells a closed session from
    // an unknown one. It belongs to the whole connection and must be read before another write.
    return s.Bind(Sha256Hex(sSessionID)).Step() == SQLITE_DONE && sqlite3_changes(m_pDB) == 1;
}

bool ProfileStore::AddScore(const Score_s& score)
{
    Statement s(
        m_pDB,
        "INSERT INTO scores (userguid, mapname, total, crc, version, scorecard) VALUES (?, ?, ?, ?, ?, ?)");
    return s.Bind(score.m_sUserGuid)
               .Bind(score.m_sMapName)
               .Bind(score.m_sTotal)
               .Bind(score.m_sCRC)
               .Bind(score.m_sVersion)
               .Bind(score.m_sScorecard)
               .Step() == SQLITE_DONE;
}

std::vector<Score_s> ProfileStore::GetScores()
{
    std::vector<Score_s> scores;
    // Ids grow with each insert, so this is the order of arrival. The columns follow the field
    // order of Score_s.
    Statement s(m_pDB, "SELECT userguid, mapname, total, crc, version, scorecard FROM scores ORDER BY id");
    while (s.Step() == SQLITE_ROW)
        scores.push_back({s.Column(0), s.Column(1), s.Column(2), s.Column(3), s.Column(4), s.Column(5)});
    return scores;
}

bool ProfileStore::AddUpload(const Upload_s& upload)
{
    Statement s(m_pDB,
                "INSERT INTO uploads (kind, userguid, filename, shortname, longname, description, original,"
                " data) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // The data goes in as a blob so that LENGTH in GetUploadUsage counts bytes; for text it would
    // count characters.
    return s.Bind(upload.m_sKind)
               .Bind(upload.m_sUserGuid)
               .Bind(upload.m_sFileName)
               .Bind(upload.m_sShortName)
               .Bind(upload.m_sLongName)
               .Bind(upload.m_sDescription)
               .Bind(upload.m_sOriginalName)
               .Bind(upload.m_sData, true)
               .Step() == SQLITE_DONE;
}

std::vector<Upload_s> ProfileStore::GetUploads()
{
    std::vector<Upload_s> uploads;
    Statement s(m_pDB,
                "SELECT kind, userguid, filename, shortname, longname, description, original, data FROM"
                " uploads ORDER BY id");
    while (s.Step() == SQLITE_ROW)
        uploads.push_back({s.Column(0), s.Column(1), s.Column(2), s.Column(3), s.Column(4), s.Column(5),
                           s.Column(6), s.Column(7)});
    return uploads;
}

std::vector<std::string> ProfileStore::GetMapNames()
{
    std::vector<std::string> names;
    Statement s(m_pDB, "SELECT longname FROM uploads WHERE kind = 'map' ORDER BY id");
    while (s.Step() == SQLITE_ROW)
        names.push_back(s.Column(0));
    return names;
}

ProfileStore::UploadUsage_s ProfileStore::GetUploadUsage(const std::string& sUserGuid)
{
    // length() of a blob is read from the record's header: the data itself is not loaded.
    Statement s(m_pDB, "SELECT COUNT(*), COALESCE(SUM(LENGTH(data)), 0) FROM uploads WHERE userguid = ?");
    UploadUsage_s usage;
    if (s.Bind(sUserGuid).Step() == SQLITE_ROW)
    {
        // Uploads of 300 and 200 bytes give "2" and "500". With no uploads SUM is NULL, and
        // COALESCE turns it into 0; otherwise the empty string would make stoull throw.
        usage.m_iFiles = static_cast<size_t>(std::stoull(s.Column(0)));
        usage.m_iBytes = static_cast<size_t>(std::stoull(s.Column(1)));
    }
    return usage;
}

uint64_t ProfileStore::GetStoreBytes()
{
    Statement s(m_pDB, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
    if (s.Step() != SQLITE_ROW)
        return UINT64_MAX;
    return std::stoull(s.Column(0));
}
} // namespace ProfileService
