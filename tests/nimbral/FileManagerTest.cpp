/*
 * Checks how the file manager turns names into paths under two roots, the shipped data and the
 * user's directory, refuses names that leave them, and reads files, checksums and map archive
 * entries. The manager is a singleton, so the fixture points it at its own pair of directories
 * before a test and resets it afterwards. Files are put on disk directly, then looked up through
 * the manager, and results are compared as exact strings, which makes the spelling of a returned
 * path part of what is checked.
 */
#include "nimbral/FileManager.h"
#include "nimbral/MapArchive.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

using Nimbral::FileManager;

namespace
{
class FileManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sData = (m_Dir.Path() / "data").string();
        m_sUser = (m_Dir.Path() / "user").string();
        // Only the data root is made here. The user root is just a name until a folder is added
        // under it.
        std::filesystem::create_directories(m_sData);
        FileManager::Instance().SetDataDirectory(m_sData);
        FileManager::Instance().SetUserDirectory(m_sUser);
    }
    void TearDown() override { FileManager::Instance().Reset(); }

    std::string Data(const std::string& sRelative) const { return m_sData + "/" + sRelative; }
    std::string WriteData(const std::string& sRelative, const std::string& sContent = "x") const
    {
        return m_Dir.Write("data/" + sRelative, sContent).string();
    }

    TestSupport::TempDir m_Dir;
    std::string m_sData;
    std::string m_sUser;
};
} // namespace

TEST_F(FileManagerTest, NamesMatchWithoutRegardToCaseAndTakeBackslashes)
{
    const std::string sModels = WriteData("Definitions/Models.XML", "<models/>");
    FileManager& files = FileManager::Instance();
    // Each resolves to the spelling on disk, not the one asked for; doubled separators and "."
    // parts drop out.
    const char* names[] = {"Definitions/Models.XML", "definitions/models.xml", "DEFINITIONS\\MODELS.XML",
                           "definitions\\\\models.xml", "./definitions/./Models.xml"};
    for (const char* szName : names)
        EXPECT_EQ(sModels, files.ResolveAbsolutePath(szName)) << szName;
    EXPECT_TRUE(files.Exists("definitions\\models.xml"));
    std::string sContent;
    EXPECT_TRUE(files.ReadFile("DEFINITIONS/models.xml", sContent));
    EXPECT_EQ("<models/>", sContent);

    // Parts that do not exist yet keep their spelling: a file about to be written resolves too.
    EXPECT_EQ(Data("Definitions/New/File.txt"), files.ResolveAbsolutePath("definitions\\New\\File.txt"));
    EXPECT_FALSE(files.Exists("definitions/New/File.txt"));
    // sContent still holds the text of the read above, so this shows that a failed read empties
    // it.
    EXPECT_FALSE(files.ReadFile("definitions/none.xml", sContent));
    EXPECT_TRUE(sContent.empty());
    EXPECT_EQ("", files.ResolveAbsolutePath(""));
}

TEST_F(FileManagerTest, SpellingChoiceIsTheSameOnEveryMachine)
{
    // Two names that differ only in case need a case-sensitive file system; on another the second
    // write would hit the first file.
    const std::string sUpper = WriteData("a/File.txt");
    const std::string sLower = WriteData("a/file.TXT");
    FileManager& files = FileManager::Instance();
    EXPECT_EQ(sLower, files.ResolveAbsolutePath("a/file.TXT")); // the exact spelling wins
    // F is 0x46 and f is 0x66, so File.txt sorts ahead of file.TXT.
    EXPECT_EQ(sUpper, files.ResolveAbsolutePath("A/FILE.txt")); // else the first in byte order
}

TEST_F(FileManagerTest, PathsLeavingTheGameFoldersAreRefused)
{
    WriteData("scripts/game.lua");
    std::filesystem::create_directories(m_Dir.Path() / "secret");
    const std::string sOutside = (m_Dir.Path() / "secret" / "key.txt").string();
    // Climbs with either slash, absolute paths, a drive letter and the full path of a neighbour of
    // the data root. In the second name the first ".." only returns to the root and the next one
    // leaves it.
    const char* refused[] = {
        "../secret/key.txt", "scripts/../../secret/key.txt", "scripts\\..\\..\\secret", "..", "/etc/passwd",
        "\\etc\\passwd",     "C:\\Windows\\x.ini",           sOutside.c_str()};
    FileManager& files = FileManager::Instance();
    VisLogCapture log;
    for (const char* szName : refused)
    {
        EXPECT_EQ("", files.ResolveAbsolutePath(szName)) << szName;
        EXPECT_FALSE(files.Exists(szName)) << szName;
    }
    // Both calls log for each name: 8 names give 16 warnings.
    EXPECT_EQ(2 * std::size(refused), log.Count(VLogLevel_e::Warning));
    EXPECT_TRUE(log.Contains(
        "FileManager : Refused the path '../secret/key.txt': it leads outside the game's folders"));

    // An absolute path inside the data root is its own: it resolves like the relative name.
    EXPECT_EQ(Data("scripts/game.lua"), files.ResolveAbsolutePath((m_sData + "/Scripts/GAME.lua").c_str()));
}

