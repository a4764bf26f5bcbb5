#pragma once
// How a lobby password is proved without ever crossing the network. Both sides derive a key from
// the password and the lobby's name (PBKDF2 with HMAC-SHA-256, many rounds, so that guessing it
// back from a proof seen on the wire costs as much per guess as the rounds make it); each proof
// is an HMAC-SHA-256 under that key of who proves (owner or member), the lobby ID, the joiner's
// ID and the other side's fresh challenge. A proof is therefore good for one lobby, one joiner
// and one challenge: whoever squats a lobby's name, or sits between two players, learns nothing
// it can replay.
//
// The joiner challenges first and hears the owner prove itself before it answers, so an owner
// that does not know the password (a squatter) never gets an answer from a joiner at all.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TorvaneBase
{
namespace PasswordProof
{
using Digest = std::array<uint8_t, 32>;

// The rounds of the key derivation: a derivation costs a few milliseconds once per lobby and
// joiner, while each guess at a proof seen on the wire costs the same.
constexpr uint32_t KEY_ROUNDS = 4096;
constexpr size_t CHALLENGE_BYTES = 32;

Digest Sha256(const uint8_t* pData, size_t iSize);
Digest HmacSha256(const uint8_t* pKey, size_t iKeySize, const uint8_t* pData, size_t iSize);
// PBKDF2-HMAC-SHA-256, one block (32 bytes) of output.
Digest Pbkdf2Sha256(const std::string& sPassword, const std::string& sSalt, uint32_t iRounds);

// The key both sides derive for a lobby of that name.
Digest DeriveLobbyKey(const std::string& sPassword, const std::string& sLobbyName);

enum Role_e : uint8_t
{
    ROLE_OWNER = 1,
    ROLE_MEMBER = 2,
};
// The proof of one role, for one lobby, joiner and challenge.
Digest Prove(const Digest& key, Role_e eRole, uint64_t iLobbyID, uint64_t iJoinerID,
             const uint8_t* pChallenge);
// Compares without stopping at the first difference.
bool SameDigest(const uint8_t* a, const uint8_t* b);
// Fresh bytes from the system's source of randomness (never the game's generators).
void FillRandom(uint8_t* pOut, size_t iSize);
} // namespace PasswordProof
} // namespace TorvaneBase
