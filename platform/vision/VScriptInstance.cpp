#include "vision/VScriptInstance.h"

#include "vision/VArchive.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptPureFunction.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

V_IMPLEMENT_DYNAMIC(VScriptInstance, VisTypedEngineObject_cl, &g_VisionEngineModule)

namespace
{
// The signature string taken apart. Letters: i f b s o v.
struct Signature_s
{
    bool m_bSelf = false;
    const char* m_pArgs = "";
    size_t m_iArgCount = 0;
    const char* m_pResults = "";
    size_t m_iResultCount = 0;
    bool m_bObjects = false; // a self or an object among the values passed
};

bool IsKindLetter(char c)
{
    return c == 'i' || c == 'f' || c == 'b' || c == 's' || c == 'o' || c == 'v';
}

bool ParseSignature(const char* szFormat, Signature_s& sig)
{
    if (!szFormat || !*szFormat)
        return true; // no format: nothing passed, nothing expected
    const char* p = szFormat;
    if (*p == '*')
    {
        sig.m_bSelf = true;
        ++p;
    }
    sig.m_pArgs = p;
    while (IsKindLetter(*p))
        ++p;
    sig.m_iArgCount = static_cast<size_t>(p - sig.m_pArgs);
    sig.m_bObjects = sig.m_bSelf || std::memchr(sig.m_pArgs, 'o', sig.m_iArgCount) != nullptr;
    if (*p == '>')
    {
        ++p;
        sig.m_pResults = p;
        while (IsKindLetter(*p))
            ++p;
        sig.m_iResultCount = static_cast<size_t>(p - sig.m_pResults);
    }
    return *p == '\0';
}

// The kinds of VScriptArg a letter of the signature takes, as a mask of kind bits: before ">"
// the values passed (an integer passes as a float), after it the results written.
uint32_t ArgMask(char cKind)
{
    switch (cKind)
    {
    case 'i':
        return 1u << VScriptArg::KIND_INT;
    case 'f':
        return (1u << VScriptArg::KIND_FLOAT) | (1u << VScriptArg::KIND_INT);
    case 'b':
        return 1u << VScriptArg::KIND_BOOL;
    case 's':
        return 1u << VScriptArg::KIND_STRING;
    case 'o':
        return 1u << VScriptArg::KIND_OBJECT;
    case 'v':
        return 1u << VScriptArg::KIND_VECTOR;
    default:
        return 0;
    }
}

uint32_t ResultMask(char cKind)
{
    switch (cKind)
    {
    case 'i':
        return 1u << VScriptArg::KIND_OUT_INT;
    case 'f':
        return 1u << VScriptArg::KIND_OUT_FLOAT;
    case 'b':
        return 1u << VScriptArg::KIND_OUT_BOOL;
    case 's':
        return 1u << VScriptArg::KIND_OUT_STRING;
    case 'o':
        return 1u << VScriptArg::KIND_OUT_OBJECT;
    case 'v':
        return 1u << VScriptArg::KIND_OUT_VECTOR;
    default:
        return 0;
    }
}

// Signatures taken apart once: the game calls with a handful of them, thousands of times a tick.
// Each distinct text is taken apart into an entry of its own that never changes afterwards, so a
// call reads it in place even while calls it makes (a script calling back into the game, a
// finaliser run among the values pushed) take other signatures apart. A slot, found by the address
// of the caller's text, points at the entry and is confirmed by its characters, since a text built
// at run time may give its address to another one later. A longer signature, one that does not
// parse, or a new one once every entry is taken, is taken apart on every call as before.
constexpr size_t MAX_KEPT_SIGNATURE = 23;
constexpr size_t MAX_KEPT_SIGNATURES = 64;
struct KeptSignature_s
{
    char m_szText[MAX_KEPT_SIGNATURE + 1] = {};
    Signature_s m_Sig; // points into m_szText
    // The kind mask of each value, those passed and then the results.
    uint32_t m_Masks[MAX_KEPT_SIGNATURE] = {};
};

struct SignatureSlot_s
{
    const char* m_pAddress = nullptr;
    const KeptSignature_s* m_pKept = nullptr;
};

std::array<SignatureSlot_s, 64> s_SignatureSlots;

// A signature not found in its slot: found among those kept, or kept now.
[[gnu::noinline]] const KeptSignature_s* KeepSignature(const char* szFormat, SignatureSlot_s& slot)
{
    static std::array<KeptSignature_s, MAX_KEPT_SIGNATURES> s_kept;
    static size_t s_iKept = 0;
    const size_t iLength = std::strlen(szFormat);
    if (iLength > MAX_KEPT_SIGNATURE)
        return nullptr;
    for (size_t i = 0; i < s_iKept; ++i)
    {
        if (std::strcmp(szFormat, s_kept[i].m_szText) == 0)
        {
            slot.m_pAddress = szFormat;
            slot.m_pKept = &s_kept[i];
            return slot.m_pKept;
        }
    }
    if (s_iKept == s_kept.size())
        return nullptr;
    KeptSignature_s& kept = s_kept[s_iKept];
    std::memcpy(kept.m_szText, szFormat, iLength + 1);
    kept.m_Sig = Signature_s();
    // Every part of the parsed form in the kept copy, an absent one at its end.
    kept.m_Sig.m_pArgs = kept.m_Sig.m_pResults = kept.m_szText + iLength;
    if (!ParseSignature(kept.m_szText, kept.m_Sig))
        return nullptr; // the entry stays free for the next one
    for (size_t i = 0; i < kept.m_Sig.m_iArgCount; ++i)
        kept.m_Masks[i] = ArgMask(kept.m_Sig.m_pArgs[i]);
    for (size_t i = 0; i < kept.m_Sig.m_iResultCount; ++i)
        kept.m_Masks[kept.m_Sig.m_iArgCount + i] = ResultMask(kept.m_Sig.m_pResults[i]);
    ++s_iKept;
    slot.m_pAddress = szFormat;
    slot.m_pKept = &kept;
    return &kept;
}

// Inline, as are the other steps of a call below: a call is a few hundred instructions, and
// each step taken out of line adds its own entry and exit to it.
[[gnu::always_inline]] inline const KeptSignature_s* FindSignature(const char* szFormat)
{
    const auto iAddress = reinterpret_cast<uintptr_t>(szFormat);
    SignatureSlot_s& slot = s_SignatureSlots[(iAddress ^ (iAddress >> 5)) % s_SignatureSlots.size()];
    // The library's comparison reads a short text in a few wide steps, never past its end.
    if (slot.m_pAddress == szFormat && std::strcmp(szFormat, slot.m_pKept->m_szText) == 0)
        return slot.m_pKept;
    return KeepSignature(szFormat, slot);
}

// double to float without the undefined conversion of values beyond float's range.
float ToFloat(double d)
{
    if (d > FLT_MAX)
        return INFINITY;
    if (d < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(d);
}

// The function names scripts are called by, each segment of a dotted name kept as a script
// string in the registry: a call then reads the function with those strings instead of hashing
// and interning the name every time (the game calls a few names, thousands of times a tick).
// The function itself is looked up on every call, so a script that redefines or removes it is
// seen at once. Found by the address of the caller's text and confirmed by its characters: a
// name built at run time may give its address to another name later.
struct NameKey_s
{
    const char* m_pAddress = nullptr;
    std::string m_sName;
    std::vector<int> m_SegmentRefs;
};

struct NameKeys_s
{
    lua_State* m_pState = nullptr;
    uint32_t m_iGeneration = 0;
    std::array<NameKey_s, 64> m_Keys;
};

// The kept segment strings of a name; null for a name with an empty segment ("a..b", ".a"),
// which no table path can name.
const NameKey_s* FindNameKey(lua_State* L, const char* szFunction)
{
    static NameKeys_s s_keys;
    const VScriptResourceManager& manager = VScriptResourceManager::Instance();
    if (s_keys.m_pState != L || s_keys.m_iGeneration != manager.GetStateGeneration())
    {
        // References of a closed state are gone with it.
        s_keys.m_pState = L;
        s_keys.m_iGeneration = manager.GetStateGeneration();
        s_keys.m_Keys = {};
    }
    const auto iAddress = reinterpret_cast<uintptr_t>(szFunction);
    NameKey_s& key = s_keys.m_Keys[(iAddress ^ (iAddress >> 6)) % s_keys.m_Keys.size()];
    if (key.m_pAddress == szFunction && std::strcmp(szFunction, key.m_sName.c_str()) == 0)
        return &key;
    for (const char* pSegment = szFunction;;)
    {
        const char* pDot = std::strchr(pSegment, '.');
        if (pDot == pSegment || *pSegment == '\0')
            return nullptr;
        if (!pDot)
            break;
        pSegment = pDot + 1;
    }
    for (int iRef : key.m_SegmentRefs)
        luaL_unref(L, LUA_REGISTRYINDEX, iRef);
    key.m_SegmentRefs.clear();
    key.m_pAddress = nullptr;
    key.m_sName = szFunction;
    for (const char* pSegment = key.m_sName.c_str();;)
    {
        const char* pDot = std::strchr(pSegment, '.');
        const size_t iLength = pDot ? static_cast<size_t>(pDot - pSegment) : std::strlen(pSegment);
        lua_pushlstring(L, pSegment, iLength);
        key.m_SegmentRefs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        if (!pDot)
            break;
        pSegment = pDot + 1;
    }
    key.m_pAddress = szFunction;
    return &key;
}

// Pushes the function of a (dotted) name found from the environment, or nothing (false).
// Only raw lookups: no metamethod runs, so nothing here can raise a script error.
bool PushFunction(lua_State* L, int iEnvRef, const char* szFunction)
{
    const NameKey_s* pKey = *szFunction ? FindNameKey(L, szFunction) : nullptr;
    if (!pKey)
        return false;
    const int* pRefs = pKey->m_SegmentRefs.data();
    const size_t iSegments = pKey->m_SegmentRefs.size();
    // The first segment from the environment or the globals, both tables.
    if (iEnvRef >= 0)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, iEnvRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, pRefs[0]);
        if (iSegments > 1)
        {
            // A dotted path may start at a table of the shared globals ("HUD.Messages.Add"); a
            // plain name must be the script's own. The key is kept for the second look.
            lua_pushvalue(L, -1);
            lua_rawget(L, -3);
            if (lua_isnil(L, -1))
            {
                lua_settop(L, -2);
                lua_rawget(L, LUA_GLOBALSINDEX);
            }
            else
                lua_replace(L, -2);
        }
        else
            lua_rawget(L, -2);
        lua_replace(L, -2);
    }
    else
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, pRefs[0]);
        lua_rawget(L, LUA_GLOBALSINDEX);
    }
    for (size_t i = 1; i < iSegments; ++i)
    {
        if (lua_type(L, -1) != LUA_TTABLE)
        {
            lua_settop(L, -2);
            return false;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, pRefs[i]);
        lua_rawget(L, -2);
        lua_replace(L, -2);
    }
    if (lua_type(L, -1) != LUA_TFUNCTION)
    {
        lua_settop(L, -2);
        return false;
    }
    return true;
}

