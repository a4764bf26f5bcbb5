/*
 * Gives scripts a mutable grid cell with a constructor, operators and distance queries. Entries
 * that read or write the stored pair go through SelfValue or Check and see all 32 bits; the
 * geometry entries go through Self or Differences and see the native 16-bit cell. Push creates the
 * userdata and Check recognises it by the same metatable name, which LuaFuncs::Init registers
 * through TYPE_INFO.
 */
#include "scripting/LocationScript.h"

#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

#include <cmath>
#include <cstdlib>

namespace TorvaneBase
{
namespace
{
using Script::ArgError;

// Masking and then passing through uint16_t keeps the low 16 bits of any input: 40000 becomes
// -25536 and 65536 becomes 0.
int16_t Cut(int32_t iValue)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(iValue) & 0xFFFFu));
}

// Self at position 1 ("Expected Location" as argument 2), read as a native cell.
Script::Cell_s Self(lua_State* L)
{
    return Script::CheckLocation(L, 1);
}

// The stored pair of self, for the entries that write it.
LocationScript::Value_s* SelfValue(lua_State* L)
{
    // Callers use the result without a null test, so they rely on ArgError not returning. A write
    // through the pointer shows in every script variable that refers to the same Location.
    LocationScript::Value_s* pValue = LocationScript::Check(L, 1);
    if (!pValue)
        ArgError(L, 2, "Expected Location");
    return pValue;
}

// The differences of self and the other cell (position 2, "Expected Location" as argument 3).
void Differences(lua_State* L, int& dx, int& dy)
{
    // The result is other minus self. Two 16-bit coordinates differ by at most 65535, so an int
    // holds it.
    const Script::Cell_s a = Self(L);
    const Script::Cell_s b = Script::CheckLocation(L, 2);
    dx = b.x - a.x;
    dy = b.y - a.y;
}

// The key's first character decides: '0' or 'x' is x, '1' or 'y' is y.
int KeyAxis(const char* szKey)
{
    // Only the first character is read, so "xyz" also means x, and a method whose name began with
    // one of these four characters could not be reached through Index. An empty key gives -1.
    if (szKey[0] == '0' || szKey[0] == 'x')
        return 0;
    if (szKey[0] == '1' || szKey[0] == 'y')
        return 1;
    return -1;
}

// Answers from the full stored pair: after x = 70000 a script reads back 70000, although native
// calls see 4464.
int Index(lua_State* L)
{
    const LocationScript::Value_s* pValue = SelfValue(L);
    const char* szKey = Script::CheckString(L, 2);
    switch (KeyAxis(szKey))
    {
    case 0:
        Script::PushInt(L, pValue->x);
        break;
    case 1:
        Script::PushInt(L, pValue->y);
        break;
    default:
        LUA_GetFunction(L);
        break;
    }
    return 1;
}

// The value is checked before the key is judged, so a bad value raises even under an unknown key.
// A good value under an unknown key is dropped silently.
int NewIndex(lua_State* L)
{
    LocationScript::Value_s* pValue = SelfValue(L);
    const char* szKey = Script::CheckString(L, 2);
    const int iValue = Script::CheckInt(L, 3);
    const int iAxis = KeyAxis(szKey);
    if (iAxis == 0)
        pValue->x = iValue;
    else if (iAxis == 1)
        pValue->y = iValue;
    return 0;
}

// Compares the stored 32-bit pairs, so (65536, 0) and (0, 0) differ although both become the
// native cell (0, 0). An operand that is no Location gives false instead of an error.
int Eq(lua_State* L)
{
    const LocationScript::Value_s* pA = LocationScript::Check(L, 1);
    const LocationScript::Value_s* pB = LocationScript::Check(L, 2);
    lua_pushboolean(L, pA && pB && pA->x == pB->x && pA->y == pB->y);
    return 1;
}

// Wrapping 32-bit sums and differences, as the stored values are kept.
int32_t Wrap(int64_t iValue)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(iValue)));
}

int Arithmetic(lua_State* L, int iSign)
{
    // The result exists, filled with (0, 0), before either operand is known to be good.
    LocationScript::Push(L, 0, 0);
    // An operator call passes two operands, so the result sits at position 3 and the checks of
    // positions 1 and 2 see the operands.
    LocationScript::Value_s* pResult = LocationScript::Check(L, -1);
    const LocationScript::Value_s* pA = LocationScript::Check(L, 1);
    if (!pA)
        ArgError(L, 2, "Expected Location");
    const LocationScript::Value_s* pB = LocationScript::Check(L, 2);
    if (!pB)
        ArgError(L, 3, "Expected Location");
    // Widening to 64 bits comes first, so the sum cannot overflow before Wrap cuts it. The
    // operands stay unchanged: (5, 2) - (7, 1) gives a new (-2, 1).
    pResult->x = Wrap(static_cast<int64_t>(pA->x) + iSign * static_cast<int64_t>(pB->x));
    pResult->y = Wrap(static_cast<int64_t>(pA->y) + iSign * static_cast<int64_t>(pB->y));
    return 1;
}