TEST_F(FileManagerTest, UserFoldersLiveUnderTheUserDirectory)
{
    FileManager& files = FileManager::Instance();
    const std::string sSaves = files.AddUserFolder("Saved Games");
    EXPECT_EQ(m_sUser + "/Saved Games", sSaves);
    EXPECT_TRUE(std::filesystem::is_directory(sSaves));
    EXPECT_EQ(sSaves, files.GetUserFolder("saved games", false));
    // A folder that was not added gives an empty path with true as the second argument too.
    EXPECT_EQ("", files.GetUserFolder("Profiles", true));

    // A first part that names an added folder leads to the user root, even for a file that does
    // not exist.
    EXPECT_EQ(sSaves + "/auto.sav", files.ResolveAbsolutePath("saved games\\auto.sav"));
    EXPECT_EQ(sSaves + "/auto.sav", files.ResolveAbsolutePath((sSaves + "/auto.sav").c_str()));
    EXPECT_EQ("Saved Games/auto.sav", files.ResolveRelativePath((sSaves + "/auto.sav").c_str()));
    EXPECT_EQ("scripts/game.lua", files.ResolveRelativePath(Data("scripts/game.lua").c_str()));
    EXPECT_EQ("", files.ResolveRelativePath((m_Dir.Path() / "elsewhere.txt").string().c_str()));

    // A map the game ships is found under the folder's name until the user has one of their own.
    files.AddUserFolder("Maps");
    const std::string sShipped = WriteData("maps/small.trmap");
    EXPECT_EQ(sShipped, files.ResolveAbsolutePath("Maps/small.trmap"));
    const std::string sOwn = m_Dir.Write("user/Maps/Small.trmap", "mine").string();
    EXPECT_EQ(sOwn, files.ResolveAbsolutePath("Maps/small.trmap"));
    // Found in neither place, so it resolves to the user's folder and not to the shipped data.
    EXPECT_EQ(m_sUser + "/Maps/new.trmap", files.ResolveAbsolutePath("maps/new.trmap"));

    VisLogCapture log;
    const char* badNames[] = {"", "..", "a/b", "a\\b", "/abs"};
    for (const char* szName : badNames)
        EXPECT_EQ("", files.AddUserFolder(szName)) << szName;
    EXPECT_EQ(std::size(badNames), log.Count(VLogLevel_e::Warning));
}

TEST_F(FileManagerTest, ArchiveExtensionsAndChecksums)
{
    FileManager& files = FileManager::Instance();
    files.AddArchiveExtension(".trmap");
    files.AddArchiveExtension("TRMAP");
    // The dot and the case make no difference: both calls name one extension.
    EXPECT_EQ(1u, files.GetArchiveExtensions().size());
    EXPECT_TRUE(files.IsArchiveFile("Maps\\Castle.TRMAP"));
    // Only the end of the last part counts, not an extension in the middle of the name or on a
    // folder.
    EXPECT_FALSE(files.IsArchiveFile("maps/castle.trmap.bak"));
    EXPECT_FALSE(files.IsArchiveFile("maps.trmap/castle"));

    WriteData("check.txt", "123456789");
    EXPECT_EQ(0xCBF43926u, files.GenerateCRC("CHECK.TXT")); // the CRC-32 check value
    // A missing file gives 0 instead of a checksum.
    EXPECT_EQ(0u, files.GenerateCRC("missing.txt"));

    files.Reset();
    EXPECT_TRUE(files.GetArchiveExtensions().empty());
    EXPECT_EQ("", files.GetDataDirectory());
    EXPECT_EQ("", files.GetUserFolder("Maps", false));
}

TEST_F(FileManagerTest, SideFilesAreReadFromInsideAMapArchive)
{
    FileManager& files = FileManager::Instance();
    files.AddArchiveExtension(".trmap");
    Nimbral::MapArchive map;
    map.SetEntry("world.tok", {'m', 'e', 's', 'h'});
    ASSERT_TRUE(map.SaveToFile(Data("castle.trmap").c_str()));
    std::string content;
    EXPECT_TRUE(files.ReadFile(Data("castle.trmap/world.tok").c_str(), content));
    EXPECT_EQ(content, "mesh");
    EXPECT_FALSE(files.ReadFile(Data("castle.trmap/world.wd").c_str(), content)) << "no such entry";
    EXPECT_TRUE(content.empty());
    // Only registered archive extensions are opened; a damaged map gives nothing.
    std::filesystem::copy_file(Data("castle.trmap"), Data("castle.zip"));
    // The bytes are those of castle.trmap, so the unregistered extension alone is the reason for
    // the refusal.
    EXPECT_FALSE(files.ReadFile(Data("castle.zip/world.tok").c_str(), content));
    WriteData("broken.trmap", "TMAP");
    // The capture starts after the earlier failed reads, so the one warning counted below belongs
    // to the broken map.
    VisLogCapture log;
    EXPECT_FALSE(files.ReadFile(Data("broken.trmap/world.tok").c_str(), content));
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
}
