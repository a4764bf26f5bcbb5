// The console's "builder" and "mouse" commands: typed text is checked word by word, and mouse
// input is queued for the next frame, whose input step sees its presses.

#include "PlacementTestSupport.h"

#include "nimbral/InputManager.h"
#include "vision/VAction.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;
using namespace PlacementTest;

namespace
{
// Builds on the shared map by adding what the typed lines act on: the registered actions, the
// input manager and the builder manager. The last two are singletons, so both are set up and reset
// around every test.
class ConsoleCommandsTest : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        Vision::ActionManager.RegisterModule(&g_TorvaneModule);
        Nimbral::InputManager::Instance().Init(163);
        BuilderManager::sm_singleton.Init();
    }
    void TearDown() override
    {
        // Both singletons are reset while the map still exists; the base class takes down the
        // terrain, estates and players after them.
        BuilderManager::sm_singleton.Reset();
        Nimbral::InputManager::Instance().Reset();
        MapFixture::TearDown();
    }
};

TEST_F(ConsoleCommandsTest, LinesAreCheckedWordByWord)
{
    struct Row
    {
        const char* m_szLine;
        int m_iResult;
    };
    // Rows sit in pairs on either side of a limit: a count of 1000 is accepted and 1001 refused, a
    // coordinate of 1e9 is accepted and 1.1e9 refused. A count must be whole, so 4.5 fails, but -2
    // passes.
    const Row rows[] = {
        {"builder start Actor Soldier 4", 1},
        {"builder start Actor Soldier 4.5", 0},
        {"builder start Actor Soldier x", 0},
        {"builder start Actor Soldier 1001", 0},
        {"builder start Actor Soldier 1000", 1},
        {"builder start Actor Soldier -2", 1},
        {"builder start GameEntity Hut", 1},
        {"builder start GameEntity", 0},
        {"builder stop", 1},
        {"builder go", 0},
        {"mouse move 10 20", 1},
        {"mouse move 10", 0},
        {"mouse move 10 nan", 0},
        {"mouse move 1e9 0", 1},
        {"mouse move 1.1e9 0", 0},
        {"mouse left down", 1},
        {"mouse right up", 1},
        {"mouse middle down", 0},
        {"mouse left sideways", 0},
    };
    // Nothing is reset between rows, so each line runs on the state left by the accepted ones
    // before it.
    for (const Row& row : rows)
        EXPECT_EQ(Vision::ActionManager.Execute(row.m_szLine), row.m_iResult) << row.m_szLine;
}

TEST_F(ConsoleCommandsTest, QueuedMouseInputReachesTheNextFrame)
{
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    ASSERT_EQ(Vision::ActionManager.Execute("builder start Actor Soldier 4"), 1);
    // The word after "start" selects the builder, so "Actor" must yield the very object registered
    // under that name.
    EXPECT_EQ(BuilderManager::sm_singleton.GetCurrentBuilder(),
              BuilderManager::sm_singleton.GetBuilder("Actor"));
    ASSERT_EQ(Vision::ActionManager.Execute("mouse move 300 400"), 1);
    ASSERT_EQ(Vision::ActionManager.Execute("mouse left down"), 1);
    EXPECT_FALSE(input.GetMouseInputIsPressed(Nimbral::InputManager::INPUT_MOUSE_LEFT))
        << "not before the frame";
    input.Update(0.025f);
    EXPECT_TRUE(input.WasPressedThisFrame(Nimbral::InputManager::INPUT_MOUSE_LEFT));
    EXPECT_TRUE(input.HasMouseChanged());
    EXPECT_EQ(input.GetMouseX(), 300.0f);
    EXPECT_EQ(input.GetMouseY(), 400.0f);
    // With nothing queued for this second frame, the press edge ends while the button stays down,
    // since no "mouse left up" was sent.
    input.Update(0.025f);
    EXPECT_FALSE(input.WasPressedThisFrame(Nimbral::InputManager::INPUT_MOUSE_LEFT));
    EXPECT_TRUE(input.GetMouseInputIsPressed(Nimbral::InputManager::INPUT_MOUSE_LEFT));
    EXPECT_FALSE(input.HasMouseChanged()) << "held on a still mouse";
}
} // namespace
