#include "vision/VHash64.h"

#include "vision/VArchive.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
uint64_t Of(const std::string& text, uint64_t iSeed = 0)
{
    return VHash64::Of(reinterpret_cast<const uint8_t*>(text.data()), text.size(), iSeed);
}
} // namespace

TEST(Hash64Test, KnownValuesAtEveryPathOfTheDigest)
{
    // The published values of the construction: lengths below one stripe, exactly one stripe,
    // and several stripes with a tail, with and without a seed.
    std::string letters;
    for (int i = 0; i < 100; ++i)
        letters += static_cast<char>('a' + i % 26);
    struct Case_s
    {
        std::string m_sText;
        uint64_t m_iSeed;
        uint64_t m_iHash;
    };
    const Case_s cases[] = {
        {"", 0, 0xef46db3751d8e999ull},
        {"abc", 0, 0x44bc2cf5ad770999ull},
        {letters.substr(0, 31), 0, 0xf7d421c242541ac9ull},
        {letters.substr(0, 32), 0, 0x4da6cbe536cf55c7ull},
        {letters, 0, 0x79c9fa152bb53c71ull},
        {letters, 7, 0xa420a3a24e255ca9ull},
    };
    for (const Case_s& c : cases)
    {
        EXPECT_EQ(c.m_iHash, Of(c.m_sText, c.m_iSeed)) << c.m_sText.size();
        // Fed in pieces of every size from 1 to 40 bytes, the value is the same.
        for (size_t piece = 1; piece <= 40; ++piece)
        {
            VHash64 hash(c.m_iSeed);
            for (size_t at = 0; at < c.m_sText.size(); at += piece)
                hash.Update(reinterpret_cast<const uint8_t*>(c.m_sText.data()) + at,
                            std::min(piece, c.m_sText.size() - at));
            ASSERT_EQ(c.m_iHash, hash.Digest()) << c.m_sText.size() << " in pieces of " << piece;
        }
    }
}

TEST(Hash64Test, AnArchiveIntoASinkHashesExactlyTheBytesItWouldHold)
{
    // Enough values to pass several blocks to the sink, runs of fields and short strings of odd
    // sizes that fall across the ends of blocks, and a string longer than a block.
    auto write = [](VArchive& ar)
    {
        for (uint32_t i = 0; i < 50000; ++i)
            ar << i << static_cast<float>(i) * 0.5f;
        for (uint32_t i = 0; i < 20000; ++i)
        {
            ar.WriteValues(uint8_t(i), i, i % 2 == 0);
            ar.WriteStringBinary(std::string(i % 37, 'y'));
        }
        ar.WriteStringBinary(std::string(200000, 'x'));
        ar << uint8_t(7);
    };
    VArchive memory;
    write(memory);
    const std::vector<uint8_t>& bytes = memory.GetBuffer();
    VHash64 streamed;
    {
        VArchive sink(streamed);
        write(sink);
    }
    EXPECT_EQ(VHash64::Of(bytes.data(), bytes.size()), streamed.Digest());
    size_t strings = 0;
    for (uint32_t i = 0; i < 20000; ++i)
        strings += 4 + i % 37;
    EXPECT_EQ(8u + 50000u * 8u + 20000u * 6u + strings + 4u + 200000u + 1u, bytes.size());
}
