// The developer menu: each kind of button with its exact invoke string, the group search through
// nested groups in document order, and the file's failures (missing, a declaration first).

#include "framework/GameFramework.h"

#include "nimbral/FileManager.h"
#include "nimbral/GUIManager.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;
using Call_t = Nimbral::ScaleformMovie::Call_t;

namespace
{
// Each oddity serves a check: Peasant has no number, Towers is empty, Walls holds an element of
// unknown kind, Deeper ends a branch three groups below Root, and Second stands beside Root
// instead of inside it.
const char* const MENU = R"(<group name="Root">
  <building name="Keep"/>
  <group name="Soldiers">
    <actor name="Archer" number="12"/>
    <actor name="Peasant"/>
    <group name="Deep">
      <group name="Deeper"><building name="Well"/></group>
    </group>
  </group>
  <group name="Walls">
    <building name="Gatehouse"/>
    <unknown name="Nothing"/>
    <group name="Towers"/>
  </group>
</group>
<group name="Second"><building name="Hut"/></group>)";

// Gives each test an empty data directory and a fresh movie. The menu code is never handed the
// movie; its calls are read back from the movie's list of invokes.
class DevMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vision::Error.SetEchoToStderr(false);
        Nimbral::FileManager::Instance().Reset();
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        // Loaded under the name the menu code is expected to look up; without this movie, setting
        // a group does nothing.
        m_pMovie = Nimbral::GUIManager::Instance().LoadMovie("menus/game_menu");
    }
    // Resetting the GUI manager drops the movie, so m_pMovie must not be used after it.
    void TearDown() override
    {
        Nimbral::GUIManager::Instance().Reset();
        Nimbral::FileManager::Instance().Reset();
    }
    // The game object is not reset between tests, so a test that switches a mode on has to switch
    // it off again.
    static GameFramework& Game() { return GameFramework::Instance(); }

    TestSupport::TempDir m_Data;
    Nimbral::ScaleformMovie* m_pMovie = nullptr;
};
} // namespace

TEST_F(DevMenuTest, EachChildGivesItsButton)
{
    m_Data.Write("interface/dev_menu.xml", MENU);
    struct Row_s
    {
        const char* m_szGroup;
        std::vector<Call_t> m_Expected;
    };
    // Only direct children become buttons, in document order. An actor's label joins name and
    // number, and a missing number reads as 0, giving "Peasant x 0". The lower-case "soldiers"
    // shows that the search ignores case, and Walls gives two buttons for three children because
    // the unknown element is passed over.
    const Row_s rows[] = {
        {"Root",
         {{"AddBuildingButton", "Keep,Keep"},
          {"AddGroupButton", "Soldiers,Soldiers"},
          {"AddGroupButton", "Walls,Walls"}}},
        {"soldiers",
         {{"AddActorButton", "Archer x 12,Archer,12"},
          {"AddActorButton", "Peasant x 0,Peasant,0"},
          {"AddGroupButton", "Deep,Deep"}}},
        // Found after the search left the end of a branch three groups deep, climbing two levels.
        {"Walls", {{"AddBuildingButton", "Gatehouse,Gatehouse"}, {"AddGroupButton", "Towers,Towers"}}},
        {"Deeper", {{"AddBuildingButton", "Well,Well"}}},
        {"Towers", {}},
        {"Second", {{"AddBuildingButton", "Hut,Hut"}}},
    };
    for (const Row_s& row : rows)
    {
        // The movie keeps adding to its list, so without this a row would also see the calls of
        // the rows before it.
        m_pMovie->ClearInvokes();
        EXPECT_TRUE(Game().LoadDefinitionXML(row.m_szGroup)) << row.m_szGroup;
        EXPECT_EQ(row.m_Expected, m_pMovie->GetInvokes()) << row.m_szGroup;
    }
    m_pMovie->ClearInvokes();
    VisLogCapture log;
    // A group that is not found gives false but no warning, unlike the file failures tested
    // further down.
    EXPECT_FALSE(Game().LoadDefinitionXML("Nowhere"));
    EXPECT_TRUE(m_pMovie->GetInvokes().empty());
    EXPECT_TRUE(log.GetTexts(VLogLevel_e::Warning).empty());
}

