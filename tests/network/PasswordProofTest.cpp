// Known answers for the lobby password's key exchange: each library primitive against its
// published vectors (SHA-512: FIPS 180-4's examples; HMAC-SHA-256: RFC 4231; HKDF-SHA-256: RFC
// 5869; ristretto255: RFC 9496's generator multiples, hash-to-group and refused encodings), and
// the whole exchange against values computed apart from this code over the layout PasswordProof.h
// documents: tests/network/password_proof_kat.py (hashlib, hmac and ristretto255 in plain Python
// integers, checked there against the same RFC vectors) printed them.

#include "network/PasswordProof.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TorvaneBase;
using namespace TorvaneBase::PasswordProof;

namespace
{
std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> FromHex(const std::string& sHex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < sHex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(sHex.substr(i, 2), nullptr, 16)));
    return out;
}

template <size_t N> std::string Hex(const std::array<uint8_t, N>& a)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : a)
        s += std::string{DIGITS[b >> 4], DIGITS[b & 15]};
    return s;
}

template <size_t N> std::array<uint8_t, N> Array(const std::string& sHex)
{
    const std::vector<uint8_t> v = FromHex(sHex);
    std::array<uint8_t, N> a{};
    EXPECT_EQ(v.size(), N) << sHex;
    std::copy(v.begin(), v.begin() + std::min(v.size(), N), a.begin());
    return a;
}

