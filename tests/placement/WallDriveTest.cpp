// The runner's mouse taking a wall line from the HUD script (RunnerMouse.DrawWallLine): only
// while a drive waits for its line, only once, and only a table of 2 to MAX_WALL_POINTS finite
// vectors; anything else is refused with false and the drive keeps waiting.

#include "../scripting/EntityScriptFixture.h"

#include "WallDrive.h"
#include "players/Estate.h"
#include "players/EstateManager.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
Estate* g_pCastle = nullptr;

// Arm(): a new drive for the castle, waiting for its line.
int LuaArm(lua_State* L)
{
    (void)L;
    Runner::StartWallDrive(g_pCastle);
    return 0;
}

class WallDriveTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        g_pCastle = EstateManager::sm_instance.CreateEstate();
        Runner::RegisterRunnerMouse();
        lua_register(L, "Arm", &LuaArm);
    }
    void TearDown() override
    {
        Runner::StopWallDrive();
        g_pCastle = nullptr;
        EstateManager::sm_instance.Reset();
        EntityScriptFixture::TearDown();
    }
};

TEST_F(WallDriveTest, TheMouseTakesOneLineOfTwoToSixtyFourFiniteVectors)
{
    ASSERT_EQ(64, Runner::MAX_WALL_POINTS);
    EXPECT_EQ("", Run(R"(
        local function line(n)
            local points = {}
            for i = 1, n do points[i] = Vector3(100 * i, 50, 0) end
            return points
        end
        eq(RunnerMouse.DrawWallLine(line(2)), false, 'no drive waiting')
        for _, case in ipairs({
            {1, false}, {2, true}, {64, true}, {65, false},
        }) do
            Arm()
            eq(RunnerMouse.DrawWallLine(line(case[1])), case[2], case[1] .. ' points')
        end
        Arm()
        eq(RunnerMouse.DrawWallLine({Vector3(0, 0, 0), 5}), false, 'a number among the points')
        eq(RunnerMouse.DrawWallLine({Vector3(0, 0, 0), Vector3(0 / 0, 0, 0)}), false, 'a point not a number')
        eq(RunnerMouse.DrawWallLine({Vector3(0, 0, 0), Vector3(1 / 0, 0, 0)}), false, 'a point at infinity')
        eq(RunnerMouse.DrawWallLine(line(2)), true, 'still waiting after the refusals')
        eq(RunnerMouse.DrawWallLine(line(2)), false, 'a second line while the first is drawn')
        expect_error(1, 'Expected a table of Vector3', RunnerMouse.DrawWallLine, Vector3(0, 0, 0))
    )"));
}
} // namespace
