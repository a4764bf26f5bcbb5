/*
 * Makes, stores, reloads and uses a player's signing key pair, with libsodium doing the
 * cryptography. Both ways to a usable identity, MakeFresh and LoadOrCreate, end in FromSeed, which
 * rebuilds the whole pair from the seed and sets m_bValid. SignLogin and VerifyLogin both lay out
 * the message through MakeLogin, so signer and checker work on the same bytes. DeriveID and
 * VerifyLogin are static and need only a public key, so a side that holds no secret can call them.
 */
#include "steam/PlayerIdentity.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The header spells these sizes as plain numbers and does not include sodium.h; a libsodium whose
// sizes differ stops the build here instead of overrunning the arrays.
static_assert(PlayerIdentity::SEED_BYTES == crypto_sign_SEEDBYTES &&
              PlayerIdentity::PUBLIC_KEY_BYTES == crypto_sign_PUBLICKEYBYTES &&
              PlayerIdentity::SIGNATURE_BYTES == crypto_sign_BYTES && crypto_sign_SECRETKEYBYTES == 64);

namespace
{
constexpr uint8_t FILE_MAGIC[4] = {'T', 'V', 'I', 'D'};
constexpr uint8_t FILE_VERSION = 1;
// 16 characters and the terminating zero; MakeLogin copies only the 16.
constexpr char LOGIN_DOMAIN[17] = "TorvaneHubLogin1";
constexpr char ID_DOMAIN[] = "TorvanePlayerID";

// Reaching the end early is still success: iRead then holds the shorter count, and the caller
// decides what it means.
bool ReadWhole(int fd, uint8_t* pOut, size_t iSize, size_t& iRead)
{
    iRead = 0;
    while (iRead < iSize)
    {
        const ssize_t n = ::read(fd, pOut + iRead, iSize - iRead);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        iRead += static_cast<size_t>(n);
    }
    return true;
}

bool WriteWhole(int fd, const uint8_t* pData, size_t iSize)
{
    size_t iDone = 0;
    while (iDone < iSize)
    {
        const ssize_t n = ::write(fd, pData + iDone, iSize - iDone);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, since retrying it could loop forever.
        if (n <= 0)
            return false;
        iDone += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

PlayerIdentity::~PlayerIdentity()
{
    // sodium_memzero is not optimised away, as a plain memset on a dying object may be.
    sodium_memzero(m_Seed.data(), m_Seed.size());
    sodium_memzero(m_SecretKey.data(), m_SecretKey.size());
}

PlayerIdentity& PlayerIdentity::operator=(const PlayerIdentity& other)
{
    m_bValid = other.m_bValid;
    m_Seed = other.m_Seed;
    m_SecretKey = other.m_SecretKey;
    m_PublicKey = other.m_PublicKey;
    return *this;
}

bool PlayerIdentity::Random(uint8_t* pOut, size_t iSize)
{
    // sodium_init returns 1 when it has already run, so only a negative result is a failure and
    // repeated calls cost little.
    if (sodium_init() < 0)
        return false;
    randombytes_buf(pOut, iSize);
    return true;
}

bool PlayerIdentity::FromSeed(const uint8_t* pSeed)
{
    if (sodium_init() < 0)
        return false;
    std::memcpy(m_Seed.data(), pSeed, SEED_BYTES);
    m_bValid = crypto_sign_seed_keypair(m_PublicKey.data(), m_SecretKey.data(), m_Seed.data()) == 0;
    return m_bValid;
}

bool PlayerIdentity::MakeFresh()
{
    std::array<uint8_t, SEED_BYTES> seed{};
    const bool bMade = Random(seed.data(), seed.size()) && FromSeed(seed.data());
    // The local seed is wiped whether or not the pair was made; the member copy remains for
    // LoadOrCreate to write out.
    sodium_memzero(seed.data(), seed.size());
    return bMade;
}

bool PlayerIdentity::LoadOrCreate(const std::string& sPath, std::string& sError)
{
    m_bValid = false;
    // One byte more than a key file (70 for 69), so that a file that is too long reads as 70 bytes
    // and fails the size check instead of passing as its first 69.
    uint8_t file[KEY_FILE_BYTES + 1] = {};
    int fd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
    {
        // None yet: a new key pair, written whole to a file of our own, then linked into place so
        // that a file made meanwhile (another copy of the game) is kept, and read, rather than
        // replaced.
        if (!MakeFresh())
        {
            sError = "the identity key '" + sPath + "' could not be made: no randomness from the system";
            return false;
        }
        std::memcpy(file, FILE_MAGIC, 4);
        file[4] = FILE_VERSION;
        std::memcpy(file + 5, m_Seed.data(), SEED_BYTES);
        std::memcpy(file + 5 + SEED_BYTES, m_PublicKey.data(), PUBLIC_KEY_BYTES);
        const std::string sTemp = sPath + ".new";
        ::unlink(sTemp.c_str());
        // O_EXCL makes the open fail if the name exists again after the unlink, so the seed goes
        // only into a file created here with mode 0600.
        const int out = ::open(sTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool bWritten = out >= 0 && WriteWhole(out, file, KEY_FILE_BYTES) && ::fsync(out) == 0;
        // Kept now because close and unlink may change errno before the message is built.
        const int iWriteErrno = errno;
        if (out >= 0)
            ::close(out);
        sodium_memzero(file, sizeof(file));
        if (!bWritten)
        {
            ::unlink(sTemp.c_str());
            m_bValid = false;
            sError = "the identity key '" + sPath + "' could not be written: " + std::strerror(iWriteErrno);
            return false;
        }
        // link fails with EEXIST when the name is taken, where rename would replace the file.
        const bool bLinked = ::link(sTemp.c_str(), sPath.c_str()) == 0;
        const int iLinkErrno = errno;
        ::unlink(sTemp.c_str());
        if (bLinked)
            return true;
        // MakeFresh left a valid pair in memory, but it is not the one on disk; on EEXIST the
        // existing file is read below and FromSeed overwrites this pair.
        m_bValid = false;
        if (iLinkErrno != EEXIST)
        {
            sError = "the identity key '" + sPath + "' could not be written: " + std::strerror(iLinkErrno);
            return false;
        }
        fd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
    {
        sError = "the identity key '" + sPath + "' could not be read: " + std::strerror(errno);
        return false;
    }
    size_t iRead = 0;
    const bool bRead = ReadWhole(fd, file, sizeof(file), iRead);
    const int iReadErrno = errno;
    ::close(fd);
    if (!bRead)
    {
        sError = "the identity key '" + sPath + "' could not be read: " + std::strerror(iReadErrno);
        return false;
    }
    // The size is checked first, so the later tests look only at a fully read file.
    const char* szDamage = nullptr;
    if (iRead != KEY_FILE_BYTES)
        szDamage = "it is not the size of a key file";
    else if (std::memcmp(file, FILE_MAGIC, 4) != 0 || file[4] != FILE_VERSION)
        szDamage = "it is not a key file of this version";
    else if (!FromSeed(file + 5) ||
             sodium_memcmp(m_PublicKey.data(), file + 5 + SEED_BYTES, PUBLIC_KEY_BYTES) != 0)
        szDamage = "its secret and public keys do not belong together";
    sodium_memzero(file, sizeof(file));
    if (szDamage)
    {
        // FromSeed may have set this to true before the public key comparison failed.
        m_bValid = false;
        sError = "the identity key '" + sPath + "' is damaged (" + szDamage +
                 "); it was left as it is: restore it from a copy, or move it away to start a new "
                 "identity (the old one is then lost)";
        return false;
    }
    return true;
}

CSteamID PlayerIdentity::DeriveID(const PublicKey& key)
{
    uint8_t hash[32];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof(hash));
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(ID_DOMAIN), sizeof(ID_DOMAIN) - 1);
    crypto_generichash_update(&state, key.data(), key.size());
    crypto_generichash_final(&state, hash, sizeof(hash));
    uint64_t iAccount = 0, iInstance = 0;
    // Bytes are joined lowest first by shifts, so the ID is the same on any byte order. Hash bytes
    // 01 02 03 04 AA BB CC give account 0x04030201 and instance 0xCCBBAA, masked to 0xCBBAA, hence
    // the ID 0x011CBBAA04030201.
    for (int i = 0; i < 4; ++i)
        iAccount |= static_cast<uint64_t>(hash[i]) << (8 * i);
    for (int i = 0; i < 3; ++i)
        iInstance |= static_cast<uint64_t>(hash[4 + i]) << (8 * i);
    iInstance &= 0xFFFFF;
    if (iAccount == 0)
        iAccount = 1; // a player ID of 0 means none
    return 0x0110000000000000ull | (iInstance << 32) | iAccount;
}

PlayerIdentity::Login PlayerIdentity::MakeLogin(const Nonce& hubKey, const Nonce& connectionNonce,
                                                const PublicKey& key)
{
    Login login{};
    std::memcpy(login.data(), LOGIN_DOMAIN, 16);
    std::memcpy(login.data() + 16, hubKey.data(), NONCE_BYTES);
    std::memcpy(login.data() + 16 + NONCE_BYTES, connectionNonce.data(), NONCE_BYTES);
    std::memcpy(login.data() + 16 + 2 * NONCE_BYTES, key.data(), PUBLIC_KEY_BYTES);
    return login;
}

PlayerIdentity::Signature PlayerIdentity::SignLogin(const Nonce& hubKey, const Nonce& connectionNonce) const
{
    Signature signature{};
    const Login login = MakeLogin(hubKey, connectionNonce, m_PublicKey);
    // Without a valid key the signature stays all zero; callers see no error, so check IsValid
    // first.
    if (m_bValid)
        crypto_sign_detached(signature.data(), nullptr, login.data(), login.size(), m_SecretKey.data());
    return signature;
}

bool PlayerIdentity::VerifyLogin(const Nonce& hubKey, const Nonce& connectionNonce, const PublicKey& key,
                                 const uint8_t* pSignature)
{
    // A library that cannot start counts as a failed check, so nobody is admitted on it.
    if (sodium_init() < 0)
        return false;
    const Login login = MakeLogin(hubKey, connectionNonce, key);
    return crypto_sign_verify_detached(pSignature, login.data(), login.size(), key.data()) == 0;
}
