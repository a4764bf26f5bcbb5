/*
 * Checks that the random functions a script calls give the same numbers as the native generators
 * behind them. The comparing tests seed a generator, run a Lua chunk, seed it again with the same
 * value and make the same calls natively in the same order. Draws carries the chunk's numbers out
 * through the global list "draws", and Text turns both sides into strings. The gameplay generator
 * warns when it is asked for outside a simulation tick, so the tests hold a tick open unless that
 * warning is what they look for.
 */
#include "ScriptTestSupport.h"

#include "framework/GameFramework.h"
#include "nimbral/RandomMath.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisError.h"

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Compared as a whole with the logged text, so a change to the wording or to the signature in it
// fails the test outside a tick.
const char* const GUARD =
    "class Nimbral::MTRandGenerator &__thiscall TorvaneBase::GameFramework::GetGameplayRNG(void) "
    ": Not in a simulation tick!";

class RandomLibTest : public ScriptTest::Fixture
{
protected:
    // The numbers a chunk puts in the global list "draws", as text with nine digits.
    std::vector<std::string> Draws(const std::string& code)
    {
        // The list is emptied first, so no number of an earlier call is read back.
        EXPECT_EQ("", Run("draws = {} " + code));
        std::vector<std::string> draws;
        lua_getglobal(L, "draws");
        // Lua lists start at 1, and the first nil ends the loop; a chunk must therefore fill the
        // list without holes.
        for (int i = 1;; ++i)
        {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1))
            {
                // The nil is popped too, so the pop after the loop removes the list itself and the
                // stack ends as it began.
                lua_pop(L, 1);
                break;
            }
            draws.push_back(Text(lua_tonumber(L, -1)));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return draws;
    }
    static std::string Text(double d)
    {
        // Nine significant digits tell any two different floats apart, so equal texts mean equal
        // floats.
        char text[64];
        std::snprintf(text, sizeof(text), "%.9g", d);
        return text;
    }
    Nimbral::MTRandGenerator& Gameplay() { return GameFramework::Instance().GetGameplayRNG(); }
};

