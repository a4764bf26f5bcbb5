// Scripts reach no metatable of the game's: every value the game gives them answers getmetatable
// with a name or false and refuses setmetatable, and no script can make a userdata of its own
// with a metatable. So no script puts a finaliser (__gc) anywhere, which the collector would run
// outside any protected call and outside the instruction budget.

#include "ScriptTestSupport.h"

#include "players/Player.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <cstring>
#include <fstream>
#include <sstream>

using namespace TorvaneBase;

namespace
{
class HiddenMetatableTest : public ScriptTest::Fixture
{
};

TEST_F(HiddenMetatableTest, NoValueTheGameGivesScriptsOpensItsMetatable)
{
    VSmartPtr<Player> player = new Player(3);
    SetGlobal("p", player);
    EXPECT_EQ("", Run(R"(
        local cases = {
            {"vector", Vector3(1, 2, 3), "vector3"},
            {"box", BoundingBox(Vector3(), Vector3(1, 1, 1)), "boundingbox"},
            {"location", Location(1, 2), "Location"},
            {"line", LineIterator(Vector3(), Vector3(500, 0, 0)), "LineIterator"},
            {"square", SquareSpread(Location(), 1), "SquareSpread"},
            {"square ex", SquareSpreadEx(Location(), 1, 0), "SquareSpreadEx"},
            {"diamond", DiamondSpread(Location(), 1), "DiamondSpread"},
            {"proxy", p, "Player"},
            {"class table", Player, false},
            {"string", "text", false},
        }
        for _, case in ipairs(cases) do
            local name, value, answer = case[1], case[2], case[3]
            eq(getmetatable(value), answer, name)
        end
        local ok, err = pcall(setmetatable, Player, {})
        eq(ok, false, "a class table's metatable is kept")
        eq(string.find(err, "cannot change a protected metatable", 1, true) ~= nil, true, err)
        eq(newproxy, nil, "newproxy")
        -- The entries still answer on the values, the hidden ones too.
        eq(Vector3(3, 4, 0):GetLength(), 5, "a vector's method")
        eq(type(SquareSpread(Location(), 1).__gc), "function", "a walker's own finaliser")
        eq(("a"):rep(3), "aaa", "a string's method")
    )"));

    // A script instance's environment: its metatable is the instance's, not the script's.
    VSmartPtr<VScriptInstance> spScript = new VScriptInstance();
    const char* szSource = "local ok = pcall(setmetatable, getfenv(1), {})\n"
                           "EnvironmentKept = not ok and getmetatable(getfenv(1)) == false\n"
                           "_G.EnvironmentKept = EnvironmentKept\n";
    ASSERT_TRUE(spScript->LoadScript("scripts/test.lua", szSource, std::strlen(szSource)));
    lua_getglobal(L, "EnvironmentKept");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

// The bundled interface script's own tables (the headless HUD that logs what it is told) are
// handed to every script in the global table, so they keep their metatables as the game's do;
// they log as before, and the chat display the game script put up stays.
TEST_F(HiddenMetatableTest, TheInterfaceScriptsTablesKeepTheirMetatables)
{
    std::ifstream in(TestSupport::SourceDir() + "/game/scripts/interface/hud.lua");
    std::stringstream source;
    source << in.rdbuf();
    ASSERT_FALSE(source.str().empty());
    ASSERT_EQ("", Run("HUD = { Messages = { AddChat = function() Chatted = true end } }"));
    ASSERT_EQ("", Run(source.str()));
    VisLogCapture log;
    EXPECT_EQ("", Run(R"(
        for _, name in ipairs({"Lobby", "Messages", "Profile", "ScoreScreen"}) do
            local t = HUD[name]
            eq(getmetatable(t), false, name)
            local ok, err = pcall(setmetatable, t, {})
            eq(ok, false, name .. " kept")
            eq(string.find(err, "cannot change a protected metatable", 1, true) ~= nil, true, err)
        end
        HUD.Lobby.SetStatusText("ready", 17)
        HUD.Profile.ShowName("Alda")
        HUD.Messages.AddChat("Brun", 29, "hi")
        eq(Chatted, true, "the game's chat display")
        HUD.Messages.Clear()
    )"));
    for (const char* szLine : {"HUD.Lobby.SetStatusText(\"ready\", 17)", "HUD.Profile.ShowName(\"Alda\")",
                               "HUD.Messages.Clear()"})
        EXPECT_TRUE(log.Contains(szLine)) << szLine;
}
} // namespace