int Add(lua_State* L)
{
    return Arithmetic(L, 1);
}

int Sub(lua_State* L)
{
    return Arithmetic(L, -1);
}

// Unlike an assignment to x or y, this stores cut values: Set(70000, -1) leaves (4464, -1). Both
// arguments are checked before either is stored, so a bad y leaves the old pair whole.
int Set(lua_State* L)
{
    LocationScript::Value_s* pValue = SelfValue(L);
    const int x = Script::CheckInt(L, 2);
    const int y = Script::CheckInt(L, 3);
    pValue->x = Cut(x);
    pValue->y = Cut(y);
    return 0;
}

int GetPosition(lua_State* L)
{
    LUA_CreateVector3(L, Self(L).ToLocation().GetPosition());
    return 1;
}

int GetMidPosition(lua_State* L)
{
    LUA_CreateVector3(L, Self(L).ToLocation().GetMidPosition());
    return 1;
}

int GetMidBasePosition(lua_State* L)
{
    LUA_CreateVector3(L, Self(L).ToLocation().GetMidBasePosition());
    return 1;
}

int Move(lua_State* L)
{
    LocationScript::Value_s* pValue = SelfValue(L);
    const int dx = Script::CheckInt(L, 2);
    const int dy = Script::CheckInt(L, 3);
    // The old value is cut before the step is added, and the sum wraps at 16 bits: 70000 moved by
    // 1 becomes 4465, and 32767 moved by 1 becomes -32768.
    pValue->x = static_cast<int16_t>(static_cast<uint16_t>(Cut(pValue->x) + dx));
    pValue->y = static_cast<int16_t>(static_cast<uint16_t>(Cut(pValue->y) + dy));
    return 0;
}

// Reads no argument, so the same function serves as a method and as GameLib's LocationSize.
int GetSize(lua_State* L)
{
    Script::PushFloat(L, Location::SIZE);
    return 1;
}

int GetDistanceTo(lua_State* L)
{
    int dx = 0, dy = 0;
    Differences(L, dx, dy);
    // Cells lie up to 65535 apart on an axis: the squares are summed in 64 bits.
    Script::PushFloat(
        L, std::sqrt(static_cast<float>(static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy)));
    return 1;
}

int GetSquaredDistanceTo(lua_State* L)
{
    int dx = 0, dy = 0;
    Differences(L, dx, dy);
    // Widened before multiplying, since 65535 squared already exceeds an int.
    Script::PushInt(L, static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy);
    return 1;
}

int GetManhattanDistanceTo(lua_State* L)
{
    int dx = 0, dy = 0;
    Differences(L, dx, dy);
    Script::PushInt(L, std::abs(dx) + std::abs(dy));
    return 1;
}

int GetTileDistanceTo(lua_State* L)
{
    const Script::Cell_s a = Self(L);
    const Script::Cell_s b = Script::CheckLocation(L, 2);
    Script::PushFloat(L, a.ToLocation().GetTileDistanceTo(b.ToLocation()));
    return 1;
}

int GetApproxDistanceTo(lua_State* L)
{
    const Script::Cell_s a = Self(L);
    const Script::Cell_s b = Script::CheckLocation(L, 2);
    Script::PushFloat(L, a.ToLocation().GetApproxDistanceTo(b.ToLocation()));
    return 1;
}

int GetLongestDistanceTo(lua_State* L)
{
    int dx = 0, dy = 0;
    Differences(L, dx, dy);
    // Only the larger axis counts: differences of 3 and -4 give 4, where the Manhattan distance is
    // 7.
    Script::PushInt(L, std::max(std::abs(dx), std::abs(dy)));
    return 1;
}

int IsValid(lua_State* L)
{
    lua_pushboolean(L, Self(L).ToLocation().IsValidMapLocation());
    return 1;
}

int IsEdge(lua_State* L)
{
    const Script::Cell_s cell = Self(L);
    const int iLast = Location::DIMENSION - 1;
    // Inner means strictly between the first and last index on both axes, so cells off the map,
    // such as (-1, 5), count as edge too.
    const bool bInner = 0 < cell.x && cell.x < iLast && 0 < cell.y && cell.y < iLast;
    lua_pushboolean(L, !bInner);
    return 1;
}

