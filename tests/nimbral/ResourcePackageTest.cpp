// The resource package: its two index forms round trip, damaged or cut bytes leave it as it
// was (every count checked against what remains), flattening, the pack with its ignored
// extensions, and the file manager writing only inside the user's folders. The text reader's
// line ends ride along: pack lists are read with it.

#include "nimbral/ResourcePackage.h"
#include "nimbral/FileManager.h"
#include "nimbral/TextReader.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using Nimbral::ResourcePackage;

namespace
{
// Two temporary directories keep the sides apart: game files are read from m_Data, while m_User
// receives what the tests write. "Assets" is registered as a user folder, without which the writes
// to "Assets/..." would be refused.
class ResourcePackageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vision::Error.SetEchoToStderr(false);
        Nimbral::FileManager& files = Nimbral::FileManager::Instance();
        files.Reset();
        files.SetDataDirectory(m_Data.Path().string());
        files.SetUserDirectory(m_User.Path().string());
        files.AddUserFolder("Assets");
    }
    void TearDown() override { Nimbral::FileManager::Instance().Reset(); }

    // The entries cover what an index form could lose: an empty manager name, and a file name with
    // the characters XML has to escape.
    static ResourcePackage Sample()
    {
        ResourcePackage package;
        package.SetName("Essentials");
        package.AddResource("Textures", "textures/a.dds");
        package.AddResource("", "missing/b.model");
        package.AddResource("Scripts", "scripts/<&\">.lua");
        return package;
    }
    // Binary mode keeps the bytes as they are on disk, with no line end translation. A file that
    // does not exist reads as an empty string.
    std::string ReadUser(const std::string& sName) const
    {
        std::ifstream in(m_User.Path() / sName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TestSupport::TempDir m_Data;
    TestSupport::TempDir m_User;
};
} // namespace

TEST_F(ResourcePackageTest, BothIndexFormsRoundTrip)
{
    const ResourcePackage original = Sample();
    for (const bool bBinary : {true, false})
    {
        ResourcePackage read;
        ASSERT_TRUE(bBinary ? read.FromBinary(original.ToBinary()) : read.FromXML(original.ToXML()))
            << bBinary;
        EXPECT_EQ(original.GetName(), read.GetName());
        EXPECT_EQ(original.GetEntries(), read.GetEntries());
    }
    // The same relative path serves for writing and reading, so the reads have to look in the
    // user's folders too.
    ASSERT_TRUE(original.WriteBinary("Assets/essentials.resdex"));
    ASSERT_TRUE(original.WriteXML("Assets/essentials.xml"));
    ResourcePackage binary, xml;
    EXPECT_TRUE(binary.ReadBinary("Assets/essentials.resdex"));
    EXPECT_TRUE(xml.ReadXML("Assets/essentials.xml"));
    EXPECT_EQ(original.GetEntries(), binary.GetEntries());
    EXPECT_EQ(original.GetEntries(), xml.GetEntries());
}

TEST_F(ResourcePackageTest, CountsAreCheckedAgainstTheBytesThatRemain)
{
    ResourcePackage empty;
    empty.SetName("E");
    // An index without entries ends in its four-byte count; cutting that off leaves a header to
    // which any count can be joined.
    const std::string header = empty.ToBinary().substr(0, empty.ToBinary().size() - 4);
    // Appends the count low byte first, then iTail zero bytes. A count of 3 becomes 03 00 00 00,
    // and each further group of four zeros reads as the length of an empty string.
    auto withCount = [&header](uint32_t iCount, size_t iTail)
    {
        std::string bytes = header;
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((iCount >> (8 * i)) & 0xFF));
        return bytes + std::string(iTail, '\0');
    };
    // Two entries of two empty names: 16 bytes. Two fit them; three do not.
    ResourcePackage package = Sample();
    EXPECT_TRUE(package.FromBinary(withCount(2, 16)));
    EXPECT_EQ("E", package.GetName());
    EXPECT_TRUE(package.GetEntries().empty()); // empty file names are not listed
    package = Sample();
    EXPECT_FALSE(package.FromBinary(withCount(3, 16)));
    EXPECT_FALSE(package.FromBinary(withCount(0xFFFFFFFFu, 16)));
    // The failed reads must not have touched the sample that was put back just before them.
    EXPECT_EQ(Sample().GetEntries(), package.GetEntries());

    // Every cut of a good index fails and changes nothing; so does a trailing byte.
    const std::string good = Sample().ToBinary();
    // Starts at a length of 0, so wholly empty input is among the cuts. The one entry in each
    // target shows that a failed read neither clears nor adds.
    for (size_t i = 0; i < good.size(); ++i)
    {
        ResourcePackage target;
        target.AddResource("Keep", "keep.txt");
        EXPECT_FALSE(target.FromBinary(good.substr(0, i))) << i;
        ASSERT_EQ(1, target.GetResourceCount()) << i;
    }
    EXPECT_FALSE(package.FromBinary(good + "x"));
    // A string length past the end.
    std::string longName = good;
    longName[8] = '\x7F';
    EXPECT_FALSE(package.FromBinary(longName));
    // The XML form: another root, another version, not XML at all.
    EXPECT_FALSE(package.FromXML("<other version=\"1\"/>"));
    EXPECT_FALSE(package.FromXML("<resourcepackage version=\"2\"/>"));
    EXPECT_FALSE(package.FromXML("not xml"));
    EXPECT_EQ(Sample().GetEntries(), package.GetEntries());
}