TEST_F(RandomLibTest, GameplayDrawsAreTheGeneratorsOwn)
{
    Nimbral::ScopedSimulationTick tick;
    VisLogCapture log;
    Gameplay().SetSeed(1234);
    const std::vector<std::string> script = Draws(R"(
        for i = 1, 4 do draws[#draws + 1] = RandomLib.GetRandRange(1, 6) end
        draws[#draws + 1] = RandomLib.GetRandRange(6, 1)       -- reversed bounds, the generator's rule
        draws[#draws + 1] = RandomLib.GetRandRange(-2147483648, 2147483520)
        draws[#draws + 1] = RandomLib.GetNormalizedRand()
        draws[#draws + 1] = RandomLib.GetNormalizedRandNeg()
        draws[#draws + 1] = RandomLib.GetRandFloatRange(-2.5, 7.25)
        draws[#draws + 1] = RandomLib.GetGaussianRand()
        local p = RandomLib.GetRandomPointOnArc(Vector3(100, 200, 5), 300, 90, 45)
        draws[#draws + 1] = p.x draws[#draws + 1] = p.y draws[#draws + 1] = p.z
    )");
    Gameplay().SetSeed(1234);
    std::vector<std::string> native;
    // Integers reach the script as floats, so the native value takes the same cast. It matters for
    // the wide range below: beyond 2^24 a float can't hold every integer.
    for (int i = 0; i < 4; ++i)
        native.push_back(Text(static_cast<float>(Gameplay().GetRandomInt(1, 6))));
    native.push_back(Text(static_cast<float>(Gameplay().GetRandomInt(6, 1))));
    // 2147483520 is 2^31 - 128, itself a float, so the script's upper bound arrives unchanged.
    native.push_back(Text(static_cast<float>(Gameplay().GetRandomInt(INT32_MIN, 2147483520))));
    native.push_back(Text(Gameplay().GetRandomFloat()));
    // Stretches 0 to 1 into -1 to 1: a draw of 0.25 gives -0.5.
    native.push_back(Text(Gameplay().GetRandomFloat() * 2.0f - 1.0f));
    native.push_back(Text(Gameplay().GetRandomFloat(-2.5f, 7.25f)));
    native.push_back(Text(Nimbral::Math::GaussianRand(Gameplay())));
    const VisVector_cl p =
        Nimbral::Math::GetRandomPointOnArc(VisVector_cl(100, 200, 5), 300, 90, 45, Gameplay());
    native.push_back(Text(p.x));
    native.push_back(Text(p.y));
    native.push_back(Text(p.z));
    EXPECT_EQ(native, script);
    // Covers the four draws from 1 to 6 and the one with reversed bounds; single digits compare as
    // text in their numeric order.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(script[i] >= "1" && script[i] <= "6") << script[i];
    EXPECT_TRUE(log.GetLines().empty()) << "no guard warning inside a tick";
}

TEST_F(RandomLibTest, EqualBoundsDrawNothing)
{
    Nimbral::ScopedSimulationTick tick;
    Gameplay().SetSeed(99);
    EXPECT_EQ("", Run(R"(
        eq(RandomLib.GetRandRange(5, 5), 5, "equal ints")
        eq(RandomLib.GetRandRange(-7, -7), -7, "equal negative ints")
        eq(RandomLib.GetRandFloatRange(2.5, 2.5), 2.5, "equal floats")
    )"));
    // Holds only if seeding set the count to zero and none of the three calls drew.
    EXPECT_EQ(0u, Gameplay().GetDrawCount());
    // So the next draw is the one a game without the calls would make.
    const std::vector<std::string> script = Draws("draws[1] = RandomLib.GetRandRange(1, 100)");
    Gameplay().SetSeed(99);
    EXPECT_EQ(std::vector<std::string>{Text(Gameplay().GetRandomInt(1, 100))}, script);
}

TEST_F(RandomLibTest, OutsideATickTheGuardWarnsAndTheDrawStillHappens)
{
    VisLogCapture log;
    EXPECT_EQ("", Run(R"(
        local r = RandomLib.GetNormalizedRand()
        eq(type(r), "number", "a number all the same")
        eq(r >= 0 and r <= 1, true, "in the unit range")
    )"));
    // One draw, one warning: the whole list is compared, so a second line would fail as well.
    EXPECT_EQ(std::vector<std::string>{GUARD}, log.GetTexts(VLogLevel_e::Warning));
    log.Clear();
    // The local generator has no guard.
    EXPECT_EQ("", Run("RandomLib.LocalRand() RandomLib.LocalRand(10)"));
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(RandomLibTest, LocalRandCases)
{
    Nimbral::MTRandGenerator& local = GameFramework::Instance().GetLocalRNG();
    local.SetSeed(7);
    VisLogCapture log;
    EXPECT_EQ("", Run(R"(
        eq(RandomLib.LocalRand(1), 1, "one")
        eq(RandomLib.LocalRand(4, 4), 4, "equal pair")
        eq(RandomLib.LocalRand(1, 2, 3), 1, "three numbers")
        eq(select("#", RandomLib.LocalRand("3")), 0, "a string: no values")
        eq(select("#", RandomLib.LocalRand(1, nil)), 0, "nil: no values")
        eq(select("#", RandomLib.LocalRand(2, true, 3)), 0, "a flag: no values")
    )"));
    // Each call so far had only one possible result or was refused, so none may use up a draw.
    EXPECT_EQ(0u, local.GetDrawCount());
    const std::string message = "LocalRand: Invalid parameters given (must be no parameters or 1 or 2 ints)";
    // One message for each of the three refused calls.
    EXPECT_EQ(std::vector<std::string>(3, message), log.GetTexts(VLogLevel_e::SystemMessage));

    const std::vector<std::string> script = Draws(R"(
        draws[1] = RandomLib.LocalRand()
        draws[2] = RandomLib.LocalRand(6)
        draws[3] = RandomLib.LocalRand(10, 3)
        draws[4] = RandomLib.LocalRand(-3.9)  -- cut toward zero: 1 to -3
    )");
    local.SetSeed(7);
    // The elements of a braced list are evaluated from left to right, so the draws happen in the
    // script's order; function arguments would not promise that. The last one has reversed bounds,
    // since -3.9 is cut to -3.
    const std::vector<std::string> native = {Text(local.GetRandomFloat()), Text(local.GetRandomInt(1, 6)),
                                             Text(local.GetRandomInt(10, 3)),
                                             Text(local.GetRandomInt(1, -3))};
    EXPECT_EQ(native, script);
}
} // namespace