// The proxy of an object as LUA_PushObjectProxyFromCache pushes it, with the cache at iCache:
// its common case, an object whose proxy is at its place in the cache, taken here without the
// call.
[[gnu::always_inline]] inline void PushCachedProxy(lua_State* L, int iCache, VisTypedEngineObject_cl* pObject)
{
    if (pObject)
    {
        VWeakRefBlock* pBlock = pObject->GetWeakRefBlock();
        if (pBlock->m_iProxySlot != 0)
        {
            lua_rawgeti(L, iCache, pBlock->m_iProxySlot);
            const void* pProxy = lua_touserdata(L, -1);
            if (pProxy && LUA_ProxyBlock(pProxy) == pBlock)
                return;
            lua_settop(L, -2);
        }
    }
    LUA_PushObjectProxyFromCache(L, iCache, pObject);
}

// iProxyCache: where the plug-in's proxy cache is on the stack, or 0 to push objects through the
// script manager.
[[gnu::always_inline]] inline void PushArg(lua_State* L, char cKind, const VScriptArg& arg, int iProxyCache)
{
    switch (cKind)
    {
    case 'i':
        lua_pushnumber(L, static_cast<float>(arg.GetInt()));
        break;
    case 'f':
        lua_pushnumber(L, ToFloat(arg.GetFloat()));
        break;
    case 'b':
        lua_pushboolean(L, arg.GetBool() ? 1 : 0);
        break;
    case 's':
        lua_pushstring(L, arg.GetString());
        break;
    case 'o':
        if (iProxyCache != 0)
            PushCachedProxy(L, iProxyCache, arg.GetObject());
        else
            VScriptResourceManager::Instance().PushObject(L, arg.GetObject());
        break;
    case 'v':
        VScriptResourceManager::PushVector(L, arg.GetVector());
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

// Checks (pArg null) or writes (pArg given) one result. nil leaves the caller's preset, except
// for an object, where nil means "no object".
bool ReadResult(lua_State* L, int iIndex, char cKind, const VScriptArg* pArg)
{
    const int iType = lua_type(L, iIndex);
    if (iType == LUA_TNIL && cKind != 'o')
        return true;
    switch (cKind)
    {
    case 'i':
    {
        float fValue;
        if (iType == LUA_TBOOLEAN)
            fValue = lua_toboolean(L, iIndex) ? 1.0f : 0.0f;
        else if (iType == LUA_TNUMBER)
            fValue = ToFloat(lua_tonumber(L, iIndex));
        else
            return false;
        // Beyond 64-bit range (or not a number) there is no integer to give.
        if (!(std::fabs(fValue) < 9.2e18f))
            return false;
        if (pArg)
            pArg->SetInt(static_cast<int64_t>(fValue));
        return true;
    }
    case 'f':
        if (iType != LUA_TNUMBER)
            return false;
        if (pArg)
            pArg->SetFloat(ToFloat(lua_tonumber(L, iIndex)));
        return true;
    case 'b':
        if (iType == LUA_TBOOLEAN)
        {
            if (pArg)
                pArg->SetBool(lua_toboolean(L, iIndex) != 0);
            return true;
        }
        if (iType == LUA_TNUMBER)
        {
            if (pArg)
                pArg->SetBool(ToFloat(lua_tonumber(L, iIndex)) != 0.0f);
            return true;
        }
        return false;
    case 's':
    {
        if (iType != LUA_TSTRING && iType != LUA_TNUMBER)
            return false;
        if (pArg)
        {
            size_t iLength = 0;
            const char* szValue = lua_tolstring(L, iIndex, &iLength);
            pArg->SetString(szValue, iLength);
        }
        return true;
    }
    case 'o':
    {
        if (iType != LUA_TNIL && iType != LUA_TUSERDATA && iType != LUA_TLIGHTUSERDATA)
            return false;
        if (pArg)
            pArg->SetObject(
                iType == LUA_TNIL ? nullptr : VScriptResourceManager::Instance().GetNativeObject(L, iIndex));
        return true;
    }
    case 'v':
    {
        VisVector_cl vValue;
        if (!VScriptResourceManager::GetVector(L, iIndex, vValue))
            return false;
        if (pArg)
            pArg->SetVector(vValue);
        return true;
    }
    default:
        return false;
    }
}

// An integer result from the number a script gave, when it fits.
[[gnu::always_inline]] inline bool ReadIntFromNumber(lua_Number fNumber, const VScriptArg& result)
{
    const float fValue = ToFloat(fNumber);
    if (!(std::fabs(fValue) < 9.2e18f)) // NaN too
        return false;
    result.SetInt(static_cast<int64_t>(fValue));
    return true;
}

// The results of a call, from iFirst on, written to the values after the arguments. All results
// are checked before any is written: a result of the wrong kind leaves every preset alone.
[[gnu::always_inline]] inline bool ReadResults(lua_State* L, const Signature_s& sig, const VScriptArg* pArgs,
                                               int iFirst, const char* szFunction, const char* szScriptName)
{
    const int iResultCount = static_cast<int>(sig.m_iResultCount);
    // A reader refuses before it writes, so a single result is checked and written in one go.
    if (iResultCount == 1)
    {
        // The game's most common result, an integer the script gave as a number, read at once.
        const VScriptArg& result = pArgs[sig.m_iArgCount];
        if (sig.m_pResults[0] == 'i' && lua_type(L, iFirst) == LUA_TNUMBER &&
            ReadIntFromNumber(lua_tonumber(L, iFirst), result))
            return true;
        if (!ReadResult(L, iFirst, sig.m_pResults[0], &result))
        {
            Vision::Error.Warning("VScriptInstance : Result %d of '%s' in '%s' is a %s, not of the kind '%c'",
                                  1, szFunction, szScriptName, luaL_typename(L, iFirst), sig.m_pResults[0]);
            return false;
        }
        return true;
    }
    for (int i = 0; i < iResultCount; ++i)
    {
        if (!ReadResult(L, iFirst + i, sig.m_pResults[i], nullptr))
        {
            Vision::Error.Warning("VScriptInstance : Result %d of '%s' in '%s' is a %s, not of the kind '%c'",
                                  i + 1, szFunction, szScriptName, luaL_typename(L, iFirst + i),
                                  sig.m_pResults[i]);
            return false;
        }
    }
    for (int i = 0; i < iResultCount; ++i)
        ReadResult(L, iFirst + i, sig.m_pResults[i], &pArgs[sig.m_iArgCount + static_cast<size_t>(i)]);
    return true;
}

// The most values a call passes that is followed without the interpreter.
constexpr size_t MAX_FOLLOWED_ARGS = 16;

// A value passed to a script as the interpreter would see it, pushed as PushArg pushes it.
[[gnu::always_inline]] inline VScriptPureFunction::Value_s ArgValue(char cKind, const VScriptArg& arg)
{
    VScriptPureFunction::Value_s value = VScriptPureFunction::Value_s();
    switch (cKind)
    {
    case 'i':
        value.m_eKind = VScriptPureFunction::NUMBER;
        value.m_fNumber = static_cast<float>(arg.GetInt());
        break;
    case 'f':
        value.m_eKind = VScriptPureFunction::NUMBER;
        value.m_fNumber = ToFloat(arg.GetFloat());
        break;
    case 'b':
        value.m_eKind = VScriptPureFunction::BOOLEAN;
        value.m_bFlag = arg.GetBool();
        break;
    case 's':
        if (const char* szText = arg.GetString())
        {
            value.m_eKind = VScriptPureFunction::STRING;
            value.m_pText = szText;
            value.m_iLength = std::strlen(szText);
        }
        break;
    case 'o':
        if (arg.GetObject())
            value.m_eKind = VScriptPureFunction::OPAQUE;
        break;
    case 'v':
        value.m_eKind = VScriptPureFunction::OPAQUE;
        break;
    default:
        break;
    }
    return value;
}

// A call answered without running the interpreter (VScriptPureFunction.h), its function on the
// top of the stack: the function's code is followed with the values the call passes, and when
// that gives the results, they are read as a run's would be (bRead as a run's reading). False
// when the call must run; the stack is then as it was. The self is the instance's owner, looked
// at only when the code is followed: a constant answer needs no values.
[[gnu::always_inline]] inline bool Answer(lua_State* L, const VScriptPureFunction& code,
                                          const Signature_s& sig, const VScriptInstance& instance,
                                          const VScriptArg* pArgs, const char* szFunction,
                                          const char* szScriptName, bool& bRead)
{
    const int iFunction = lua_gettop(L);
    VScriptPureFunction::Results_s followed;
    const VScriptPureFunction::Results_s* pResults = code.GetConstantAnswer();
    if (!pResults)
    {
        if (sig.m_iArgCount + 1 > MAX_FOLLOWED_ARGS)
            return false;
        VScriptPureFunction::Value_s values[MAX_FOLLOWED_ARGS];
        int iCount = 0;
        if (sig.m_bSelf)
        {
            values[iCount] = VScriptPureFunction::Value_s();
            if (instance.GetOwner())
                values[iCount].m_eKind = VScriptPureFunction::OPAQUE;
            ++iCount;
        }
        for (size_t i = 0; i < sig.m_iArgCount; ++i)
            values[iCount++] = ArgValue(sig.m_pArgs[i], pArgs[i]);
        if (!code.Evaluate(L, iFunction, values, iCount, followed))
            return false;
        pResults = &followed;
    }
    const VScriptPureFunction::Results_s& results = *pResults;
    // The game's most common result, an integer, straight from the value.
    if (sig.m_iResultCount == 1 && sig.m_pResults[0] == 'i' && results.m_iCount >= 1 &&
        results.m_Values[0].m_eKind == VScriptPureFunction::NUMBER &&
        ReadIntFromNumber(results.m_Values[0].m_fNumber, pArgs[sig.m_iArgCount]))
    {
        bRead = true;
        return true;
    }
    // Otherwise where a run leaves them: the results asked for in the function's place, the
    // missing ones nil.
    lua_settop(L, iFunction - 1);
    for (size_t i = 0; i < sig.m_iResultCount; ++i)
    {
        const VScriptPureFunction::Value_s& value =
            i < static_cast<size_t>(results.m_iCount) ? results.m_Values[i] : VScriptPureFunction::Value_s();
        switch (value.m_eKind)
        {
        case VScriptPureFunction::BOOLEAN:
            lua_pushboolean(L, value.m_bFlag ? 1 : 0);
            break;
        case VScriptPureFunction::NUMBER:
            lua_pushnumber(L, value.m_fNumber);
            break;
        case VScriptPureFunction::STRING:
            lua_pushlstring(L, value.m_pText, value.m_iLength);
            break;
        default:
            lua_pushnil(L);
            break;
        }
    }
    bRead = ReadResults(L, sig, pArgs, iFunction, szFunction, szScriptName);
    return true;
}

// The protected call of the function below its iArgCount values, under a guard of its own, and
// the reading of its results from iFirst on; a failed call leaves every preset alone. The caller
// restores the stack.
[[gnu::always_inline]] inline bool RunAndReadResults(lua_State* L, const Signature_s& sig,
                                                     const VScriptArg* pArgs, int iFirst,
                                                     const char* szFunction, const char* szScriptName)
{
    const int iArgCount = static_cast<int>(sig.m_iArgCount) + (sig.m_bSelf ? 1 : 0);
    const int iResultCount = static_cast<int>(sig.m_iResultCount);
    int iStatus;
    {
        VScriptResourceManager::ScopedGuardedCall guard;
        iStatus = lua_pcall(L, iArgCount, iResultCount, 0);
    }
    if (iStatus != 0)
    {
        Vision::Error.Warning("VScriptInstance : Error calling '%s' in '%s': %s", szFunction, szScriptName,
                              VScriptResourceManager::DescribeError(L, iStatus).c_str());
        return false;
    }
    return ReadResults(L, sig, pArgs, iFirst, szFunction, szScriptName);
}

// Whether the values passed are of the kinds a kept signature names.
[[gnu::always_inline]] inline bool MatchesKept(const KeptSignature_s& kept, const VScriptArg* pArgs,
                                               size_t iCount)
{
    if (iCount != kept.m_Sig.m_iArgCount + kept.m_Sig.m_iResultCount)
        return false;
    // Every value's kind bit against its mask, in one pass without early ends (a refusal is the
    // rare case).
    uint32_t iMissing = 0;
    for (size_t i = 0; i < iCount; ++i)
        iMissing |= ~kept.m_Masks[i] >> pArgs[i].GetKind();
    return (iMissing & 1u) == 0;
}

// Slots a call needs beyond its values and results: the proxy cache, the environment left
// below a function found by a kept name, and the lookup's own key and table.
constexpr int CALL_SPARE_SLOTS = 5;

// Room the stack needs for a call of that signature: its values, its results and a few slots
// for finding the function. Lua promises LUA_MINSTACK slots above the base of whatever runs now
// (the game's own code, or the binding that called in), so a call that needs no more than that
// above the current top is not asked about: lua_checkstack could only agree.
[[gnu::always_inline]] inline bool HasRoomFor(lua_State* L, int iTop, int iNeeded)
{
    return iTop + iNeeded <= LUA_MINSTACK || lua_checkstack(L, iNeeded) != 0;
}
} // namespace

bool VScriptInstance::HasFunction(const char* szFunction) const
{
    if (!szFunction || !*szFunction || !IsAlive())
        return false;
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    if (!PushFunction(L, m_iEnvRef, szFunction))
        return false;
    lua_pop(L, 1);
    return true;
}

bool VScriptInstance::HasFunction(const VScriptFunctionName& name) const
{
    if (!IsAlive())
        return false;
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    if (!PushNamedFunction(L, m_iEnvRef, name))
        return false;
    lua_pop(L, 2);
    return true;
}

bool VScriptInstance::PushNamedFunction(lua_State* L, int iEnvRef, const VScriptFunctionName& name)
{
    return PushNamedFunction(L, iEnvRef, name, VScriptResourceManager::Instance().GetStateGeneration());
}

inline bool VScriptInstance::PushNamedFunction(lua_State* L, int iEnvRef, const VScriptFunctionName& name,
                                               uint32_t iGeneration)
{
    if (name.m_iGeneration != iGeneration) [[unlikely]]
    {
        // The references of an earlier state went with that state.
        name.m_iSegments = 0;
        name.m_iGeneration = iGeneration;
        const char* szName = name.m_szName ? name.m_szName : "";
        int iSegments = 0;
        for (const char* pSegment = szName;; ++iSegments)
        {
            const char* pDot = std::strchr(pSegment, '.');
            const size_t iLength = pDot ? static_cast<size_t>(pDot - pSegment) : std::strlen(pSegment);
            if (iLength == 0 || iSegments == VScriptFunctionName::MAX_SEGMENTS)
            {
                iSegments = 0; // an empty segment, or too many: by its text
                break;
            }
            if (!pDot)
            {
                ++iSegments;
                break;
            }
            pSegment = pDot + 1;
        }
        int iSegment = 0;
        for (const char* pSegment = szName; iSegment < iSegments; ++iSegment)
        {
            const char* pDot = std::strchr(pSegment, '.');
            const size_t iLength = pDot ? static_cast<size_t>(pDot - pSegment) : std::strlen(pSegment);
            lua_pushlstring(L, pSegment, iLength);
            name.m_iRefs[iSegment] = luaL_ref(L, LUA_REGISTRYINDEX);
            if (pDot)
                pSegment = pDot + 1;
        }
        name.m_iSegments = iSegments;
    }
    if (name.m_iSegments == 0) [[unlikely]]
    {
        // The slot below the function, as a kept name leaves its environment there.
        lua_pushnil(L);
        if (name.m_szName && *name.m_szName && PushFunction(L, iEnvRef, name.m_szName))
            return true;
        lua_pop(L, 1);
        return false;
    }
    if (iEnvRef >= 0)
        lua_rawgeti(L, LUA_REGISTRYINDEX, iEnvRef);
    else
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_rawgeti(L, LUA_REGISTRYINDEX, name.m_iRefs[0]);
    lua_rawget(L, -2);
    if (name.m_iSegments > 1) [[unlikely]]
    {
        // A dotted path may start at a table of the shared globals ("HUD.Messages.Add"); a plain
        // name must be the script's own.
        if (lua_isnil(L, -1))
        {
            lua_settop(L, -2);
            lua_rawgeti(L, LUA_REGISTRYINDEX, name.m_iRefs[0]);
            lua_rawget(L, LUA_GLOBALSINDEX);
        }
        for (int i = 1; i < name.m_iSegments; ++i)
        {
            if (lua_type(L, -1) != LUA_TTABLE)
            {
                lua_settop(L, -3);
                return false;
            }
            lua_rawgeti(L, LUA_REGISTRYINDEX, name.m_iRefs[i]);
            lua_rawget(L, -2);
            lua_replace(L, -2);
        }
    }
    if (!lua_isfunction(L, -1)) [[unlikely]]
    {
        lua_settop(L, -3);
        return false;
    }
    return true;
}

inline const VScriptPureFunction* VScriptInstance::KnownFunction(lua_State* L)
{
    const void* pFunction = lua_topointer(L, -1);
    for (int i = 0; i < KNOWN_FUNCTIONS; ++i)
        if (m_pKnownFunctions[i] == pFunction)
        {
            if (m_iKnownMeetings[i] >= READ_AT_MEETING)
                return m_pKnownCode[i];
            return ++m_iKnownMeetings[i] == READ_AT_MEETING ? ReadFunction(L, i) : nullptr;
        }
    MeetFunction(L, pFunction);
    return nullptr;
}

void VScriptInstance::MeetFunction(lua_State* L, const void* pFunction)
{
    const int iSlot = m_iNextKnown;
    m_iNextKnown = static_cast<uint8_t>((iSlot + 1) % KNOWN_FUNCTIONS);
    if (m_iKnownRefs[iSlot] >= 0)
        luaL_unref(L, LUA_REGISTRYINDEX, m_iKnownRefs[iSlot]);
    m_pKnownFunctions[iSlot] = pFunction;
    m_pKnownCode[iSlot] = nullptr;
    m_iKnownRefs[iSlot] = -1;
    m_iKnownMeetings[iSlot] = 1;
    m_bKnowsFunctions = true;
}

const VScriptPureFunction* VScriptInstance::ReadFunction(lua_State* L, int iSlot)
{
    const VScriptPureFunction* pCode = VScriptPureFunction::Find(L, -1);
    m_pKnownCode[iSlot] = pCode;
    if (pCode)
    {
        lua_pushvalue(L, -1);
        m_iKnownRefs[iSlot] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    return pCode;
}

void VScriptInstance::ForgetFunctions()
{
    if (!m_bKnowsFunctions)
        return;
    m_bKnowsFunctions = false;
    if (IsAlive())
    {
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        for (int iRef : m_iKnownRefs)
            if (iRef >= 0)
                luaL_unref(L, LUA_REGISTRYINDEX, iRef);
    }
    for (int i = 0; i < KNOWN_FUNCTIONS; ++i)
    {
        m_pKnownFunctions[i] = nullptr;
        m_pKnownCode[i] = nullptr;
        m_iKnownRefs[i] = -1;
        m_iKnownMeetings[i] = 0;
    }
    m_iNextKnown = 0;
}

bool VScriptInstance::CallFunctionV(const char* szFunction, const char* szFormat, const VScriptArg* pArgs,
                                    size_t iCount, const VScriptFunctionName* pName)
{
    const VScriptResourceManager& manager = VScriptResourceManager::Instance();
    if (!IsAlive(manager))
        return false;
    lua_State* L = manager.GetOpenState();
    // Held for the call: the script may drop the last other reference to this instance. An
    // instance nobody references yet is not taken, or letting go of it here would delete it.
    VSmartPtr<VScriptInstance> keep(GetRefCount() > 0 ? this : nullptr);
    return Call(L, this, m_iEnvRef, m_sFileName.c_str(), szFunction, szFormat, pArgs, iCount, pName);
}

bool VScriptInstance::CallGlobalFunctionV(const char* szFunction, const char* szFormat,
                                          const VScriptArg* pArgs, size_t iCount)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    if (!L)
        return false;
    return Call(L, nullptr, -1, "(global)", szFunction, szFormat, pArgs, iCount);
}

void VScriptInstance::PushEnvironment(lua_State* L) const
{
    if (IsAlive())
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_iEnvRef);
    else
        lua_pushnil(L);
}

