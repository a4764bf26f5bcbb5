// The resource index: the ignore list (by name and by "*" pattern, without regard to the
// extension's case), the missing-resource logger writing at once, start-up carrying missing
// files into the essentials, and the pack-file decision tree against fixture folders. Nothing
// is written outside the user's "Assets" folder.

#include "framework/GameFramework.h"

#include "nimbral/FileManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/ResourcePackage.h"
#include "nimbral/StreamManager.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace TorvaneBase;
using Nimbral::ResourcePackage;
namespace fs = std::filesystem;

namespace
{
// The tests run the game's resource index against two temporary folders and check what ends up on
// disk. A test writes its input lists and files below the data folder, calls the index's methods
// or triggers the missing-resource callback, then reads the results back from the user folder
// through the helpers here. The framework, file manager and stream manager are singletons shared
// by the whole process, so SetUp clears them and points them at this test's folders, and TearDown
// takes the game off the callback again.
class ResourceIndexTest : public ::testing::Test
{
protected:
    // The folders are set only after the file manager's reset, and both packages are emptied
    // because the game object outlives the test that filled them.
    void SetUp() override
    {
        Vision::Error.SetEchoToStderr(false);
        Nimbral::FileManager& files = Nimbral::FileManager::Instance();
        files.Reset();
        files.SetDataDirectory(m_Data.Path().string());
        files.SetUserDirectory(m_User.Path().string());
        Game().ResetUserSettings();
        Game().GetEssentialsPackage().RemoveAllResources();
        Game().GetMissingPackage().RemoveAllResources();
        Nimbral::StreamManager::Instance().Reset();
    }
    void TearDown() override
    {
        // InitResourceIndex leaves the game listening on this shared callback. Still registered,
        // it would log the missing files of later tests too. Tests that never called
        // InitResourceIndex pass through here as well.
        Nimbral::FrameworkCallbacks::OnMissingResource.DeregisterCallback(&Game());
        Nimbral::FileManager::Instance().Reset();
        Nimbral::StreamManager::Instance().Reset();
    }
    static GameFramework& Game() { return GameFramework::Instance(); }