TEST(PasswordProofTest, Sha512KnownAnswers)
{
    const struct
    {
        std::string m_sText, m_sDigest;
    } CASES[] = {
        {"", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
             "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        // 112 bytes: the length no longer fits the first block.
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
         "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    };
    for (const auto& c : CASES)
    {
        const std::vector<uint8_t> text = Bytes(c.m_sText);
        EXPECT_EQ(Hex(Sha512(text.data(), text.size())), c.m_sDigest) << c.m_sText;
    }
}

TEST(PasswordProofTest, HmacSha256KnownAnswers)
{
    const struct
    {
        std::vector<uint8_t> m_Key;
        std::string m_sData, m_sMac;
    } CASES[] = {
        // RFC 4231 test cases 1, 2 and 6 (a key longer than the block is hashed first).
        {std::vector<uint8_t>(20, 0x0B), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {Bytes("Jefe"), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::vector<uint8_t>(131, 0xAA), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& c : CASES)
    {
        const std::vector<uint8_t> data = Bytes(c.m_sData);
        EXPECT_EQ(Hex(HmacSha256(c.m_Key.data(), c.m_Key.size(), data.data(), data.size())), c.m_sMac)
            << c.m_sData;
    }
}

TEST(PasswordProofTest, HkdfSha256KnownAnswers)
{
    // RFC 5869 test cases 1 (salt and info) and 3 (neither).
    const std::vector<uint8_t> key(22, 0x0B), salt = FromHex("000102030405060708090a0b0c"),
                                              info = FromHex("f0f1f2f3f4f5f6f7f8f9");
    uint8_t out[42];
    ASSERT_TRUE(HkdfSha256(salt.data(), salt.size(), key.data(), key.size(), info.data(), info.size(), out,
                           sizeof(out)));
    EXPECT_EQ(
        std::vector<uint8_t>(out, out + sizeof(out)),
        FromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
    ASSERT_TRUE(HkdfSha256(nullptr, 0, key.data(), key.size(), nullptr, 0, out, sizeof(out)));
    EXPECT_EQ(
        std::vector<uint8_t>(out, out + sizeof(out)),
        FromHex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"));
}

TEST(PasswordProofTest, Ristretto255KnownAnswers)
{
    // RFC 9496 A.1: k·B for k = 1, 2, 5 (B's own encoding first), through the scalar product.
    const Element base = Array<32>("e2f2ae0a6abc4e71a884a961c500515f58e30b6aa582dd8db6a65945e08d2d76");
    const struct
    {
        uint8_t m_iK;
        const char* m_szProduct;
    } MULTIPLES[] = {
        {1, "e2f2ae0a6abc4e71a884a961c500515f58e30b6aa582dd8db6a65945e08d2d76"},
        {2, "6a493210f7499cd17fecb510ae0cea23a110e8d5b901f8acadd3095c73a3b919"},
        {5, "e882b131016b52c1d3337080187cf768423efccbb517bb495ab812c4160ff44e"},
    };
    for (const auto& m : MULTIPLES)
    {
        Scalar k{};
        k[0] = m.m_iK;
        Element out{};
        ASSERT_TRUE(Multiply(k, base, out)) << int(m.m_iK);
        EXPECT_EQ(Hex(out), m.m_szProduct) << int(m.m_iK);
    }
    // The identity is refused as a product, and encodings that are no element as a factor: a
    // negative field element, and p itself (not canonical).
    Element out{};
    EXPECT_FALSE(Multiply(Scalar{}, base, out));
    for (const char* szBad : {"0100000000000000000000000000000000000000000000000000000000000000",
                              "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"})
    {
        Scalar one{};
        one[0] = 1;
        EXPECT_FALSE(Multiply(one, Array<32>(szBad), out)) << szBad;
    }
    // RFC 9496 A.3: hash-to-group of SHA-512 of two of its texts.
    const struct
    {
        const char* m_szText;
        const char* m_szElement;
    } HASHED[] = {
        {"Ristretto is traditionally a short shot of espresso coffee",
         "3066f82a1a747d45120d1740f14358531a8f04bbffe6a819f86dfe50f44a0a46"},
        {"and is not a Ristretto as some believe.",
         "80bd07262511cdde4863f8a7434cef696750681cb9510eea557088f76d9e5065"},
    };
    for (const auto& h : HASHED)
    {
        const std::vector<uint8_t> text = Bytes(h.m_szText);
        EXPECT_EQ(Hex(HashToGroup(Sha512(text.data(), text.size()))), h.m_szElement) << h.m_szText;
    }
}

// The whole exchange for a lobby whose ID differs from the joiner's, with fixed secrets in place
// of the random ones: every value a side computes or sends.
TEST(PasswordProofTest, TheExchangeMatchesItsDocumentedLayout)
{
    const uint64_t LOBBY = 0x0186A00000000007ull, JOINER = 0x0110000100000042ull;
    Sid sid{};
    Scalar ya{}, yb{};
    for (size_t i = 0; i < 32; ++i)
    {
        if (i < sid.size())
            sid[i] = static_cast<uint8_t>(i);
        ya[i] = static_cast<uint8_t>(i + 1);
        yb[i] = static_cast<uint8_t>(0x40 + i);
    }
    ya[31] = 0x0A; // both below the group's order
    yb[31] = 0x05;
    const Element g = Generator("s3cret-pass", LOBBY, JOINER, sid);
    EXPECT_EQ(Hex(g), "2adf307db9e202d11bebb5c94c856ad55e6594a58ea543f93d5fe590b9b07048");
    Element shareA{}, shareB{};
    ASSERT_TRUE(Multiply(ya, g, shareA));
    ASSERT_TRUE(Multiply(yb, g, shareB));
    EXPECT_EQ(Hex(shareA), "ba27a17ac20234e9ee079c2a212ab3a11c0a56a9242bfa25371c478f4badfb10");
    EXPECT_EQ(Hex(shareB), "a6b5106a49e49f06768618c56ebe713aca2a29f91ec4fe506d09fb1524290063");
    SessionKey joinerKey{}, ownerKey{};
    ASSERT_TRUE(DeriveSessionKey(ya, shareB, sid, shareA, shareB, joinerKey));
    ASSERT_TRUE(DeriveSessionKey(yb, shareA, sid, shareA, shareB, ownerKey));
    EXPECT_EQ(Hex(joinerKey), "7f7dcd05a0adb2b292952f1fc78f6eb6216f8b1cfe8b32115c41c9e2787f9caa"
                              "ed027974713cec722d0f8fe198ce9eeb8d95be9eac1c44b1298f2d13cf1bcab2");
    EXPECT_EQ(ownerKey, joinerKey);
    EXPECT_EQ(Hex(Prove(ownerKey, ROLE_OWNER, LOBBY, JOINER)),
              "fa59962ff7314bfc4cb5b57b6904ccdc3a72105ba91df0da810e757070599c70");
    EXPECT_EQ(Hex(Prove(ownerKey, ROLE_MEMBER, LOBBY, JOINER)),
              "12ea348758b1b9176469b064a60414a7cda57457bcef090cb1b0675e16762f75");
    EXPECT_EQ(Hex(Prove(ownerKey, ROLE_OWNER, JOINER, LOBBY)),
              "6c1875d67b8f27ae5d997967aec90227c2388c0e0b4e9c9c2019551da22aa002");
    // A password whose length takes two bytes leaves no room for padding in the first block.
    EXPECT_EQ(Hex(Generator(std::string(130, 'x'), LOBBY, JOINER, sid)),
              "360899ff110576758c80d69f4a363db4219b0cae6078d5f975d1845da0dd270e");
}

// Session IDs and scalars come fresh from the system's randomness: never the same twice, never
// left as they were.
TEST(PasswordProofTest, FreshSecretsDiffer)
{
    std::array<uint8_t, SID_BYTES> a{}, b{};
    FillRandom(a.data(), a.size());
    FillRandom(b.data(), b.size());
    EXPECT_NE(a, b);
    EXPECT_NE(a, (std::array<uint8_t, SID_BYTES>{}));
    EXPECT_NE(RandomScalar(), RandomScalar());
}

// What one side without the password sees: its key is not the owner's, so the proofs differ.
TEST(PasswordProofTest, AWrongPasswordGivesAnotherKey)
{
    const Sid sid{};
    const Scalar ya = RandomScalar(), yb = RandomScalar();
    EXPECT_NE(ya, yb);
    Element shareA{}, shareB{};
    ASSERT_TRUE(Multiply(ya, Generator("a guess", 7, 8, sid), shareA));
    ASSERT_TRUE(Multiply(yb, Generator("s3cret-pass", 7, 8, sid), shareB));
    SessionKey joinerKey{}, ownerKey{};
    ASSERT_TRUE(DeriveSessionKey(ya, shareB, sid, shareA, shareB, joinerKey));
    ASSERT_TRUE(DeriveSessionKey(yb, shareA, sid, shareA, shareB, ownerKey));
    EXPECT_NE(joinerKey, ownerKey);
    EXPECT_FALSE(
        SameProof(Prove(joinerKey, ROLE_OWNER, 7, 8).data(), Prove(ownerKey, ROLE_OWNER, 7, 8).data()));
    // And the one-byte-apart comparison sees the difference at either end.
    Proof a{}, b{};
    EXPECT_TRUE(SameProof(a.data(), b.data()));
    b[31] = 1;
    EXPECT_FALSE(SameProof(a.data(), b.data()));
    b[31] = 0;
    b[0] = 0x80;
    EXPECT_FALSE(SameProof(a.data(), b.data()));
}
} // namespace
