/*
 * Lets scripts create and step the four cell walkers. Each constructor checks its arguments and
 * wraps a new walker in a userdata, and the entry tables name what a script may call on that
 * value. A call gets the walker back through Self, forwards to it and pushes the result, returning
 * to Lua the number of results left on the stack. Templates carry the functions that the walkers
 * share, and Names supplies the metatable name that tells one kind of value from another.
 */
#include "scripting/WalkerScripts.h"

#include "grid/DiamondSpread.h"
#include "grid/LineIterator.h"
#include "grid/SquareSpread.h"
#include "grid/SquareSpreadEx.h"
#include "scripting/LocationScript.h"
#include "scripting/ScriptArgs.h"

namespace TorvaneBase::WalkerScripts
{
namespace
{
// Left undefined on purpose of the templates below: using one of them with a walker that has no
// specialisation fails to compile instead of looking up a wrong name.
template <class T> struct Names;
template <> struct Names<LineIterator>
{
    static constexpr const char* TYPE = "LineIterator";
};
template <> struct Names<SquareSpread>
{
    static constexpr const char* TYPE = "SquareSpread";
};
template <> struct Names<SquareSpreadEx>
{
    static constexpr const char* TYPE = "SquareSpreadEx";
};
template <> struct Names<DiamondSpread>
{
    static constexpr const char* TYPE = "DiamondSpread";
};

// The walker of a value of type T at position 1; a value of another kind is luaL_typerror.
template <class T> T* Self(lua_State* L)
{
    T** ppWalker = static_cast<T**>(LUA_TestUserData(L, 1, Names<T>::TYPE));
    // A null outer pointer means a value of another kind; a null inner one means the right kind
    // without a walker, as Gc leaves it. Both end in the same script error.
    if (!ppWalker || !*ppWalker)
    {
        // luaL_typerror raises a Lua error and does not come back, so callers can use the result
        // of Self without a null check.
        luaL_typerror(L, 1, Names<T>::TYPE);
        return nullptr;
    }
    return *ppWalker;
}

// A new value holding no walker yet; the caller stores the walker once it exists.
template <class T> T** NewValue(lua_State* L)
{
    // The new block is uninitialised, so the null has to be written before the metatable brings
    // __gc into play. Should creating the walker then fail, Gc finds null and deletes nothing.
    T** ppWalker = static_cast<T**>(lua_newuserdata(L, sizeof(T*)));
    *ppWalker = nullptr;
    luaL_getmetatable(L, Names<T>::TYPE);
    // Index -2 is the userdata below the metatable. The call pops the metatable, which leaves the
    // userdata on top as the constructor's single result.
    lua_setmetatable(L, -2);
    return ppWalker;
}

template <class T> int Gc(lua_State* L)
{
    // Tests the type without raising, so a foreign value is ignored, and a second call on the same
    // value finds null and does nothing.
    T** ppWalker = static_cast<T**>(LUA_TestUserData(L, 1, Names<T>::TYPE));
    if (ppWalker && *ppWalker)
    {
        delete *ppWalker;
        *ppWalker = nullptr;
    }
    return 0;
}

// A value whose walker was already freed still finds its entries; they then refuse it.
template <class T> int Index(lua_State* L)
{
    if (!LUA_TestUserData(L, 1, Names<T>::TYPE))
        luaL_typerror(L, 1, Names<T>::TYPE);
    LUA_GetFunction(L);
    return 1;
}

// Returns nothing to the script; the new cell is read with a separate call or with the # operator.
template <class T> int Next(lua_State* L)
{
    Self<T>(L)->Next();
    return 0;
}

// LineIterator

int LineConstruct(lua_State* L)
{
    const VisVector_cl vStart = Script::CheckVector(L, 1);
    const VisVector_cl vEnd = Script::CheckVector(L, 2);
    // The userdata comes before the walker because lua_newuserdata can itself raise an error, and
    // a walker allocated earlier would then have no owner.
    LineIterator** ppWalker = NewValue<LineIterator>(L);
    *ppWalker = new LineIterator(vStart, vEnd);
    return 1;
}

int LineCurrent(lua_State* L)
{
    LocationScript::Push(L, Self<LineIterator>(L)->GetCurrentLocation());
    return 1;
}

int LineIsFinished(lua_State* L)
{
    lua_pushboolean(L, Self<LineIterator>(L)->IsFinished());
    return 1;
}

int LinePrevious(lua_State* L)
{
    LocationScript::Push(L, Self<LineIterator>(L)->GetPrevLocation());
    return 1;
}

int LineFraction(lua_State* L)
{
    Script::PushFloat(L, Self<LineIterator>(L)->GetFractionTravelled());
    return 1;
}

int LineTestPosition(lua_State* L)
{
    LUA_CreateVector3(L, Self<LineIterator>(L)->GetTestPosition());
    return 1;
}

// __len shares its function with GetCurrentLocation, so # on a line gives the same cell as the
// named call. The null pair ends the list.
const luaL_Reg LINE_ENTRIES[] = {
    {"__index", &Index<LineIterator>},
    {"__len", &LineCurrent},
    {"__gc", &Gc<LineIterator>},
    {"Next", &Next<LineIterator>},
    {"IsFinished", &LineIsFinished},
    {"GetPrevLocation", &LinePrevious},
    {"GetCurrentLocation", &LineCurrent},
    {"GetFractionTravelled", &LineFraction},
    {"GetTestPosition", &LineTestPosition},
    {nullptr, nullptr},
};

// The spreads

template <class T> int SpreadLocation(lua_State* L)
{
    LocationScript::Push(L, Self<T>(L)->GetLocation());
    return 1;
}

template <class T> int SpreadIsEnd(lua_State* L)
{
    lua_pushboolean(L, Self<T>(L)->IsEnd());
    return 1;
}

template <class T> int SpreadRadius(lua_State* L)
{
    Script::PushInt(L, Self<T>(L)->GetCurrentRadius());
    return 1;
}

// SquareSpread and DiamondSpread: centre and radius.
template <class T> int SpreadConstruct(lua_State* L)
{
    const Script::Cell_s centre = Script::CheckLocation(L, 1);
    const int iRadius = Script::CheckInt(L, 2);
    T** ppWalker = NewValue<T>(L);
    *ppWalker = new T(centre.ToLocation(), iRadius);
    return 1;
}

template <class T> int SpreadReset(lua_State* L)
{
    // The value itself is argument 1, so centre and radius sit one position later than in
    // SpreadConstruct. Both are checked before Reset runs, so a bad argument leaves the walk where
    // it was.
    T* pWalker = Self<T>(L);
    const Script::Cell_s centre = Script::CheckLocation(L, 2);
    const int iRadius = Script::CheckInt(L, 3);
    pWalker->Reset(centre.ToLocation(), iRadius);
    return 0;
}

int SpreadExConstruct(lua_State* L)
{
    const Script::Cell_s centre = Script::CheckLocation(L, 1);
    const int iRadius = Script::CheckInt(L, 2);
    // The mode is read as a signed int and converted to unsigned when passed on, so -1 arrives as
    // 4294967295.
    const int iMode = Script::CheckInt(L, 3);
    SquareSpreadEx** ppWalker = NewValue<SquareSpreadEx>(L);
    *ppWalker = new SquareSpreadEx(centre.ToLocation(), iRadius, static_cast<uint32_t>(iMode));
    return 1;
}

// Separate from SpreadReset because this walker's Reset also takes the mode, which is passed anew
// each time and not carried over from construction.
int SpreadExReset(lua_State* L)
{
    SquareSpreadEx* pWalker = Self<SquareSpreadEx>(L);
    const Script::Cell_s centre = Script::CheckLocation(L, 2);
    const int iRadius = Script::CheckInt(L, 3);
    const int iMode = Script::CheckInt(L, 4);
    pWalker->Reset(centre.ToLocation(), iRadius, static_cast<uint32_t>(iMode));
    return 0;
}

int DiamondInner(lua_State* L)
{
    LocationScript::Push(L, Self<DiamondSpread>(L)->GetInnerLocation());
    return 1;
}

const luaL_Reg SQUARE_ENTRIES[] = {
    {"__index", &Index<SquareSpread>},
    {"__len", &SpreadLocation<SquareSpread>},
    {"__gc", &Gc<SquareSpread>},
    {"Next", &Next<SquareSpread>},
    {"Reset", &SpreadReset<SquareSpread>},
    {"IsEnd", &SpreadIsEnd<SquareSpread>},
    {"GetLocation", &SpreadLocation<SquareSpread>},
    {"GetCurrentRadius", &SpreadRadius<SquareSpread>},
    {nullptr, nullptr},
};

// Differs from the plain square's table in Reset, which has to accept the mode as a fourth
// argument.
const luaL_Reg SQUARE_EX_ENTRIES[] = {
    {"__index", &Index<SquareSpreadEx>},
    {"__len", &SpreadLocation<SquareSpreadEx>},
    {"__gc", &Gc<SquareSpreadEx>},
    {"Next", &Next<SquareSpreadEx>},
    {"Reset", &SpreadExReset},
    {"IsEnd", &SpreadIsEnd<SquareSpreadEx>},
    {"GetLocation", &SpreadLocation<SquareSpreadEx>},
    {"GetCurrentRadius", &SpreadRadius<SquareSpreadEx>},
    {nullptr, nullptr},
};

const luaL_Reg DIAMOND_ENTRIES[] = {
    {"__index", &Index<DiamondSpread>},
    {"__len", &SpreadLocation<DiamondSpread>},
    {"__gc", &Gc<DiamondSpread>},
    {"Next", &Next<DiamondSpread>},
    {"Reset", &SpreadReset<DiamondSpread>},
    {"IsEnd", &SpreadIsEnd<DiamondSpread>},
    {"GetLocation", &SpreadLocation<DiamondSpread>},
    {"GetInnerLocation", &DiamondInner},
    {"GetCurrentRadius", &SpreadRadius<DiamondSpread>},
    {nullptr, nullptr},
};
} // namespace

// The names repeat the text of Names<T>::TYPE, under which NewValue looks up the metatable, so a
// rename has to cover both. The extern declarations in the header give these constants external
// linkage, which const objects at namespace scope lack by default.
const VLUATypeInfo LINE_ITERATOR = {"LineIterator", LINE_ENTRIES, "LineIterator", &LineConstruct};
const VLUATypeInfo SQUARE_SPREAD = {"SquareSpread", SQUARE_ENTRIES, "SquareSpread",
                                    &SpreadConstruct<SquareSpread>};
const VLUATypeInfo SQUARE_SPREAD_EX = {"SquareSpreadEx", SQUARE_EX_ENTRIES, "SquareSpreadEx",
                                       &SpreadExConstruct};
const VLUATypeInfo DIAMOND_SPREAD = {"DiamondSpread", DIAMOND_ENTRIES, "DiamondSpread",
                                     &SpreadConstruct<DiamondSpread>};
} // namespace TorvaneBase::WalkerScripts