bool VScriptInstance::Call(lua_State* L, VScriptInstance* pInstance, int iEnvRef, const char* szScriptName,
                           const char* szFunction, const char* szFormat, const VScriptArg* pArgs,
                           size_t iCount, const VScriptFunctionName* pName)
{
    if (!szFunction || !*szFunction)
        return false;
    if (!szFormat)
        szFormat = ""; // no format: nothing passed, nothing expected
    Signature_s parsed;
    const KeptSignature_s* pKept = FindSignature(szFormat);
    if (!pKept && !ParseSignature(szFormat, parsed))
    {
        Vision::Error.Warning("VScriptInstance : Invalid signature '%s' for '%s' in '%s'", szFormat,
                              szFunction, szScriptName);
        return false;
    }
    // A kept signature never changes once made: read in place for the whole call.
    const Signature_s& sig = pKept ? pKept->m_Sig : parsed;
    bool bMatches;
    if (pKept)
        bMatches = MatchesKept(*pKept, pArgs, iCount);
    else
    {
        bMatches = iCount == sig.m_iArgCount + sig.m_iResultCount;
        for (size_t i = 0; bMatches && i < sig.m_iArgCount; ++i)
            bMatches = ((ArgMask(sig.m_pArgs[i]) >> pArgs[i].GetKind()) & 1u) != 0;
        for (size_t i = 0; bMatches && i < sig.m_iResultCount; ++i)
            bMatches = ((ResultMask(sig.m_pResults[i]) >> pArgs[sig.m_iArgCount + i].GetKind()) & 1u) != 0;
    }
    if (!bMatches)
    {
        Vision::Error.Warning(
            "VScriptInstance : The values passed to '%s' in '%s' do not match its signature '%s'", szFunction,
            szScriptName, szFormat);
        return false;
    }

    const int iBase = lua_gettop(L);
    const int iArgCount = static_cast<int>(sig.m_iArgCount) + (sig.m_bSelf ? 1 : 0);
    const int iResultCount = static_cast<int>(sig.m_iResultCount);
    if (!HasRoomFor(L, iBase, iArgCount + iResultCount + CALL_SPARE_SLOTS))
    {
        Vision::Error.Warning("VScriptInstance : No room on the script stack to call '%s' in '%s'",
                              szFunction, szScriptName);
        return false;
    }
    const VScriptResourceManager& manager = VScriptResourceManager::Instance();
    // A function found by a kept name has its environment below it, left there for the call:
    // taking it out costs more than the call's own reading of its results above it.
    if (pName ? !PushNamedFunction(L, iEnvRef, *pName, manager.GetStateGeneration())
              : !PushFunction(L, iEnvRef, szFunction))
    {
        lua_settop(L, iBase);
        return false; // not defined: silently not called
    }
    if (pInstance && manager.MayAnswerWithoutRunning() && (!sig.m_bObjects || manager.HasPluginProxies()))
    {
        bool bRead = false;
        if (const VScriptPureFunction* pCode = pInstance->KnownFunction(L);
            pCode && Answer(L, *pCode, sig, *pInstance, pArgs, szFunction, szScriptName, bRead))
        {
            lua_settop(L, iBase);
            return bRead;
        }
    }
    // The objects' proxies are read from the proxy cache, pushed once below the function (and
    // only now: an answered call needs none).
    int iProxyCache = 0;
    if (sig.m_bObjects && manager.HasPluginProxies())
    {
        LUA_PushProxyCache(L);
        lua_insert(L, iBase + 1);
        iProxyCache = iBase + 1;
    }
    // The results follow this slot.
    const int iResults = iBase + (pName ? 1 : 0) + (iProxyCache != 0 ? 1 : 0);
    if (sig.m_bSelf)
    {
        // Read only now: its weak pointer's block is memory of its own, which an answered call,
        // or one passing no self, never needs.
        VisTypedEngineObject_cl* const pSelf = pInstance ? pInstance->GetOwner() : nullptr;
        if (iProxyCache != 0)
            PushCachedProxy(L, iProxyCache, pSelf);
        else
            manager.PushObject(L, pSelf);
    }
    for (size_t i = 0; i < sig.m_iArgCount; ++i)
        PushArg(L, sig.m_pArgs[i], pArgs[i], iProxyCache);

    const bool bCalled = RunAndReadResults(L, sig, pArgs, iResults + 1, szFunction, szScriptName);
    lua_settop(L, iBase);
    return bCalled;
}