int GetOffset(lua_State* L)
{
    const Script::Cell_s cell = Self(L);
    // Cells are numbered row by row: (2, 3) gives 3 * DIMENSION + 2. The range is not checked, so
    // (-1, 1) shares its offset with (DIMENSION - 1, 0).
    Script::PushInt(L, cell.x + static_cast<int64_t>(Location::DIMENSION) * cell.y);
    return 1;
}

// Location(), Location(other), Location(vector), Location(x, y); one value of another kind comes
// back unchanged and three or more give the last.
int Construct(lua_State* L)
{
    const int iCount = lua_gettop(L);
    if (iCount == 0)
    {
        LocationScript::Push(L, 0, 0);
        return 1;
    }
    if (iCount == 1)
    {
        int16_t x = 0, y = 0;
        // Read cuts to 16 bits, so copying a Location that holds 70000 in x gives 4464, while
        // Location(70000, 0) keeps 70000.
        if (LocationScript::Read(L, 1, x, y))
        {
            LocationScript::Push(L, x, y);
            return 1;
        }
        if (LUA_TestUserData(L, 1, LUA_VECTOR3_METATABLE))
        {
            const VisVector_cl vPosition = Script::CheckVector(L, 1);
            LocationScript::Push(L, Location(vPosition, 1.0f));
            return 1;
        }
        // An explicit nil counts as one argument, so Location(nil) ends here and returns nil.
        lua_pushvalue(L, 1);
        return 1;
    }
    if (iCount == 2)
    {
        // Each coordinate defaults to 0 when absent or nil; any other kind but a number is refused.
        int x = 0, y = 0;
        for (int i = 1; i <= 2; ++i)
        {
            if (lua_isnoneornil(L, i))
                continue;
            (i == 1 ? x : y) = Script::CheckInt(L, i);
        }
        LocationScript::Push(L, x, y);
        return 1;
    }
    lua_pushvalue(L, iCount);
    return 1;
}

int LocationDimension(lua_State* L)
{
    Script::PushInt(L, Location::DIMENSION);
    return 1;
}

const luaL_Reg ENTRIES[] = {
    {"__index", &Index},
    {"__newindex", &NewIndex},
    {"__eq", &Eq},
    {"__add", &Add},
    {"__sub", &Sub},
    {"Set", &Set},
    {"GetPosition", &GetPosition},
    {"GetMidPosition", &GetMidPosition},
    {"GetMidBasePosition", &GetMidBasePosition},
    {"Move", &Move},
    {"GetSize", &GetSize},
    {"GetDistanceTo", &GetDistanceTo},
    {"GetSquaredDistanceTo", &GetSquaredDistanceTo},
    {"GetManhattanDistanceTo", &GetManhattanDistanceTo},
    {"GetTileDistanceTo", &GetTileDistanceTo},
    {"GetApproxDistanceTo", &GetApproxDistanceTo},
    {"GetLongestDistanceTo", &GetLongestDistanceTo},
    {"IsValid", &IsValid},
    {"IsValidMapLocation", &IsValid},
    {"IsEdge", &IsEdge},
    {"GetOffset", &GetOffset},
    {nullptr, nullptr},
};
} // namespace

const VLUATypeInfo LocationScript::TYPE_INFO = {TYPE_NAME, ENTRIES, TYPE_NAME, &Construct};

const luaL_Reg GameLib_LocationEntries[] = {
    {"LocationDimension", &LocationDimension},
    {"LocationSize", &GetSize},
    {nullptr, nullptr},
};

void LocationScript::Push(lua_State* L, const Location& cell)
{
    Push(L, cell.x, cell.y);
}

void LocationScript::Push(lua_State* L, int32_t x, int32_t y)
{
    auto* pValue = static_cast<Value_s*>(lua_newuserdata(L, sizeof(Value_s)));
    pValue->x = x;
    pValue->y = y;
    // The metatable must already be registered under this name; otherwise the userdata gets none
    // and Check will not recognise it.
    luaL_getmetatable(L, TYPE_NAME);
    lua_setmetatable(L, -2);
}

bool LocationScript::Read(lua_State* L, int iPosition, int16_t& x, int16_t& y)
{
    const Value_s* pValue = Check(L, iPosition);
    if (!pValue)
        return false;
    x = Cut(pValue->x);
    y = Cut(pValue->y);
    return true;
}

bool LocationScript::Read(lua_State* L, int iPosition, Location& cell)
{
    return Read(L, iPosition, cell.x, cell.y);
}

LocationScript::Value_s* LocationScript::Check(lua_State* L, int iPosition)
{
    return static_cast<Value_s*>(LUA_TestUserData(L, iPosition, TYPE_NAME));
}
} // namespace TorvaneBase
