/*
 * Checks that the grid walkers and the line iterator behave in Lua as they do when driven directly
 * from C++. The fixture first loads two Lua functions that write a walk down as text; a test then
 * builds the same text natively and compares the two strings, so the expected values come from the
 * C++ walkers and not from stored lists. Agreement is therefore what is proved, not that the
 * native order of cells is right. Further tests cover restarting a walker, refusing bad arguments
 * and wrong self values, and freeing the native object once.
 */
#include "ScriptTestSupport.h"

#include "grid/DiamondSpread.h"
#include "grid/LineIterator.h"
#include "grid/SquareSpread.h"
#include "grid/SquareSpreadEx.h"

#include <string>

using namespace TorvaneBase;

namespace
{
// A Lua walk writes "x,y,r;" per cell (r: radius, or for LineIterator the previous cell).
const char* const WALK = R"(
function walk(w)
    local parts = {}
    while not w:IsEnd() do
        local l = w:GetLocation()
        eq(#w == l, true, "length operator and GetLocation agree")
        parts[#parts + 1] = l.x .. "," .. l.y .. "," .. w:GetCurrentRadius()
        w:Next()
    end
    return table.concat(parts, ";")
end
function walk_line(w)
    local parts = {}
    while not w:IsFinished() do
        local l, p = w:GetCurrentLocation(), w:GetPrevLocation()
        parts[#parts + 1] = l.x .. "," .. l.y .. "," .. p.x .. ":" .. p.y
        w:Next()
    end
    return table.concat(parts, ";")
end
)";

class WalkerScriptTest : public ScriptTest::Fixture
{
protected:
    void SetUp() override
    {
        ScriptTest::Fixture::SetUp();
        // The walk functions must exist as Lua globals before a test body runs. A fatal failure
        // here makes the test framework skip the body, so a broken script is reported once instead
        // of as failing walks.
        ASSERT_EQ("", Run(WALK));
    }

    // Evaluates one Lua expression by assigning it to the global "result" and reading that back as
    // text. Only an expression fits after the equals sign, so callers that need statements wrap
    // them in a function called on the spot. A result that is neither string nor number reads as
    // "(none)", which keeps it apart from the empty string of a walk without cells.
    std::string Eval(const std::string& expression)
    {
        EXPECT_EQ("", Run("result = " + expression));
        lua_getglobal(L, "result");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(none)";
        // The text is copied before the pop, because Lua may collect the string once it is off the
        // stack.
        lua_pop(L, 1);
        return text;
    }

    // The C++ twin of the Lua walk function: the two formats must change together. The walker is
    // taken by value, so the loop uses up its own copy, and one already at its end gives an empty
    // string.
    template <class W> static std::string Native(W walker)
    {
        std::string text;
        for (; !walker.IsEnd(); walker.Next())
        {
            if (!text.empty())
                text += ";";
            const Location& l = walker.GetLocation();
            text += std::to_string(l.x) + "," + std::to_string(l.y) + "," +
                    std::to_string(walker.GetCurrentRadius());
        }
        return text;
    }
};

TEST_F(WalkerScriptTest, SpreadsWalkAsTheNativeWalkers)
{
    struct Case
    {
        int x, y, r;
    };
    // Inside, at the corner, along the far edge, and with a radius reaching past the map.
    const Case cases[] = {{10, 10, 2}, {0, 0, 3}, {63, 30, 2}, {5, 62, 70}};
    for (const Case& c : cases)
    {
        const Location centre(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y));
        // Holds the closing parenthesis of Location in its middle: {10, 10, 2} gives "10, 10), 2",
        // and the calls below complete it to walk(SquareSpread(Location(10, 10), 2)).
        const std::string args =
            std::to_string(c.x) + ", " + std::to_string(c.y) + "), " + std::to_string(c.r);
        EXPECT_EQ(Native(SquareSpread(centre, c.r)), Eval("walk(SquareSpread(Location(" + args + "))"))
            << args;
        EXPECT_EQ(Native(DiamondSpread(centre, c.r)), Eval("walk(DiamondSpread(Location(" + args + "))"))
            << args;
        // The mode goes in after the radius, so for mode 1 the first case becomes
        // SquareSpreadEx(Location(10, 10), 2, 1).
        for (uint32_t mode = 0; mode < 4; ++mode)
            EXPECT_EQ(Native(SquareSpreadEx(centre, c.r, mode)),
                      Eval("walk(SquareSpreadEx(Location(" + args + ", " + std::to_string(mode) + "))"))
                << args << " mode " << mode;
    }
    // An off-map centre is at its end before any Next.
    EXPECT_EQ("", Eval("walk(SquareSpread(Location(-1, 5), 3))"));
    EXPECT_EQ("", Eval("walk(SquareSpreadEx(Location(64, 5), 3, 1))"));
    EXPECT_EQ("", Eval("walk(DiamondSpread(Location(5, 64), 3))"));
}

TEST_F(WalkerScriptTest, InnerCellsAndResets)
{
    std::string native;
    // Here the semicolon follows each cell, the last one too, so the Lua side puts it into its
    // parts and joins them without a separator.
    for (DiamondSpread d(Location(8, 8), 2); !d.IsEnd(); d.Next())
        native += std::to_string(d.GetInnerLocation().x) + "," + std::to_string(d.GetInnerLocation().y) + ";";
    EXPECT_EQ(native, Eval(R"((function()
        local d, parts = DiamondSpread(Location(8, 8), 2), {}
        while not d:IsEnd() do
            local i = d:GetInnerLocation()
            parts[#parts + 1] = i.x .. "," .. i.y .. ";"
            d:Next()
        end
        return table.concat(parts)
    end)())"));
    // Reset restarts in place, as the constructor starts.
    EXPECT_EQ(Native(SquareSpread(Location(20, 20), 1)), Eval(R"((function()
        local s = SquareSpread(Location(5, 5), 1)
        walk(s)
        eq(s:IsEnd(), true, "finished")
        s:Reset(Location(20, 20), 1)
        eq(s:GetCurrentRadius(), 0, "radius 0 again")
        return walk(s)
    end)())"));
    EXPECT_EQ(Native(DiamondSpread(Location(3, 3), 2)), Eval(R"((function()
        local d = DiamondSpread(Location(9, 9), 1)
        walk(d)
        d:Reset(Location(3, 3), 2)
        eq(d:IsEnd(), false, "end flag cleared")
        return walk(d)
    end)())"));
    // Centre, radius and mode all differ from the constructor's, so a value that Reset failed to
    // take over would show up wherever it alters the walk.
    EXPECT_EQ(Native(SquareSpreadEx(Location(6, 7), 2, 3)), Eval(R"((function()
        local s = SquareSpreadEx(Location(1, 1), 1, 0)
        s:Reset(Location(6, 7), 2, 3)
        return walk(s)
    end)())"));
    // This walker has not been run, so its end state can come only from the Reset to an off-map
    // centre.
    EXPECT_EQ("", Eval(R"((function()
        local s = SquareSpread(Location(1, 1), 1)
        s:Reset(Location(-1, 1), 1)
        return walk(s)
    end)())"));
}

TEST_F(WalkerScriptTest, LineIteratorFollowsTheNativeLine)
{
    const VisVector_cl start(150.0f, 150.0f, 0.0f), end(950.0f, 420.0f, 0.0f);
    std::string native;
    // Native cannot serve here: the line iterator ends on IsFinished and reports a previous cell
    // where the spreads report a radius.
    for (LineIterator line(start, end); !line.IsFinished(); line.Next())
    {
        if (!native.empty())
            native += ";";
        const Location& l = line.GetCurrentLocation();
        const Location& p = line.GetPrevLocation();
        native += std::to_string(l.x) + "," + std::to_string(l.y) + "," + std::to_string(p.x) + ":" +
                  std::to_string(p.y);
    }
    EXPECT_EQ(native, Eval("walk_line(LineIterator(Vector3(150, 150, 0), Vector3(950, 420, 0)))"));
    // The equal positions guard the division by length: 0/0 would be NaN, which equals nothing, so
    // the check for fraction 0 would fail.
    EXPECT_EQ("", Run(R"(
        local line = LineIterator(Vector3(150, 150, 0), Vector3(950, 150, 0))
        eq(line:GetFractionTravelled(), 0, "start")
        eq(line:GetTestPosition(), Vector3(150, 150, 0), "test position")
        line:Next()
        local f = line:GetFractionTravelled()
        eq(f > 0 and f <= 1, true, "fraction")
        -- Two equal positions: length 0, fraction 0, finished after one Next.
        local still = LineIterator(Vector3(250, 250, 0), Vector3(250, 250, 0))
        eq(still:GetFractionTravelled(), 0, "no length")
        eq(still:IsFinished(), false, "not yet finished")
        still:Next()
        eq(still:GetCurrentLocation() == Location(-1, -1), true, "invalid cell")
        eq(still:IsFinished(), true, "finished")
    )"));
}

TEST_F(WalkerScriptTest, BadArgumentsMakeNothingAndWrongSelvesAreTypeErrors)
{
    // The "Expected ..." errors are numbered one above the argument's place in the call: the first
    // argument of SquareSpread is reported as 2, and the Location that follows s in Reset as 3. A
    // wrong self is reported as 1. Numbers in strings are refused rather than converted, and so is
    // 0/0, which is no integer.
    EXPECT_EQ("", Run(R"(
        expect_error(2, "Expected Location", SquareSpread, {x = 1, y = 1}, 2)
        expect_error(3, "Expected int", SquareSpread, Location(), "2")
        expect_error(3, "Expected int", DiamondSpread, Location())
        expect_error(4, "Expected int", SquareSpreadEx, Location(), 2, 0/0)
        expect_error(2, "Expected VisVector_cl", LineIterator, Location(), Vector3())
        expect_error(3, "Expected VisVector_cl", LineIterator, Vector3())
        local s, d, e = SquareSpread(Location(), 1), DiamondSpread(Location(), 1), SquareSpreadEx(Location(), 1, 0)
        expect_error(3, "Expected Location", s.Reset, s, 5, 1)
        expect_error(4, "Expected int", s.Reset, s, Location(), "1")
        expect_error(5, "Expected int", e.Reset, e, Location(), 1, nil)
        -- A value of another kind as self, or the dot instead of the colon.
        expect_error(1, "SquareSpread expected, got userdata", s.Next, d)
        expect_error(1, "SquareSpread expected, got no value", s.IsEnd)
        expect_error(1, "DiamondSpread expected, got number", d.GetInnerLocation, 3)
        expect_error(1, "LineIterator expected, got userdata", LineIterator(Vector3(), Vector3()).Next, s)
    )"));
}

TEST_F(WalkerScriptTest, AWalkerIsFreedExactlyOnce)
{
    // Collected walkers are deleted (the leak check would see one left over); a finaliser run by
    // hand (the metatable is hidden, but its entries answer on the value) frees once and leaves a
    // value every entry refuses.
    EXPECT_EQ("", Run(R"(
        for i = 1, 50 do local w = SquareSpread(Location(i, i), 2) w:Next() end
        local w = DiamondSpread(Location(3, 3), 2)
        local gc = w.__gc
        gc(w)
        gc(w)
        expect_error(1, "DiamondSpread expected, got userdata", w.Next, w)
        local l = LineIterator(Vector3(), Vector3(500, 0, 0))
        l.__gc(l)
        expect_error(1, "LineIterator expected, got userdata", l.IsFinished, l)
    )"));
    // The script's locals are out of reach by now, so the collector finalises the two walkers
    // already freed by hand, which must not delete them again. Lua releases a finalised value only
    // in a later cycle, hence the second pass.
    FullCollect();
    FullCollect();
}
} // namespace