TEST_F(DevMenuTest, SetGroupEmptiesTheMenuFirst)
{
    m_Data.Write("interface/dev_menu.xml", MENU);
    Game().SetDevMenuGroup("Second");
    // The removal must come first; the other way round it would wipe the button just added.
    EXPECT_EQ((std::vector<Call_t>{{"RemoveAllButtons", ""}, {"AddBuildingButton", "Hut,Hut"}}),
              m_pMovie->GetInvokes());
    // Without the movie, nothing; in the reduced mode, nothing.
    Nimbral::GUIManager::Instance().Reset();
    Game().SetDevMenuGroup("Second");
    // The reset dropped the old movie, so the pointer is fetched anew. Its list starts empty, and
    // the last check therefore covers the call made in reduced mode.
    m_pMovie = Nimbral::GUIManager::Instance().LoadMovie("menus/game_menu");
    Game().SetReducedMode(true);
    Game().SetDevMenuGroup("Second");
    Game().SetReducedMode(false);
    EXPECT_TRUE(m_pMovie->GetInvokes().empty());
}

TEST_F(DevMenuTest, AnUnreadableFileOrADeclarationFirstIsReported)
{
    VisLogCapture log;
    // Nothing has been written to the temporary directory yet, so the file is missing.
    EXPECT_FALSE(Game().LoadDefinitionXML("Root"));
    // The warning for a missing file names the resolved absolute path, while the one for a
    // declaration names the relative path.
    const std::string sPath = Nimbral::FileManager::Instance().ResolveAbsolutePath("interface/dev_menu.xml");
    EXPECT_EQ((std::vector<std::string>{"GameFramework::LoadDefinitionXML : Unable to open file '" + sPath +
                                        "'; Aborting Load"}),
              log.GetTexts(VLogLevel_e::Warning));

    // The same menu that loads elsewhere, so the refusal comes from the declaration alone and not
    // from a missing group.
    m_Data.Write("interface/dev_menu.xml", std::string("<?xml version=\"1.0\"?>") + MENU);
    VisLogCapture declaration;
    EXPECT_FALSE(Game().LoadDefinitionXML("Root"));
    EXPECT_TRUE(m_pMovie->GetInvokes().empty());
    EXPECT_EQ(
        (std::vector<std::string>{"GameFramework::LoadDefinitionXML : 'interface/dev_menu.xml' begins with "
                                  "an XML declaration; its groups are not read"}),
        declaration.GetTexts(VLogLevel_e::Warning));
}

// The sample game's own files read as they should: its menu, its ignore list and its settings.
TEST_F(DevMenuTest, TheSampleGameFilesRead)
{
    // Replaces the temporary directory from SetUp; the reset in TearDown undoes it.
    Nimbral::FileManager::Instance().SetDataDirectory(std::string(TORVANE_SOURCE_DIR) + "/game");
    VisLogCapture log;
    EXPECT_TRUE(Game().LoadDefinitionXML("Units"));
    // Archer appears twice with different numbers: entries sharing a name are neither merged nor
    // reordered.
    EXPECT_EQ((std::vector<Call_t>{{"AddActorButton", "Peasant x 5,Peasant,5"},
                                   {"AddActorButton", "Spearman x 10,Spearman,10"},
                                   {"AddActorButton", "Archer x 10,Archer,10"},
                                   {"AddActorButton", "Archer x 1,Archer,1"}}),
              m_pMovie->GetInvokes());
    Game().LoadResourceIndexIgnoreList();
    EXPECT_EQ((std::vector<std::string>{"scripts/debug.lua", "*.tmp", "*.bak"}),
              Game().GetResourceIndexIgnoreList());
    // Clears what an earlier load may have left, so that the values checked come from the sample's
    // settings file.
    Game().ResetUserSettings();
    Game().LoadUserSettings();
    EXPECT_EQ(6, Game().GetPackFileCompressionLevel());
    EXPECT_EQ((std::vector<std::string>{"wav", "ogg"}), Game().GetIgnoredExtensions());
    // One capture spans all three loads, so a warning from the menu, the ignore list or the
    // settings fails here.
    EXPECT_TRUE(log.GetTexts(VLogLevel_e::Warning).empty());
}