TEST_F(ResourcePackageTest, FlattenKeepsEachFileOnceUnderItsFirstManager)
{
    ResourcePackage package;
    EXPECT_TRUE(package.AddResource("Textures", "textures\\A.dds"));
    // An exact repeat is refused at once, but the same file in another spelling and under another
    // manager is accepted below and stays until Flatten.
    EXPECT_FALSE(package.AddResource("Textures", "textures\\A.dds"));
    EXPECT_TRUE(package.AddResource("", "textures/a.DDS"));
    EXPECT_TRUE(package.AddResource("Scripts", "scripts/x.lua"));
    EXPECT_FALSE(package.AddResource("Scripts", ""));
    package.Flatten();
    // Flatten turns "\" into "/" and compares names without case. "textures\A.dds" becomes
    // "textures/A.dds" and keeps its own capitals; "textures/a.DDS" then counts as the same file
    // and goes, and the order of the rest holds.
    const std::vector<ResourcePackage::Entry_t> expected = {{"Textures", "textures/A.dds"},
                                                            {"Scripts", "scripts/x.lua"}};
    EXPECT_EQ(expected, package.GetEntries());
    package.RemoveAllResources();
    EXPECT_EQ(0, package.GetResourceCount());
}

TEST_F(ResourcePackageTest, APackHoldsTheReadableFilesButTheIgnoredExtensions)
{
    m_Data.Write("textures/a.dds", "AAAA");
    m_Data.Write("scripts/b.lua", "print(1)");
    m_Data.Write("sound/c.WAV", "wave");
    ResourcePackage package;
    package.AddResource("Textures", "textures/a.dds");
    package.AddResource("Scripts", "scripts/b.lua");
    package.AddResource("", "sound/c.WAV");
    package.AddResource("", "absent/d.txt");
    package.AddResource("", "../outside.txt");
    VisLogCapture log;
    // Ignored extensions match in any case, with or without the dot: "wav" drops c.WAV and ".DDS"
    // drops a.dds. The two unreadable names are skipped with a warning and do not fail the pack,
    // so one of the five entries remains.
    ASSERT_TRUE(package.WritePack("Assets/test.pak", 7, {"wav", ".DDS"}));
    std::vector<std::pair<std::string, std::string>> files;
    int32_t iLevel = 0;
    ASSERT_TRUE(ResourcePackage::ReadPack(ReadUser("Assets/test.pak"), files, &iLevel));
    EXPECT_EQ(7, iLevel);
    const std::vector<std::pair<std::string, std::string>> expected = {{"scripts/b.lua", "print(1)"}};
    EXPECT_EQ(expected, files);
    const std::vector<std::string> warnings = log.GetTexts(VLogLevel_e::Warning);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "ResourcePackage::WritePack : Unable to read 'absent/d.txt'; Skipping"),
              warnings.end());
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "ResourcePackage::WritePack : Unable to read '../outside.txt'; Skipping"),
              warnings.end());
    // A cut pack is refused whole.
    const std::string pack = ReadUser("Assets/test.pak");
    // The list still holds the entry from the good read above, so finding it empty shows that a
    // refused pack clears it.
    EXPECT_FALSE(ResourcePackage::ReadPack(pack.substr(0, pack.size() - 1), files));
    EXPECT_TRUE(files.empty());
}

TEST_F(ResourcePackageTest, OnlyTheUsersFoldersAreWritten)
{
    const Nimbral::FileManager& files = Nimbral::FileManager::Instance();
    VisLogCapture log;
    // The folder "sub" does not exist yet; writing has to create it.
    EXPECT_TRUE(files.WriteFile("Assets/sub/x.txt", "x"));
    EXPECT_EQ("x", ReadUser("Assets/sub/x.txt"));
    EXPECT_TRUE(files.WriteFile("assets\\y.txt", "y")); // the folder's name in any case, "\" too
    EXPECT_EQ("y", ReadUser("Assets/y.txt"));
    // In turn: a folder that was not registered, the folder itself without a file, a path climbing
    // out of it, an unknown folder, an absolute path, a drive path and an empty name.
    for (const char* szRefused :
         {"scripts/game.lua", "Assets", "Assets/../x.txt", "Unknown/x.txt", "/tmp/x.txt", "C:/x.txt", ""})
        EXPECT_FALSE(files.WriteFile(szRefused, "no")) << szRefused;
    EXPECT_FALSE(std::filesystem::exists(m_Data.Path() / "scripts/game.lua"));
    // This is where "Assets/../x.txt" would have landed.
    EXPECT_FALSE(std::filesystem::exists(m_User.Path() / "x.txt"));
}

TEST(TextReaderTest, LinesKeepTheirOwnEndsAndStripOnlyThem)
{
    Nimbral::TextReader reader;
    // Three bytes of UTF-8 byte order mark come first and must not show up in the first line. They
    // stand in a literal of their own because the a of "a.dds" is a hex digit and would join the
    // last escape.
    reader.SetText("\xEF\xBB\xBF"
                   "a.dds\r\nbb.lua\ncc\rlast");
    std::vector<std::string> lines, stripped;
    std::string sLine;
    while (reader.ReadLine(sLine))
    {
        lines.push_back(sLine);
        stripped.push_back(Nimbral::TextReader::StripLineEnd(sLine));
    }
    EXPECT_EQ((std::vector<std::string>{"a.dds\r\n", "bb.lua\n", "cc\r", "last"}), lines);
    EXPECT_EQ((std::vector<std::string>{"a.dds", "bb.lua", "cc", "last"}), stripped);
    // One line end is taken off, not a run of them: the final "\r\n" goes and the "\n" before it
    // stays.
    EXPECT_EQ("x\n", Nimbral::TextReader::StripLineEnd("x\n\r\n"));
    EXPECT_EQ("", Nimbral::TextReader::StripLineEnd("\r"));
}
