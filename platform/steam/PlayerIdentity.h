#pragma once
// Who a player is, across connections and hub restarts: an Ed25519 key pair (libsodium's
// signatures), made once and kept in a file of the user folder. The player's ID is derived from
// the public key, so the same key is the same ID on every hub, every time; the hub admits a
// connection under that ID only after it signs the hub's challenge with the secret key. Losing
// the file loses the identity (and whatever a web service bound to its ID); there is no other
// copy of the key.
//
// Key file (KEY_FILE_BYTES bytes, mode 0600):
//    4  "TVID"
//    1  version 1
//   32  the seed the key pair is made from (libsodium's crypto_sign_seed_keypair)
//   32  the public key made from it: a file whose two halves disagree is damaged
// A damaged or unreadable file is an error naming it, never silently replaced: replacing it would
// hand the player a new identity without a word.
//
// The ID: 0x011 in its top 12 bits (a user, as every user ID of the service), then 52 bits of
// BLAKE2b-256 ("TorvanePlayerID" || public key): 20 in bits 32..51 and 32 in the low bits (the
// player ID scripts see; never 0). Taking another player's ID means finding a key whose hash
// matches in 52 bits, far beyond any machine's reach.
//
// The login a client signs (LOGIN_BYTES bytes): "TorvaneHubLogin1" (16), the hub's key for this
// run (32, random at its start), the connection's nonce (32, random for each connection), the
// client's public key (32). A signature is good for that one connection to that one hub run:
// recorded, it admits nobody anywhere else.

#include "steam/SteamTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class PlayerIdentity
{
public:
    static constexpr size_t SEED_BYTES = 32;
    static constexpr size_t PUBLIC_KEY_BYTES = 32;
    static constexpr size_t SIGNATURE_BYTES = 64;
    static constexpr size_t NONCE_BYTES = 32;
    static constexpr size_t KEY_FILE_BYTES = 4 + 1 + SEED_BYTES + PUBLIC_KEY_BYTES;
    static constexpr size_t LOGIN_BYTES = 16 + NONCE_BYTES + NONCE_BYTES + PUBLIC_KEY_BYTES;
    // The key file's name in the user folder.
    static constexpr const char* FILE_NAME = "identity.key";

    using PublicKey = std::array<uint8_t, PUBLIC_KEY_BYTES>;
    using Signature = std::array<uint8_t, SIGNATURE_BYTES>;
    using Nonce = std::array<uint8_t, NONCE_BYTES>;
    using Login = std::array<uint8_t, LOGIN_BYTES>;

    PlayerIdentity() = default;
    ~PlayerIdentity();
    PlayerIdentity(const PlayerIdentity& other) { *this = other; }
    PlayerIdentity& operator=(const PlayerIdentity& other);

    // A fresh identity held in memory only (a web service's own connection, tests). False only
    // when the system gives no randomness.
    bool MakeFresh();
    // Reads the key file, or makes it (mode 0600) when there is none. False, with the cause and
    // the file's name in sError, when it cannot be read or written or is damaged; a damaged file
    // is left as it is.
    bool LoadOrCreate(const std::string& sPath, std::string& sError);

    bool IsValid() const { return m_bValid; }
    const PublicKey& GetPublicKey() const { return m_PublicKey; }
    CSteamID GetID() const { return DeriveID(m_PublicKey); }
    // Signs the login to the hub that sent this challenge.
    Signature SignLogin(const Nonce& hubKey, const Nonce& connectionNonce) const;

    static CSteamID DeriveID(const PublicKey& key);
    static Login MakeLogin(const Nonce& hubKey, const Nonce& connectionNonce, const PublicKey& key);
    static bool VerifyLogin(const Nonce& hubKey, const Nonce& connectionNonce, const PublicKey& key,
                            const uint8_t* pSignature);
    // Random bytes from the system's source (libsodium's).
    static bool Random(uint8_t* pOut, size_t iSize);

private:
    bool FromSeed(const uint8_t* pSeed);

    bool m_bValid = false;
    std::array<uint8_t, SEED_BYTES> m_Seed{};
    std::array<uint8_t, 64> m_SecretKey{};
    PublicKey m_PublicKey{};
};
