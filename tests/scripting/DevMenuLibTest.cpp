// GuiLib.SetGroup: the script's way to the developer menu, its argument checked first.

#include "ScriptTestSupport.h"
#include "TestSupport.h"

#include "nimbral/FileManager.h"
#include "nimbral/GUIManager.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
// Runs a script against a data directory that holds one small menu file, then compares the calls
// the menu movie recorded. SetUp points the file manager at the temporary directory and writes the
// XML before the script asks for the group, and it keeps the pointer from LoadMovie so that the
// test can read the invokes back. TearDown resets the two managers before the base fixture goes
// down.
class DevMenuLibTest : public ScriptTest::Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        Vision::Error.SetEchoToStderr(false);
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        m_Data.Write("interface/dev_menu.xml", R"(<group name="Top"><building name="Keep"/></group>)");
        m_pMovie = Nimbral::GUIManager::Instance().LoadMovie("menus/game_menu");
    }
    void TearDown() override
    {
        Nimbral::GUIManager::Instance().Reset();
        Nimbral::FileManager::Instance().Reset();
        Fixture::TearDown();
    }
    TestSupport::TempDir m_Data;
    Nimbral::ScaleformMovie* m_pMovie = nullptr;
};
} // namespace

TEST_F(DevMenuLibTest, SetGroupFillsTheMenu)
{
    EXPECT_EQ("", Run(R"(
        GuiLib.SetGroup("top")
        -- The script engine counts the arguments from 2.
        expect_error(2, "Expected const char*", GuiLib.SetGroup)
        expect_error(2, "Expected const char*", GuiLib.SetGroup, {})
    )"));
    // The script asks for top while the file says Top, so the group is matched without regard to
    // case. Old buttons are cleared before the group's one building is added.
    EXPECT_EQ((std::vector<Nimbral::ScaleformMovie::Call_t>{{"RemoveAllButtons", ""},
                                                            {"AddBuildingButton", "Keep,Keep"}}),
              m_pMovie->GetInvokes());
}
