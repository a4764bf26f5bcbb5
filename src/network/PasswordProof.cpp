/*
 * Runs the computations of a CPace password exchange over ristretto255, using libsodium for the
 * group and OpenSSL for the hashes. Generator turns the password, both IDs and the session ID into
 * a group element, which Multiply combines with a secret scalar. DeriveSessionKey mixes the shared
 * point with both public elements, and Prove turns the resulting key into a proof for one role, to
 * be compared with SameProof. Both sides must feed in the same values in the same order, as one
 * differing byte changes every later result.
 */
#include "network/PasswordProof.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace TorvaneBase
{
namespace PasswordProof
{
namespace
{
// These are arrays and not pointers so that sizeof gives their length; the uses below subtract 1
// to leave out the terminating zero.
constexpr char DSI[] = "CPaceRistretto255";
constexpr char CHANNEL[] = "TorvaneLobby";
constexpr char CONFIRM_INFO[] = "TorvaneLobbyConfirm";
// SHA-512's block: the password and the padding fill the generator string's first one.
constexpr size_t HASH_BLOCK_BYTES = 128;

void Sodium()
{
    // Thread-safe and idempotent; a library that cannot start has no randomness to give.
    if (sodium_init() < 0)
        std::abort();
}

// lv(x): x's length in LEB128, then x.
void PutLength(std::vector<uint8_t>& out, size_t iSize)
{
    // The loop body runs at least once, so a length of 0 still writes one zero byte. 300 becomes
    // AC 02: the low seven bits with the continuation bit set, then the remaining 2.
    do
    {
        uint8_t b = static_cast<uint8_t>(iSize & 0x7F);
        iSize >>= 7;
        if (iSize)
            b |= 0x80;
        out.push_back(b);
    } while (iSize);
}

void PutLv(std::vector<uint8_t>& out, const uint8_t* p, size_t n)
{
    PutLength(out, n);
    out.insert(out.end(), p, p + n);
}

void PutLv(std::vector<uint8_t>& out, const std::string& s)
{
    PutLv(out, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

size_t LvSize(size_t n)
{
    std::vector<uint8_t> length;
    PutLength(length, n);
    return length.size() + n;
}

void PutU64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
} // namespace

std::array<uint8_t, 64> Sha512(const uint8_t* pData, size_t iSize)
{
    std::array<uint8_t, 64> out{};
    unsigned int n = 0;
    if (!EVP_Digest(pData, iSize, out.data(), &n, EVP_sha512(), nullptr))
        std::abort(); // only an unusable library fails a digest
    return out;
}

Proof HmacSha256(const uint8_t* pKey, size_t iKeySize, const uint8_t* pData, size_t iSize)
{
    Proof out{};
    unsigned int n = 0;
    // Gives HMAC a valid address when the key or the message is empty, so that it is not handed a
    // null pointer.
    static const uint8_t EMPTY = 0;
    if (!HMAC(EVP_sha256(), iKeySize ? pKey : &EMPTY, static_cast<int>(iKeySize), iSize ? pData : &EMPTY,
              iSize, out.data(), &n))
        std::abort();
    return out;
}

bool HkdfSha256(const uint8_t* pSalt, size_t iSaltSize, const uint8_t* pKey, size_t iKeySize,
                const uint8_t* pInfo, size_t iInfoSize, uint8_t* pOut, size_t iSize)
{
    EVP_PKEY_CTX* pCtx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    size_t n = iSize;
    // The chain stops at the first call that fails, and an empty salt or info is simply not set.
    // Success also requires that exactly iSize bytes were produced; on false, pOut must not be
    // used.
    const bool bDone =
        pCtx && EVP_PKEY_derive_init(pCtx) > 0 && EVP_PKEY_CTX_set_hkdf_md(pCtx, EVP_sha256()) > 0 &&
        (iSaltSize == 0 || EVP_PKEY_CTX_set1_hkdf_salt(pCtx, pSalt, static_cast<int>(iSaltSize)) > 0) &&
        EVP_PKEY_CTX_set1_hkdf_key(pCtx, pKey, static_cast<int>(iKeySize)) > 0 &&
        (iInfoSize == 0 || EVP_PKEY_CTX_add1_hkdf_info(pCtx, pInfo, static_cast<int>(iInfoSize)) > 0) &&
        EVP_PKEY_derive(pCtx, pOut, &n) > 0 && n == iSize;
    EVP_PKEY_CTX_free(pCtx);
    return bDone;
}

Element HashToGroup(const std::array<uint8_t, 64>& hash)
{
    Sodium();
    Element g{};
    crypto_core_ristretto255_from_hash(g.data(), hash.data());
    return g;
}

Element Generator(const std::string& sPassword, uint64_t iLobbyID, uint64_t iJoinerID, const Sid& sid)
{
    std::vector<uint8_t> channel(CHANNEL, CHANNEL + sizeof(CHANNEL) - 1);
    PutU64(channel, iLobbyID);
    PutU64(channel, iJoinerID);
    const size_t iUsed = LvSize(sPassword.size()) + LvSize(sizeof(DSI) - 1);
    // An 8-byte password takes 9 bytes with its length and the DSI takes 18, so 27 are used and
    // 100 zeros follow; their own length byte brings the total to 128. When 127 or more bytes are
    // used already, the padding is empty.
    const size_t iPad = iUsed + 1 < HASH_BLOCK_BYTES ? HASH_BLOCK_BYTES - 1 - iUsed : 0;
    std::vector<uint8_t> text;
    PutLv(text, reinterpret_cast<const uint8_t*>(DSI), sizeof(DSI) - 1);
    PutLv(text, sPassword);
    // The temporary vector lives until the end of this statement, long enough for its bytes to be
    // copied.
    PutLv(text, std::vector<uint8_t>(iPad, 0).data(), iPad);
    PutLv(text, channel.data(), channel.size());
    PutLv(text, sid.data(), sid.size());
    const std::array<uint8_t, 64> hash = Sha512(text.data(), text.size());
    sodium_memzero(text.data(), text.size()); // it holds the password
    return HashToGroup(hash);
}

bool Multiply(const Scalar& y, const Element& point, Element& out)
{
    Sodium();
    // libsodium reports failure for an invalid point encoding and for a result that is the
    // identity, so callers have to check the return value before using out.
    return crypto_scalarmult_ristretto255(out.data(), y.data(), point.data()) == 0;
}

bool DeriveSessionKey(const Scalar& y, const Element& other, const Sid& sid, const Element& Ya,
                      const Element& Yb, SessionKey& isk)
{
    Element k{};
    // On failure isk is left as it was.
    if (!Multiply(y, other, k))
        return false;
    std::vector<uint8_t> text;
    const std::string sLabel = std::string(DSI) + "_ISK";
    PutLv(text, sLabel);
    PutLv(text, sid.data(), sid.size());
    PutLv(text, k.data(), k.size());
    // Ya is the joiner's element and Yb the owner's, on both machines. Passing one's own element
    // first instead would give the two sides different keys.
    PutLv(text, Ya.data(), Ya.size());
    // The empty field still writes its zero length, which keeps the boundaries between fields
    // unambiguous.
    PutLength(text, 0); // the joiner's associated data: none
    PutLv(text, Yb.data(), Yb.size());
    PutLength(text, 0); // the owner's: none
    isk = Sha512(text.data(), text.size());
    sodium_memzero(text.data(), text.size());
    sodium_memzero(k.data(), k.size());
    return true;
}

Proof Prove(const SessionKey& isk, Role_e eRole, uint64_t iLobbyID, uint64_t iJoinerID)
{
    // The first 32 bytes key the owner's proof and the last 32 the joiner's. With the role byte in
    // the message as well, one side's proof cannot be sent back as the other's.
    uint8_t keys[64];
    if (!HkdfSha256(nullptr, 0, isk.data(), isk.size(), reinterpret_cast<const uint8_t*>(CONFIRM_INFO),
                    sizeof(CONFIRM_INFO) - 1, keys, sizeof(keys)))
        std::abort();
    std::vector<uint8_t> message{eRole};
    PutU64(message, iLobbyID);
    PutU64(message, iJoinerID);
    const Proof proof =
        HmacSha256(eRole == ROLE_OWNER ? keys : keys + 32, 32, message.data(), message.size());
    sodium_memzero(keys, sizeof(keys));
    return proof;
}

bool SameProof(const uint8_t* a, const uint8_t* b)
{
    // The comparison takes the same time wherever the first difference lies, unlike memcmp. Both
    // pointers must have PROOF_BYTES readable bytes.
    return sodium_memcmp(a, b, PROOF_BYTES) == 0;
}

Scalar RandomScalar()
{
    Sodium();
    Scalar y{};
    crypto_core_ristretto255_scalar_random(y.data());
    return y;
}

void FillRandom(uint8_t* pOut, size_t iSize)
{
    Sodium();
    randombytes_buf(pOut, iSize);
}
} // namespace PasswordProof
} // namespace TorvaneBase
