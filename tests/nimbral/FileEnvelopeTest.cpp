// The envelope of saved games and replays: its bytes against a known CRC-32, and each fault Open
// names at its boundary.

#include "nimbral/FileEnvelope.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using Nimbral::FileEnvelope;

namespace
{
using Bytes = std::vector<uint8_t>;

// The newest version this kind knows is 3; the version cases below stand on either side of it.
constexpr FileEnvelope KIND("ABCD", 3);

Bytes Of(const std::string& sText)
{
    return Bytes(sText.begin(), sText.end());
}

// The CRC-32 check value: "123456789" gives 0xCBF43926. The map checksum and the archive are
// chosen so that the checksummed bytes (map checksum and archive) are exactly those nine.
TEST(FileEnvelopeTest, WrapLaysOutTheHeaderAroundTheArchive)
{
    const Bytes archive = Of("56789");
    const uint32_t iMap = 0x34333231; // "1234" little-endian
    // Magic, version, checksum and map checksum take four bytes each, the numbers with the low
    // byte first, so 0xCBF43926 reads 26 39 F4 CB. The archive follows at byte 16.
    const Bytes expected = {'A',  'B', 'C', 'D', 3,   0,   0,   0,   0x26, 0x39, 0xF4,
                            0xCB, '1', '2', '3', '4', '5', '6', '7', '8',  '9'};
    const Bytes wrapped = KIND.Wrap(archive.data(), archive.size(), iMap);
    EXPECT_EQ(wrapped, expected);

    const FileEnvelope::Contents_s contents = KIND.Open(wrapped);
    EXPECT_EQ(contents.m_eStatus, FileEnvelope::OPENED);
    EXPECT_EQ(contents.m_iVersion, 3u);
    EXPECT_TRUE(contents.m_bHasMapChecksum);
    EXPECT_EQ(contents.m_iMapChecksum, iMap);
    ASSERT_EQ(contents.m_iArchiveSize, archive.size());
    EXPECT_EQ(Bytes(contents.m_pArchive, contents.m_pArchive + contents.m_iArchiveSize), archive);
}

// What Open names, each at the first value refused and the last accepted.
TEST(FileEnvelopeTest, OpenNamesTheFirstFault)
{
    // An empty archive is valid, and its envelope is the header alone; 7 is the map checksum the
    // opened cases must give back.
    const Bytes empty = KIND.Wrap(nullptr, 0, 7);
    ASSERT_EQ(empty.size(), FileEnvelope::HEADER_SIZE);
    // Patches the version's low byte alone. The checksum covers only the map checksum and the
    // archive, so it still fits and the version decides the result.
    auto withVersion = [&](uint8_t iVersion)
    {
        Bytes bytes = empty;
        bytes[4] = iVersion;
        return bytes;
    };
    // Makes 19 bytes, 16 of header and 3 of archive, and changes one bit: byte 8 lies in the
    // checksum, 12 in the map checksum, and 18 is the archive's last.
    auto flipped = [&](size_t iAt)
    {
        Bytes bytes = KIND.Wrap(reinterpret_cast<const uint8_t*>("xyz"), 3, 7);
        bytes[iAt] ^= 0x10;
        return bytes;
    };
    struct Case_s
    {
        const char* m_szName;
        Bytes m_Bytes;
        FileEnvelope::Status_e m_eStatus;
        // The version Open must report: 0 for the faults that leave none to report, otherwise the
        // stored number, as with 4 for a newer file and 3 for a damaged one.
        uint32_t m_iVersion;
    } const CASES[] = {
        {"header alone", empty, FileEnvelope::OPENED, 3},
        {"a byte short of the header", Bytes(empty.begin(), empty.end() - 1), FileEnvelope::CUT_SHORT, 0},
        {"magic alone", Of("ABCD"), FileEnvelope::CUT_SHORT, 0},
        {"three bytes of magic", Of("ABC"), FileEnvelope::NOT_THIS_KIND, 0},
        {"empty", Bytes(), FileEnvelope::NOT_THIS_KIND, 0},
        {"another kind", Of("ABCE and more than sixteen bytes"), FileEnvelope::NOT_THIS_KIND, 0},
        {"bare archive", Of("TVAR"), FileEnvelope::UNENVELOPED, 0},
        {"three bytes of the archive's header", Of("TVA"), FileEnvelope::NOT_THIS_KIND, 0},
        {"version 0", withVersion(0), FileEnvelope::VERSION_ZERO, 0},
        {"version 1", withVersion(1), FileEnvelope::OPENED, 1},
        {"the newest version", withVersion(3), FileEnvelope::OPENED, 3},
        {"a version past the newest", withVersion(4), FileEnvelope::NEWER_VERSION, 4},
        {"flipped checksum", flipped(8), FileEnvelope::DAMAGED, 3},
        {"flipped map checksum", flipped(12), FileEnvelope::DAMAGED, 3},
        {"flipped last byte", flipped(18), FileEnvelope::DAMAGED, 3},
    };
    for (const Case_s& c : CASES)
    {
        SCOPED_TRACE(c.m_szName);
        const FileEnvelope::Contents_s contents = KIND.Open(c.m_Bytes);
        EXPECT_EQ(contents.m_eStatus, c.m_eStatus);
        EXPECT_EQ(contents.m_iVersion, c.m_iVersion);
        const bool bOpened = c.m_eStatus == FileEnvelope::OPENED;
        EXPECT_EQ(contents.m_bHasMapChecksum, bOpened);
        EXPECT_EQ(contents.m_iMapChecksum, bOpened ? 7u : 0u);
        // The archive pointer leads into the bytes passed to Open, not to a copy, so those bytes
        // have to outlive the contents.
        if (bOpened)
            EXPECT_EQ(contents.m_pArchive, c.m_Bytes.data() + FileEnvelope::HEADER_SIZE);
        else if (c.m_eStatus == FileEnvelope::UNENVELOPED)
        {
            // A bare archive is handed over whole, from its first byte, as there is no header to
            // skip.
            EXPECT_EQ(contents.m_pArchive, c.m_Bytes.data());
            EXPECT_EQ(contents.m_iArchiveSize, c.m_Bytes.size());
        }
        else
            EXPECT_EQ(contents.m_pArchive, nullptr);
    }
}

TEST(FileEnvelopeTest, ReadFileTellsAMissingFileFromAnUnreadableOne)
{
    TestSupport::TempDir dir;
    // The length is given so that the zero byte stays in the text instead of ending it.
    const std::string sFile = dir.Write("file.bin", std::string("a\0b", 3)).string();
    Bytes bytes;
    int iErrno = 0;
    EXPECT_EQ(FileEnvelope::ReadFile(sFile.c_str(), bytes, iErrno), FileEnvelope::READ);
    EXPECT_EQ(bytes, (Bytes{'a', 0, 'b'}));

    // Emptied here so that the last check shows neither failure left bytes behind.
    bytes.clear();
    const std::string sMissing = (dir.Path() / "missing.bin").string();
    EXPECT_EQ(FileEnvelope::ReadFile(sMissing.c_str(), bytes, iErrno), FileEnvelope::NOT_OPENED);
    EXPECT_EQ(iErrno, ENOENT);
    // A directory exists but cannot be read as a file, which has to come out as a read error and
    // not as missing.
    EXPECT_EQ(FileEnvelope::ReadFile(dir.Path().string().c_str(), bytes, iErrno), FileEnvelope::READ_ERROR);
    EXPECT_TRUE(bytes.empty());
}
} // namespace