    // The user's file, or "<none>".
    std::string User(const std::string& sName) const
    {
        std::ifstream in(m_User.Path() / sName, std::ios::binary);
        if (!in)
            return "<none>";
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> PackFiles(const std::string& sName) const
    {
        std::vector<std::pair<std::string, std::string>> files;
        EXPECT_TRUE(ResourcePackage::ReadPack(User(sName), files)) << sName;
        std::vector<std::string> names;
        for (const auto& file : files)
            names.push_back(file.first);
        return names;
    }
    static std::vector<std::string> Files(const std::string& sXml)
    {
        // Parses into a package of its own, so the game's packages stay untouched. Names come back
        // in entry order, which the callers' comparisons rely on.
        ResourcePackage package;
        EXPECT_TRUE(package.FromXML(sXml)) << sXml;
        std::vector<std::string> names;
        for (const auto& entry : package.GetEntries())
            names.push_back(entry.second);
        return names;
    }
    // Every file written below the data folder and outside the user's "Assets" folder.
    std::vector<std::string> StrayWrites(const std::vector<std::string>& dataFiles) const
    {
        std::vector<std::string> stray;
        for (const auto& entry : fs::recursive_directory_iterator(m_Data.Path()))
            if (entry.is_regular_file())
            {
                // Forward slashes on every platform, to match the way the tests spell their names.
                const std::string sName = fs::relative(entry.path(), m_Data.Path()).generic_string();
                if (std::find(dataFiles.begin(), dataFiles.end(), sName) == dataFiles.end())
                    stray.push_back(sName);
            }
        // Only the top level is looked at here, so a stray folder counts as well as a stray file,
        // and the contents of "Assets" are not examined.
        for (const auto& entry : fs::directory_iterator(m_User.Path()))
            if (entry.path().filename() != "Assets")
                stray.push_back(entry.path().filename().string());
        return stray;
    }

    // gtest builds a new fixture object for each test, so no test sees another's files.
    TestSupport::TempDir m_Data;
    TestSupport::TempDir m_User;
};
} // namespace

TEST_F(ResourceIndexTest, TheIgnoreListMatchesNamesExactlyAndPatternsByExtension)
{
    m_Data.Write("resdex_ignore.xml", "<ignore><file>textures/Exact.dds</file><file>*.DDS</file>"
                                      "<file>sounds/*.wav</file><other>x.lua</other></ignore>");
    Game().LoadResourceIndexIgnoreList();
    // The list keeps file order and spelling: "*.DDS" stays in capitals here, so case is
    // disregarded when a name is matched, not when the list is loaded.
    EXPECT_EQ((std::vector<std::string>{"textures/Exact.dds", "*.DDS", "sounds/*.wav"}),
              Game().GetResourceIndexIgnoreList());

    struct Row_s
    {
        const char* m_szName;
        // True when the name must reach both the missing package and the file on disk.
        bool m_bLogged;
    };
    const Row_s rows[] = {
        {"textures/Exact.dds", false}, // the whole name
        {"models/other.dds", false},   // "*.DDS" by extension, in another case
        {"models/other.Dds", false},
        {"music/theme.WAV", false},   // the folder of a pattern does not matter, its extension does
        {"textures/exact.tga", true}, // no pattern for ".tga"
        {"scripts/x.lua", true},      // "other" elements are not entries
        {"models/noextension", true},
    };
    for (const Row_s& row : rows)
    {
        // Both traces of the previous row have to go. Without this, "scripts/x.lua" would follow
        // "textures/exact.tga" with a count of 2, not 1, and an ignored name would find an old
        // file. Removing a file that is not there is no error.
        Game().GetMissingPackage().RemoveAllResources();
        fs::remove(m_User.Path() / "Assets/missing.resdex");
        // Called directly, without InitResourceIndex, so only the ignore list loaded above
        // decides.
        Game().OnMissingResource(row.m_szName);
        EXPECT_EQ(row.m_bLogged, Game().GetMissingPackage().GetResourceCount() == 1) << row.m_szName;
        EXPECT_EQ(row.m_bLogged, User("Assets/missing.resdex") != "<none>") << row.m_szName;
    }
}

TEST_F(ResourceIndexTest, TheLoggerWritesEveryNewlyMissingFileAtOnce)
{
    Game().InitResourceIndex();
    Nimbral::MissingResourceDataObject first(&Nimbral::FrameworkCallbacks::OnMissingResource,
                                             "textures/a.dds");
    // The file is read back after this first trigger, before the next one, so a logger that saved
    // up its entries would fail here.
    Nimbral::FrameworkCallbacks::OnMissingResource.TriggerCallbacks(&first);
    EXPECT_EQ((std::vector<std::string>{"textures/a.dds"}), Files(User("Assets/missing.resdex")));
    Nimbral::MissingResourceDataObject second(&Nimbral::FrameworkCallbacks::OnMissingResource,
                                              "models/b.model");
    Nimbral::FrameworkCallbacks::OnMissingResource.TriggerCallbacks(&second);
    // The same file again is written again; the package lists it once.
    Nimbral::FrameworkCallbacks::OnMissingResource.TriggerCallbacks(&first);
    EXPECT_EQ((std::vector<std::string>{"textures/a.dds", "models/b.model"}),
              Files(User("Assets/missing.resdex")));
    // This test put nothing in the data folder, so any file found there is stray.
    EXPECT_TRUE(StrayWrites({}).empty());
    EXPECT_TRUE(Nimbral::FileManager::Instance().IsResourceTracking());
}

TEST_F(ResourceIndexTest, ADeclarationFirstYieldsAnEmptyListWithAWarning)
{
    // The entry itself is well formed; only the declaration in front of it makes the difference.
    m_Data.Write("resdex_ignore.xml", "<?xml version=\"1.0\"?><ignore><file>*.dds</file></ignore>");
    VisLogCapture log;
    Game().LoadResourceIndexIgnoreList();
    EXPECT_TRUE(Game().GetResourceIndexIgnoreList().empty());
    // Comparing the whole list also proves that there is exactly one warning.
    EXPECT_EQ(
        (std::vector<std::string>{"GameFramework : 'resdex_ignore.xml' begins with an XML declaration; its "
                                  "entries are not read"}),
        log.GetTexts(VLogLevel_e::Warning));
    // A missing file is silent.
    fs::remove(m_Data.Path() / "resdex_ignore.xml");
    // A new capture, so that the warning from the first half is not counted.
    VisLogCapture quiet;
    Game().LoadResourceIndexIgnoreList();
    EXPECT_TRUE(quiet.GetTexts(VLogLevel_e::Warning).empty());
}

TEST_F(ResourceIndexTest, StartUpCarriesTheMissingFilesIntoTheEssentials)
{
    ResourcePackage essentials, missing;
    essentials.AddResource("Textures", "textures/a.dds");
    missing.AddResource("", "models/b.model");
    // One list is stored in binary and the other as XML, though both are named ".resdex": start-up
    // has to read either form.
    m_Data.Write("essentials.resdex", essentials.ToBinary());
    m_Data.Write("missing.resdex", missing.ToXML());
    m_Data.Write("textures/a.dds", "a");
    Game().InitResourceIndex();
    EXPECT_EQ("Missing Resources", Game().GetMissingPackage().GetName());
    EXPECT_EQ(0, Game().GetMissingPackage().GetResourceCount());
    // The essentials' own entries come first, then the ones carried over.
    EXPECT_EQ((std::vector<std::string>{"textures/a.dds", "models/b.model"}),
              Files(User("Assets/essentials.xml")));
    ResourcePackage written;
    ASSERT_TRUE(written.FromBinary(User("Assets/essentials.resdex")));
    // Compares whole entries, while Files compares only the names.
    EXPECT_EQ(Game().GetEssentialsPackage().GetEntries(), written.GetEntries());
    EXPECT_TRUE(Files(User("Assets/missing.resdex")).empty());
    // Preloaded: of the two listed, one file is there.
    EXPECT_TRUE(Game().GetEssentialsPackage().IsLoaded());
    // "models/b.model" was never written to disk, yet the package still counts as loaded.
    EXPECT_EQ(1, Game().GetEssentialsPackage().GetLoadedCount());
    EXPECT_TRUE(StrayWrites({"essentials.resdex", "missing.resdex", "textures/a.dds"}).empty());
}

TEST_F(ResourceIndexTest, NothingMissingWritesNothing)
{
    // With no lists in the data folder, not even an empty "missing.resdex" appears, unlike after a
    // carry-over.
    Game().InitResourceIndex();
    EXPECT_EQ("<none>", User("Assets/essentials.resdex"));
    EXPECT_EQ("<none>", User("Assets/missing.resdex"));
}

// The decision tree: the patch pack whenever "patch.txt" exists; the essentials (index files
// and pack) only while "essentials.pak" does not; "pak.txt" joins the pack, not the index.
TEST_F(ResourceIndexTest, PackFilesFollowTheListsThatExist)
{
    // Each file's content is its own name. The last one is never registered as a resource, so only
    // "patch.txt" can bring it into a pack.
    const std::vector<std::string> data = {"textures/a.dds", "scripts/b.lua", "sound/c.wav",
                                           "p/unterminated.txt"};
    for (const std::string& sName : data)
        m_Data.Write(sName, sName);
    // Registered with a leading "/", which the index must drop to give "textures/a.dds".
    Nimbral::StreamResource* pLoaded =
        Nimbral::StreamManager::Instance().RegisterResource("/textures/a.dds", "Textures");
    Nimbral::StreamManager::Instance().SetLoaded(pLoaded, true);
    // Loaded and present on disk, so its type alone keeps it out of the index.
    Nimbral::StreamManager::Instance().SetLoaded(
        Nimbral::StreamManager::Instance().RegisterResource("scripts/b.lua", "MemoryStreams"), true);
    Nimbral::StreamManager::Instance().RegisterResource("sound/c.wav", "Sounds"); // never loaded
    Nimbral::StreamManager::Instance().SetLoaded(
        Nimbral::StreamManager::Instance().RegisterResource("textures/gone.dds", "Textures"),
        true); // no file
    tinyxml2::XMLDocument settings;
    ASSERT_EQ(tinyxml2::XML_SUCCESS,
              settings.Parse("<s><packfile generate=\"1\" compression_level=\"3\" ignore_ext=\"wav\"/></s>"));
    // Applied once for all the cases below. The ignored extension is written without its dot.
    Game().ApplyUserSettings(settings, "usersettings.xml");

    struct Case_s
    {
        const char* m_szName;
        bool m_bPatchList;
        bool m_bPakList;
        bool m_bEssentialsPak;
    };
    for (const Case_s& c :
         {Case_s{"nothing listed", false, false, false}, Case_s{"both lists", true, true, false},
          Case_s{"essentials packed before", true, true, true}})
    {
        SCOPED_TRACE(c.m_szName);
        // The first case leaves an "essentials.pak" behind; if it stayed, the second would skip
        // the essentials altogether.
        fs::remove_all(m_User.Path() / "Assets");
        Game().GetEssentialsPackage().RemoveAllResources();
        // LF, CRLF and CR line ends and an unterminated last line all keep every character.
        if (c.m_bPatchList)
            m_User.Write("Assets/patch.txt", "scripts/b.lua\r\nsound/c.wav\n\np/unterminated.txt");
        // The lone CR has to split the first two names, and the last path climbs out of the game's
        // folders.
        if (c.m_bPakList)
            m_User.Write("Assets/pak.txt", "sound/c.wav\rscripts/b.lua\n../../etc/passwd\n");
        if (c.m_bEssentialsPak)
            m_User.Write("Assets/essentials.pak", "old");
        VisLogCapture log;
        Game().GeneratePackFile();

        // The pack follows the order of the list, and the blank line in it adds no entry.
        if (c.m_bPatchList)
            // No ignored extensions in the patch.
            EXPECT_EQ((std::vector<std::string>{"scripts/b.lua", "sound/c.wav", "p/unterminated.txt"}),
                      PackFiles("Assets/patch.pak"));
        else
            EXPECT_EQ("<none>", User("Assets/patch.pak"));
        // The patch was checked before this point because an existing "essentials.pak" does not
        // hold it back. "old" shows that the pack was left alone.
        if (c.m_bEssentialsPak)
        {
            EXPECT_EQ("old", User("Assets/essentials.pak"));
            EXPECT_EQ("<none>", User("Assets/essentials.resdex"));
            EXPECT_EQ("<none>", User("Assets/essentials.xml"));
            // What follows concerns a newly written index, which this case does not have.
            continue;
        }
        // Loaded resources whose files exist, not "MemoryStreams", not unloaded ones; one leading
        // "/" off.
        EXPECT_EQ((std::vector<std::string>{"textures/a.dds"}), Files(User("Assets/essentials.xml")));
        ResourcePackage index;
        ASSERT_TRUE(index.FromBinary(User("Assets/essentials.resdex")));
        EXPECT_EQ("Essentials", index.GetName());
        EXPECT_EQ(1, index.GetResourceCount());
        // The pack: the index's files and pak.txt's (but the ignored ".wav" and the refused
        // path outside the game's folders).
        if (c.m_bPakList)
        {
            // "scripts/b.lua" is packed through "pak.txt" although the index leaves it out. The
            // index's files come first.
            EXPECT_EQ((std::vector<std::string>{"textures/a.dds", "scripts/b.lua"}),
                      PackFiles("Assets/essentials.pak"));
            const std::vector<std::string> warnings = log.GetTexts(VLogLevel_e::Warning);
            // Searched for rather than compared as a whole list, so other warnings may stand
            // beside it.
            EXPECT_NE(
                std::find(
                    warnings.begin(), warnings.end(),
                    "FileManager : Refused the path '../../etc/passwd': it leads outside the game's folders"),
                warnings.end());
        }
        else
            EXPECT_EQ((std::vector<std::string>{"textures/a.dds"}), PackFiles("Assets/essentials.pak"));
        EXPECT_TRUE(StrayWrites(data).empty());
    }
}