// ---------------------------------------------------------------------------------------------
// Runs of calls

namespace
{
// The values a run keeps below its calls: the proxy cache, the environment, the kept name's
// script string and the self's proxy.
constexpr int RUN_KEPT_SLOTS = 4;
} // namespace

VScriptInstance::CallRun::CallRun(VScriptInstance& instance, const char* szFormat)
    : m_Instance(instance), m_spKeep(instance.GetRefCount() > 0 ? &instance : nullptr),
      m_szFormat(szFormat ? szFormat : ""), m_pSignature(FindSignature(m_szFormat))
{
}

VScriptInstance::CallRun::~CallRun()
{
    if (m_eMode == MODE_FRESH || m_iTop == m_iBase)
        return;
    // Gone with its state when a call closed it.
    const VScriptResourceManager& manager = VScriptResourceManager::Instance();
    if (manager.GetOpenState() == m_pState && manager.GetStateGeneration() == m_iGeneration &&
        lua_gettop(m_pState) >= m_iBase)
        lua_settop(m_pState, m_iBase);
}

void VScriptInstance::CallRun::Start(lua_State* L, const VScriptResourceManager& manager,
                                     const VScriptFunctionName* pName)
{
    m_eMode = MODE_PLAIN;
    const auto* pKept = static_cast<const KeptSignature_s*>(m_pSignature);
    if (!pKept || !pKept->m_Sig.m_bSelf || !manager.HasPluginProxies())
        return;
    // Room for the kept values and, above them, for what a plain call needs; a stack without it
    // leaves every call to the plain form, which says so where it has to.
    const Signature_s& sig = pKept->m_Sig;
    const int iNeeded =
        RUN_KEPT_SLOTS + static_cast<int>(sig.m_iArgCount + 1 + sig.m_iResultCount) + CALL_SPARE_SLOTS;
    m_iBase = lua_gettop(L);
    m_iTop = m_iBase;
    if (!HasRoomFor(L, m_iBase, iNeeded))
        return;
    m_eMode = MODE_KEPT;
    m_pState = L;
    m_iGeneration = manager.GetStateGeneration();
    m_iEnvSerial = m_Instance.m_iEnvSerial;
    LUA_PushProxyCache(L);
    m_iCache = ++m_iTop;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Instance.m_iEnvRef);
    m_iEnv = ++m_iTop;
    // A plain name whose script string the state already holds (HasFunction or a call made it).
    if (pName && pName->m_iGeneration == m_iGeneration && pName->m_iSegments == 1)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, pName->m_iRefs[0]);
        m_iKey = ++m_iTop;
        m_pKeyName = pName;
    }
}

