/*
 * Checks the Location value that scripts use for map cells: how it is built, read, changed,
 * compared and measured, and how it passes between Lua and native code. Most checks run as Lua
 * chunks, which return an empty string when all their comparisons hold; the last test calls the
 * native conversions directly. Two widths run through all of it: the script value stores 32-bit
 * fields, while bindings and copies see the low 16 bits with their sign.
 */
#include "ScriptTestSupport.h"

#include "scripting/LocationScript.h"

using namespace TorvaneBase;

namespace
{
using LocationScriptTest = ScriptTest::Fixture;

TEST_F(LocationScriptTest, ConstructorForms)
{
    // 65541 is 65536 + 5, so a copy keeps 5, and 65535 has all 16 low bits set and becomes -1.
    // World positions are cut towards zero and not rounded down: -50 falls in cell 0, and -100 is
    // the first to give -1.
    EXPECT_EQ("", Run(R"(
        local l = Location()
        eq(l.x, 0, "none x") eq(l.y, 0, "none y")
        l = Location(3, 4)
        eq(l.x, 3, "two x") eq(l.y, 4, "two y")
        eq(Location(nil, 7).x, 0, "absent x defaults to 0")
        eq(Location(5, nil).y, 0, "absent y defaults to 0")
        expect_error(3, "Expected int", Location, 1, "2")
        -- One value of another kind comes back unchanged; three or more give the last.
        eq(Location(3), 3, "one number")
        eq(Location("a"), "a", "one string")
        eq(Location(1, 2, 3), 3, "three")
        -- A copy keeps only the low 16 bits, sign-extended.
        local big = Location(65536 + 5, 65535)
        local edge = Location(Location(32767, 32768))
        eq(edge.x, 32767, "the last value kept") eq(edge.y, -32768, "the first value that wraps")
        local copy = Location(big)
        eq(copy.x, 5, "copy x") eq(copy.y, -1, "copy y")
        eq(rawequal(copy, big), false, "a new value")
        -- From a world position: truncate, divide by the cell edge (100), truncate.
        local cases = {{199.9, -50, 1, 0}, {-99.9, 99.9, 0, 0}, {-100, 250, -1, 2}, {6399, 0, 63, 0}}
        for i, c in ipairs(cases) do
            local v = Location(Vector3(c[1], c[2], 0))
            eq(v.x, c[3], "vector x " .. i) eq(v.y, c[4], "vector y " .. i)
        end
    )"));
}

TEST_F(LocationScriptTest, FieldsAreKept32BitButReadAs16Bit)
{
    // Assigning a field keeps 32 bits, while Set and Move cut at once: -65537 becomes -1, and
    // moving 32767 by 1 wraps to -32768. Keys are judged by their first character, so "1st" writes
    // y, but the number 1 is refused because a key must be a string.
    EXPECT_EQ("", Run(R"(
        local l = Location(65536 + 5, 0)
        eq(l.x, 65541, "the script value keeps 32 bits")
        eq(l:GetOffset(), 5, "a binding sees the low 16 bits")
        eq(l:IsValid(), true, "cell 5 is on the map")
        -- __index decides by the first character only.
        l = Location(7, 9)
        for _, k in ipairs({"x", "0", "xyz", "0.5"}) do eq(l[k], 7, "key " .. k) end
        for _, k in ipairs({"y", "1", "yes"}) do eq(l[k], 9, "key " .. k) end
        eq(l.z, nil, "other keys look up methods")
        eq(type(l.GetOffset), "function", "method")
        expect_error(3, "Expected const char*", function() return l[1] end)
        -- __newindex stores all 32 bits; other keys are ignored.
        l.x = 70000
        eq(l.x, 70000, "x stored")
        l["1st"] = -2
        eq(l.y, -2, "y stored by first character")
        l.z = 4
        expect_error(4, "Expected int", function() l.x = "3" end)
        expect_error(3, "Expected const char*", function() l[true] = 3 end)
        -- Set and Move cut to 16 bits at once.
        l:Set(65536 + 5, -65537)
        eq(l.x, 5, "Set x") eq(l.y, -1, "Set y")
        l:Set(32767, -32768)
        l:Move(1, -1)
        eq(l.x, -32768, "Move wraps x") eq(l.y, 32767, "Move wraps y")
        expect_error(3, "Expected int", l.Set, l, "1", 2)
        expect_error(4, "Expected int", l.Move, l, 1)
    )"));
}

TEST_F(LocationScriptTest, ArithmeticAndEquality)
{
    // Twice 2147483520 is 4294967040, which is 256 short of 2^32 and so wraps to -256. A 16-bit
    // sum would have cut 70001 as well. The operand at fault sets the error number: 3 for the
    // right one, 2 for the left.
    EXPECT_EQ("", Run(R"(
        local a, b = Location(3, 4), Location(3, 4)
        eq(a == b, true, "distinct values with equal cells")
        eq(a ~= Location(4, 3), true, "different cells")
        local s = a + Location(10, -20)
        eq(s.x, 13, "sum x") eq(s.y, -16, "sum y")
        local d = a - Location(10, -20)
        eq(d.x, -7, "difference x") eq(d.y, 24, "difference y")
        -- 32-bit arithmetic on the stored values.
        local w = Location(2147483520, 70000) + Location(2147483520, 1)
        eq(w.x, -256, "the stored sum wraps in 32 bits")
        eq(w.y, 70001, "not cut to 16 bits")
        expect_error(3, "Expected Location", function() return a + 1 end)
        expect_error(2, "Expected Location", function() return 1 - a end)
    )"));
}

TEST_F(LocationScriptTest, DistancesByTable)
{
    // The tile distance takes diagonal steps first: for (3, 4) that is three at 1.414 and one
    // straight, 5.242 in all. Across the whole grid each difference is 65535, whose square,
    // 4294836225, does not fit a signed 32-bit integer; squaring in that type would spoil the
    // result. Fractions are compared as text with four decimals.
    EXPECT_EQ("", Run(R"(
        -- {dx, dy, straight, squared, manhattan, tile, approx, longest}
        local cases = {
            {0, 0, 0, 0, 0, 0, 0, 0},
            {10, 0, 10, 100, 10, 10, 10, 10},
            {3, 4, 5, 25, 7, 1 + 3 * 1.414, 5, 4},
            {-3, -4, 5, 25, 7, 1 + 3 * 1.414, 5, 4},
            {1, 20, math.sqrt(401), 401, 21, 19 + 1.414, 20, 20},
        }
        local function f(x) return string.format("%.4f", x) end
        for i, c in ipairs(cases) do
            local a, b = Location(5, 5), Location(5 + c[1], 5 + c[2])
            eq(f(a:GetDistanceTo(b)), f(c[3]), "straight " .. i)
            eq(a:GetSquaredDistanceTo(b), c[4], "squared " .. i)
            eq(a:GetManhattanDistanceTo(b), c[5], "manhattan " .. i)
            eq(f(a:GetTileDistanceTo(b)), f(c[6]), "tile " .. i)
            eq(a:GetApproxDistanceTo(b), c[7], "approx " .. i)
            eq(a:GetLongestDistanceTo(b), c[8], "longest " .. i)
        end
        -- The farthest cells: the squares pass 32 bits.
        local lo, hi = Location(-32768, -32768), Location(32767, 32767)
        eq(f(lo:GetDistanceTo(hi)), "92680.4844", "straight across the whole grid")
        eq(f(lo:GetDistanceTo(Location(32767, -32768))), "65535.0000", "straight along one axis")
        local a = Location()
        for _, name in ipairs({"GetDistanceTo", "GetSquaredDistanceTo", "GetManhattanDistanceTo",
                               "GetTileDistanceTo", "GetApproxDistanceTo", "GetLongestDistanceTo"}) do
            expect_error(3, "Expected Location", a[name], a, {x = 1, y = 1})
            expect_error(2, "Expected Location", a[name], Vector3(), a)
        end
    )"));
}

// Valid cells run from 0 to 63. IsEdge is also true outside the map, so it does not imply IsValid:
// (64, 5) is an edge but not valid. Offsets count row by row, so (2, 3) gives 2 + 64 * 3 = 194,
// and the centre lies half a cell, 50 units, past the corner.
TEST_F(LocationScriptTest, MapEdgesAndPositions)
{
    // The map is 64 cells of 100 units.
    EXPECT_EQ("", Run(R"(
        -- {x, y, IsValid, IsEdge}
        local cases = {
            {0, 0, true, true}, {1, 1, true, false}, {62, 62, true, false}, {63, 5, true, true},
            {5, 63, true, true}, {64, 5, false, true}, {-1, -1, false, true}, {5, 0, true, true},
        }
        for i, c in ipairs(cases) do
            local l = Location(c[1], c[2])
            eq(l:IsValid(), c[3], "IsValid " .. i)
            eq(l:IsValidMapLocation(), c[3], "IsValidMapLocation " .. i)
            eq(l:IsEdge(), c[4], "IsEdge " .. i)
        end
        eq(GameLib.LocationDimension(), 64, "dimension")
        eq(GameLib.LocationSize(), 100, "size")
        local l = Location(2, 3)
        eq(l:GetSize(), 100, "GetSize")
        eq(l:GetOffset(), 2 + 64 * 3, "offset")
        eq(l:GetPosition(), Vector3(200, 300, 0), "corner")
        eq(l:GetMidPosition(), Vector3(250, 350, 0), "centre")
        eq(l:GetMidBasePosition(), Vector3(250, 350, 0), "centre without a height layer")
        expect_error(2, "Expected Location", l.IsValid)
        expect_error(2, "Expected Location", l.GetOffset, 5)
    )"));
}

TEST_F(LocationScriptTest, NativeConversions)
{
    // Neither -3 nor 70 lies on a map of 64 cells, yet both come back unchanged: the conversion
    // does not check the map's bounds.
    LocationScript::Push(L, Location(-3, 70));
    Location cell;
    EXPECT_TRUE(LocationScript::Read(L, -1, cell));
    EXPECT_EQ(Location(-3, 70), cell);
    lua_pushinteger(L, 5);
    // The number 5 is now on top, so -1 no longer means the Location beneath it. A refused Read
    // leaves the output as it was, which the next line checks.
    EXPECT_FALSE(LocationScript::Read(L, -1, cell));
    EXPECT_EQ(Location(-3, 70), cell);
    EXPECT_EQ(nullptr, LocationScript::Check(L, -1));
    // Clears both pushed values, as Read and Check leave the stack alone.
    lua_settop(L, 0);
}
} // namespace
