#pragma once
// How a lobby password is proved without ever crossing the network, and without handing anyone
// something to test guesses against offline: a password-authenticated key exchange (CPace over
// ristretto255). Both sides map the password, the lobby, the joiner and a fresh session ID to a
// group element G that no one knows the discrete logarithm of; each sends y·G for a secret
// scalar y of its own and computes the shared K = y_own·Y_other. Someone without the password
// sees only random-looking elements: every password is as consistent with them as any other,
// and a wrong guess (the one it put into its own share) costs a whole exchange with the real
// owner. Both then prove they hold the same K with a keyed hash: the owner first, so a joiner
// never answers an owner that does not know the password (a squatter of the lobby's name).
//
// Layout (every integer little-endian; lv(x) is x's length in LEB128 followed by x):
//   DSI         "CPaceRistretto255"
//   CI          "TorvaneLobby", u64 lobby ID, u64 joiner ID
//   sid         SID_BYTES random bytes, chosen by the joiner
//   gen string  lv(DSI) lv(password) lv(Z) lv(CI) lv(sid), where Z is max(0, 128 - 1 -
//               |lv(password)| - |lv(DSI)|) zero bytes (the rest of SHA-512's first block)
//   G           ristretto255 element from the 64 bytes SHA-512(gen string) (its hash-to-group map)
//   Ya, Yb      ya·G (the joiner's share), yb·G (the owner's); an encoding that is no element,
//               or a product that is the identity, ends the exchange
//   K           ya·Yb = yb·Ya
//   ISK         SHA-512(lv(DSI "_ISK") lv(sid) lv(K) lv(Ya) lv("") lv(Yb) lv(""))
//   Ko | Km     HKDF-SHA-256 (no salt, key ISK, info "TorvaneLobbyConfirm", 64 bytes): the owner's
//               32 bytes, then the member's
//   proof       HMAC-SHA-256 under the role's key of: u8 role, u64 lobby ID, u64 joiner ID
// The hash, the keyed hash and the key derivation are OpenSSL's; the group and the randomness
// are libsodium's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace TorvaneBase
{
namespace PasswordProof
{
constexpr size_t SID_BYTES = 16;
constexpr size_t ELEMENT_BYTES = 32;
constexpr size_t SCALAR_BYTES = 32;
constexpr size_t PROOF_BYTES = 32;

using Sid = std::array<uint8_t, SID_BYTES>;
using Element = std::array<uint8_t, ELEMENT_BYTES>;
using Scalar = std::array<uint8_t, SCALAR_BYTES>;
using Proof = std::array<uint8_t, PROOF_BYTES>;
using SessionKey = std::array<uint8_t, 64>;

enum Role_e : uint8_t
{
    ROLE_OWNER = 1,
    ROLE_MEMBER = 2,
};

// The libraries' primitives the proof is built of (named here for their known-answer tests).
std::array<uint8_t, 64> Sha512(const uint8_t* pData, size_t iSize);
Proof HmacSha256(const uint8_t* pKey, size_t iKeySize, const uint8_t* pData, size_t iSize);
// HKDF-SHA-256 (extract with the salt, expand with the info) into iSize bytes; false when the
// library refuses (more than 255 blocks asked).
bool HkdfSha256(const uint8_t* pSalt, size_t iSaltSize, const uint8_t* pKey, size_t iKeySize,
                const uint8_t* pInfo, size_t iInfoSize, uint8_t* pOut, size_t iSize);

// ristretto255's hash-to-group map of 64 uniform bytes (libsodium's from_hash).
Element HashToGroup(const std::array<uint8_t, 64>& hash);
// G for this password, lobby, joiner and session.
Element Generator(const std::string& sPassword, uint64_t iLobbyID, uint64_t iJoinerID, const Sid& sid);
// y·point into out; false when the point is no valid encoding or the product is the identity.
bool Multiply(const Scalar& y, const Element& point, Element& out);
// ISK from this side's scalar and the other side's share; Ya is always the joiner's share and Yb
// the owner's, whichever side computes it. False when the other share is refused.
bool DeriveSessionKey(const Scalar& y, const Element& other, const Sid& sid, const Element& Ya,
                      const Element& Yb, SessionKey& isk);
// The proof of one role, for one lobby and joiner, from the session key.
Proof Prove(const SessionKey& isk, Role_e eRole, uint64_t iLobbyID, uint64_t iJoinerID);
// Compares without stopping at the first difference.
bool SameProof(const uint8_t* a, const uint8_t* b);

// Fresh secrets from the system's source of randomness (never the game's generators).
Scalar RandomScalar();
void FillRandom(uint8_t* pOut, size_t iSize);
} // namespace PasswordProof
} // namespace TorvaneBase