bool VScriptInstance::CallRun::StillKept(lua_State* L, const VScriptResourceManager& manager) const
{
    return L == m_pState && manager.GetStateGeneration() == m_iGeneration &&
           m_Instance.m_iEnvSerial == m_iEnvSerial && manager.HasPluginProxies() && lua_gettop(L) == m_iTop;
}

bool VScriptInstance::CallRun::CallV(const char* szFunction, const VScriptFunctionName* pName,
                                     const VScriptArg* pArgs, size_t iCount)
{
    const VScriptResourceManager& manager = VScriptResourceManager::Instance();
    if (!m_Instance.IsAlive(manager))
        return false;
    lua_State* L = manager.GetOpenState();
    if (m_eMode == MODE_FRESH)
        Start(L, manager, pName);
    else if (m_eMode == MODE_KEPT && !StillKept(L, manager))
        m_eMode = MODE_PLAIN;
    if (m_eMode == MODE_PLAIN || !szFunction || !*szFunction)
        return m_Instance.CallFunctionV(szFunction, m_szFormat, pArgs, iCount, pName);

    const auto& kept = *static_cast<const KeptSignature_s*>(m_pSignature);
    const Signature_s& sig = kept.m_Sig;
    const char* szScriptName = m_Instance.m_sFileName.c_str();
    if (!MatchesKept(kept, pArgs, iCount))
    {
        Vision::Error.Warning(
            "VScriptInstance : The values passed to '%s' in '%s' do not match its signature '%s'", szFunction,
            szScriptName, m_szFormat);
        return false;
    }
    // The function, looked up anew: by the kept string when the name is the one kept, the plain
    // way otherwise (a callback may give the run's owner another name to call).
    bool bFound;
    if (pName && pName == m_pKeyName)
    {
        lua_pushvalue(L, m_iKey);
        lua_rawget(L, m_iEnv);
        bFound = lua_type(L, -1) == LUA_TFUNCTION;
    }
    else
        bFound = pName ? PushNamedFunction(L, m_Instance.m_iEnvRef, *pName, m_iGeneration)
                       : PushFunction(L, m_Instance.m_iEnvRef, szFunction);
    if (!bFound)
    {
        lua_settop(L, m_iTop);
        return false; // not defined: silently not called
    }
    if (manager.MayAnswerWithoutRunning())
    {
        bool bRead = false;
        if (const VScriptPureFunction* pCode = m_Instance.KnownFunction(L);
            pCode && Answer(L, *pCode, sig, m_Instance, pArgs, szFunction, szScriptName, bRead))
        {
            lua_settop(L, m_iTop);
            return bRead;
        }
    }
    VisTypedEngineObject_cl* const pSelf = m_Instance.GetOwner();
    if (m_iSelf == 0)
    {
        // Pushed once the first function is found, as a plain call pushes it, and kept below.
        LUA_PushObjectProxyFromCache(L, m_iCache, pSelf);
        lua_insert(L, m_iTop + 1);
        m_iSelf = ++m_iTop;
        m_pSelf = pSelf;
        m_pSelfBlock = pSelf ? pSelf->GetWeakRefBlock() : nullptr;
        lua_pushvalue(L, m_iSelf);
    }
    else if (pSelf == m_pSelf && (!pSelf || pSelf->GetWeakRefBlock() == m_pSelfBlock))
    {
        // The kept proxy keeps its object's block alive, so another object at the same address
        // has another block.
        lua_pushvalue(L, m_iSelf);
    }
    else
        PushCachedProxy(L, m_iCache, pSelf);
    for (size_t i = 0; i < sig.m_iArgCount; ++i)
        PushArg(L, sig.m_pArgs[i], pArgs[i], m_iCache);
    const int iFunction = lua_gettop(L) - static_cast<int>(sig.m_iArgCount) - 1;
    const bool bCalled = RunAndReadResults(L, sig, pArgs, iFunction, szFunction, szScriptName);
    lua_settop(L, m_iTop);
    return bCalled;
}
