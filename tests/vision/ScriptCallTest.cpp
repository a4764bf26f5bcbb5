#include "vision/VScriptInstance.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Version reports which definition of Version answered; Redefine and Remove change it after
// the instance was made, the way a script reassigns its own functions while the game runs.
const char* const SCRIPT = R"(
function Version() return 1 end
function Other() return 7 end
function Redefine() Version = function() return 2 end end
function Remove() Version = nil end
function Restore() Version = function() return 3 end end
Module = { Version = function() return 10 end }
function Weighted(...) local s = 0 for i, v in ipairs({...}) do s = s + v * i end Last = s end
function GetLast() return Last end
)";

const VScriptFunctionName VERSION("Version");

class ScriptCallTest : public ::testing::Test
{
protected:
    void TearDown() override { VScriptResourceManager::Instance().Reset(); }

    static VSmartPtr<VScriptInstance> Make()
    {
        VSmartPtr<VScriptInstance> instance = new VScriptInstance();
        EXPECT_TRUE(instance->LoadScript("calls.lua", SCRIPT, std::strlen(SCRIPT)));
        return instance;
    }

    // The result of a call by name, -1 when nothing was called.
    static int CallInt(VScriptInstance* pInstance, const char* szName)
    {
        int iResult = -1;
        return pInstance->CallFunction(szName, ">i", &iResult) ? iResult : -1;
    }
    static int CallInt(VScriptInstance* pInstance, const VScriptFunctionName& name)
    {
        int iResult = -1;
        return pInstance->CallFunction(name, ">i", &iResult) ? iResult : -1;
    }
};
} // namespace

TEST_F(ScriptCallTest, AFunctionTheScriptRedefinesOrRemovesIsSeenOnTheNextCall)
{
    VSmartPtr<VScriptInstance> instance = Make();
    struct Step_s
    {
        const char* m_szChange; // run before the call; null for none
        bool m_bDefined;
        int m_iVersion;
    };
    const Step_s steps[] = {
        {nullptr, true, 1},    {nullptr, true, 1},   {"Redefine", true, 2}, {nullptr, true, 2},
        {"Remove", false, -1}, {nullptr, false, -1}, {"Restore", true, 3},
    };
    for (const Step_s& step : steps)
    {
        if (step.m_szChange)
        {
            ASSERT_TRUE(instance->CallFunction(step.m_szChange, ""));
        }
        EXPECT_EQ(instance->HasFunction("Version"), step.m_bDefined)
            << (step.m_szChange ? step.m_szChange : "");
        EXPECT_EQ(CallInt(instance, "Version"), step.m_iVersion) << (step.m_szChange ? step.m_szChange : "");
        // A name kept as a static reads the function anew each time too.
        EXPECT_EQ(instance->HasFunction(VERSION), step.m_bDefined) << (step.m_szChange ? step.m_szChange : "");
        EXPECT_EQ(CallInt(instance, VERSION), step.m_iVersion) << (step.m_szChange ? step.m_szChange : "");
    }
    // Another instance of the file keeps its own first definition.
    EXPECT_EQ(CallInt(Make(), "Version"), 1);
}

TEST_F(ScriptCallTest, ANameBuiltAtRunTimeFindsItsOwnFunctionWhateverTextWasAtItsAddress)
{
    VSmartPtr<VScriptInstance> instance = Make();
    std::string name = "Version";
    EXPECT_EQ(CallInt(instance, name.c_str()), 1);
    // The same buffer now holds other names: each is found by its own characters.
    // A dotted path starts at the script's own table or else at one of the shared globals. An
    // empty segment names nothing, even where a table holds a value under the empty key.
    luaL_dostring(VScriptResourceManager::Instance().GetMasterState(),
                  "Shared = { Version = function() return 20 end, [''] = function() return 40 end }\n"
                  "_G[''] = { Version = function() return 30 end }");
    const char* const cases[][2] = {
        {"Other", "7"},          {"Versio", "-1"},           {"Versions", "-1"},      {"Module.Version", "10"},
        {"Module.Versio", "-1"}, {"Module..Version", "-1"},  {".Version", "-1"},      {"Module.", "-1"},
        {"Other.Version", "-1"}, {"Shared.Version", "20"},   {"Shared.", "-1"},       {"Module.Version", "10"},
        {"Version", "1"}};
    for (const auto& entry : cases)
    {
        name.assign(entry[0]);
        EXPECT_EQ(CallInt(instance, name.c_str()), std::stoi(entry[1])) << entry[0];
    }
}

TEST_F(ScriptCallTest, NamesAreFoundAgainAfterTheScriptStateIsReset)
{
    EXPECT_EQ(CallInt(Make(), "Version"), 1);
    VScriptResourceManager::Instance().Reset();
    VSmartPtr<VScriptInstance> fresh = Make();
    EXPECT_EQ(CallInt(fresh, "Version"), 1);
    EXPECT_EQ(CallInt(fresh, "Other"), 7);
}

// A kept name made its script strings on a state that is gone: the new state gets its own, and
// "Version" is never confused with the string an earlier state held under that reference, nor
// a dotted name's segments with theirs.
TEST_F(ScriptCallTest, KeptNamesAreFoundAgainAfterTheScriptStateIsReset)
{
    const VScriptFunctionName other("Other");
    const VScriptFunctionName dotted("Module.Version");
    const VScriptFunctionName missing("Missing");
    for (int iState = 0; iState < 2; ++iState)
    {
        VSmartPtr<VScriptInstance> instance = Make();
        EXPECT_EQ(CallInt(instance, iState == 0 ? other : VERSION), iState == 0 ? 7 : 1);
        EXPECT_EQ(CallInt(instance, iState == 0 ? VERSION : other), iState == 0 ? 1 : 7);
        EXPECT_EQ(CallInt(instance, dotted), 10);
        EXPECT_TRUE(instance->HasFunction(dotted));
        EXPECT_FALSE(instance->HasFunction(missing));
        EXPECT_EQ(CallInt(instance, missing), -1);
        instance = nullptr;
        VScriptResourceManager::Instance().Reset();
    }
}

// A dotted kept name walks the same path as the name by its text: from the script's own table or
// else one of the shared globals, each segment a table but the last, which must be a function;
// an empty segment names nothing. Up to four segments are kept; a longer name is found by its
// text. Each name is kept for a call and for a look, in both orders.
TEST_F(ScriptCallTest, DottedKeptNamesFindWhatTheirTextFinds)
{
    VSmartPtr<VScriptInstance> instance = Make();
    luaL_dostring(VScriptResourceManager::Instance().GetMasterState(),
                  "Shared = { Version = function() return 20 end, [''] = function() return 40 end }\n"
                  "_G[''] = { Version = function() return 30 end }\n"
                  "A = { B = { C = { D = function() return 4 end, E = { F = function() return 5 end } } } }\n"
                  "Module = 5");
    // The script's own Module (a table) hides the shared number.
    struct Case_s
    {
        const char* m_szName;
        int m_iResult;
    };
    const Case_s cases[] = {
        {"Module.Version", 10}, {"Module.Versio", -1}, {"Module..Version", -1}, {".Version", -1},
        {"Module.", -1},        {"Other.Version", -1}, {"Shared.Version", 20},  {"Shared.", -1},
        {"Shared.Missing", -1}, {"A.B.C.D", 4},        {"A.B.C.E.F", 5},        {"A.B.C.E", -1},
        {"A.B.C.D.E", -1},      {"A.B.X.D", -1},       {"", -1},
    };
    for (int iOrder = 0; iOrder < 2; ++iOrder)
    {
        for (const Case_s& c : cases)
        {
            SCOPED_TRACE(std::string(c.m_szName) + (iOrder == 0 ? ", call first" : ", look first"));
            const VScriptFunctionName name(c.m_szName);
            if (iOrder == 1)
            {
                EXPECT_EQ(instance->HasFunction(name), c.m_iResult >= 0);
            }
            EXPECT_EQ(CallInt(instance, name), c.m_iResult);
            EXPECT_EQ(CallInt(instance, c.m_szName), c.m_iResult);
            EXPECT_EQ(instance->HasFunction(name), c.m_iResult >= 0);
            EXPECT_EQ(instance->HasFunction(c.m_szName), c.m_iResult >= 0);
        }
    }
    // The function at the end of a kept path is read anew on every call.
    const VScriptFunctionName deep("A.B.C.D");
    EXPECT_EQ(CallInt(instance, deep), 4);
    luaL_dostring(VScriptResourceManager::Instance().GetMasterState(), "A.B.C.D = function() return 44 end");
    EXPECT_EQ(CallInt(instance, deep), 44);
    luaL_dostring(VScriptResourceManager::Instance().GetMasterState(), "A.B = 1");
    EXPECT_EQ(CallInt(instance, deep), -1);
    EXPECT_FALSE(instance->HasFunction(deep));
    // The stack is as it was after every look and call.
    EXPECT_EQ(0, lua_gettop(VScriptResourceManager::Instance().GetMasterState()));
}

// An instance made on a state that was reset is dead: its environment reference would now name
// whatever the new state keeps under that number (here the fresh instance's own environment).
TEST_F(ScriptCallTest, AnInstanceOfAResetStateFindsNothing)
{
    VSmartPtr<VScriptInstance> old = Make();
    VScriptResourceManager::Instance().Reset();
    VSmartPtr<VScriptInstance> fresh = Make();
    ASSERT_TRUE(fresh->HasFunction(VERSION));
    EXPECT_FALSE(old->IsAlive());
    EXPECT_FALSE(old->HasFunction(VERSION));
    EXPECT_FALSE(old->HasFunction("Version"));
    EXPECT_EQ(CallInt(old, VERSION), -1);
    EXPECT_EQ(CallInt(old, "Version"), -1);
}

// The longest signature that is kept (23 values) and one value more, which is taken apart on
// every call: each passes every value in its place, on its first call and on the next.
TEST_F(ScriptCallTest, SignaturesAtTheKeptLengthAndOneLonger)
{
    VSmartPtr<VScriptInstance> instance = Make();
    for (size_t iValues : {23u, 24u})
    {
        const std::string sSignature(iValues, 'i');
        std::vector<VScriptArg> args;
        int iExpected = 0;
        for (int k = 1; k <= static_cast<int>(iValues); ++k)
        {
            args.emplace_back(k);
            iExpected += k * k;
        }
        for (int iCall = 0; iCall < 2; ++iCall)
        {
            ASSERT_TRUE(instance->CallFunctionV("Weighted", sSignature.c_str(), args.data(), args.size()))
                << iValues;
            EXPECT_EQ(CallInt(instance, "GetLast"), iExpected) << iValues << " values, call " << iCall;
        }
    }
}

// Results are written only when every one of them is of its kind: a call whose results do not
// fit leaves the caller's presets alone and says which result failed; nil keeps a preset.
TEST_F(ScriptCallTest, ResultsThatDoNotFitLeaveEveryPresetAlone)
{
    const char* const szResults = R"(
function Five() return 5 end
function Word() return "x" end
function Nothing() return nil end
function FiveWord() return 5, "x" end
function FiveSix() return 5, 6 end
)";
    VSmartPtr<VScriptInstance> instance = new VScriptInstance();
    ASSERT_TRUE(instance->LoadScript("results.lua", szResults, std::strlen(szResults)));
    struct Case_s
    {
        const char* m_szFunction;
        bool m_bTwo;
        bool m_bCalled;
        int m_iFirst;
        int m_iSecond;
        const char* m_szWarning;
    };
    const Case_s cases[] = {
        {"Five", false, true, 5, -2, nullptr},
        {"Word", false, false, -1, -2, "Result 1 of 'Word' in 'results.lua' is a string, not of the kind 'i'"},
        {"Nothing", false, true, -1, -2, nullptr},
        {"FiveSix", true, true, 5, 6, nullptr},
        {"FiveWord", true, false, -1, -2, "Result 2 of 'FiveWord' in 'results.lua' is a string, not of the kind 'i'"},
    };
    for (const Case_s& c : cases)
    {
        SCOPED_TRACE(c.m_szFunction);
        VisLogCapture log;
        int iFirst = -1;
        int iSecond = -2;
        const bool bCalled = c.m_bTwo ? instance->CallFunction(c.m_szFunction, ">ii", &iFirst, &iSecond)
                                      : instance->CallFunction(c.m_szFunction, ">i", &iFirst);
        EXPECT_EQ(c.m_bCalled, bCalled);
        EXPECT_EQ(c.m_iFirst, iFirst);
        EXPECT_EQ(c.m_iSecond, iSecond);
        if (c.m_szWarning)
            EXPECT_TRUE(log.Contains(std::string("VScriptInstance : ") + c.m_szWarning));
        else
            EXPECT_EQ(0u, log.Count(VLogLevel_e::Warning));
    }
}

// An integer result is read from a number the script gives up to the largest that fits 64 bits
// (numbers cross through float), and from a flag; anything else is refused with the warning and
// leaves the preset. Called by its text and by a kept name, which read their results alike.
TEST_F(ScriptCallTest, AnIntegerResultIsReadUpToTheLargestNumberThatFits)
{
    const char* const szGive = "function Give() return given end";
    VSmartPtr<VScriptInstance> instance = new VScriptInstance();
    ASSERT_TRUE(instance->LoadScript("give.lua", szGive, std::strlen(szGive)));
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    static const VScriptFunctionName GIVE("Give");
    const float fLimit = 9.2e18f; // the first magnitude refused
    const float fLargest = std::nextafter(fLimit, 0.0f);
    const std::string sRefused = "VScriptInstance : Result 1 of 'Give' in 'give.lua' is a ";
    struct Case_s
    {
        const char* m_szGiven; // Lua text of the value given
        double m_dGiven;       // or this number when the text is null
        bool m_bRead;
        int64_t m_iValue;
        const char* m_szType; // the type the refusal names
    };
    const Case_s cases[] = {
        {nullptr, 5.0, true, 5, nullptr},
        {nullptr, -3.75, true, -3, nullptr},
        {nullptr, static_cast<double>(fLargest), true, static_cast<int64_t>(fLargest), nullptr},
        {nullptr, static_cast<double>(-fLargest), true, -static_cast<int64_t>(fLargest), nullptr},
        {nullptr, static_cast<double>(fLimit), false, 0, "number"},
        {nullptr, static_cast<double>(-fLimit), false, 0, "number"},
        {"0/0", 0.0, false, 0, "number"},
        {"true", 0.0, true, 1, nullptr},
        {"false", 0.0, true, 0, nullptr},
        {"'5'", 0.0, false, 0, "string"},
        {"nil", 0.0, true, -7, nullptr}, // nil leaves the preset without a word
    };
    for (const Case_s& c : cases)
    {
        for (int iKept = 0; iKept < 2; ++iKept)
        {
            SCOPED_TRACE(std::string(c.m_szGiven ? c.m_szGiven : std::to_string(c.m_dGiven)) +
                         (iKept ? ", kept name" : ", by text"));
            if (c.m_szGiven)
                ASSERT_EQ(0, luaL_dostring(L, (std::string("given = ") + c.m_szGiven).c_str()));
            else
            {
                lua_pushnumber(L, c.m_dGiven);
                lua_setglobal(L, "given");
            }
            VisLogCapture log;
            int64_t iResult = -7;
            const bool bCalled = iKept ? instance->CallFunction(GIVE, ">i", &iResult)
                                       : instance->CallFunction("Give", ">i", &iResult);
            EXPECT_EQ(c.m_bRead, bCalled);
            EXPECT_EQ(c.m_bRead ? c.m_iValue : -7, iResult);
            if (c.m_szType)
                EXPECT_TRUE(log.Contains(sRefused + c.m_szType + ", not of the kind 'i'"));
            else
                EXPECT_EQ(0u, log.Count(VLogLevel_e::Warning));
        }
    }
}

// The signature against the values passed: each case is called twice, since a signature met
// before is read from what was kept of it, and must answer the same.
TEST_F(ScriptCallTest, ValuesAreCheckedAgainstTheSignatureEveryTime)
{
    const char* const szKinds = R"(
function Kinds(...)
    local kinds = {}
    for i = 1, select('#', ...) do kinds[#kinds + 1] = type((select(i, ...))) end
    return table.concat(kinds, ",")
end
)";
    VSmartPtr<VScriptInstance> instance = new VScriptInstance();
    ASSERT_TRUE(instance->LoadScript("kinds.lua", szKinds, std::strlen(szKinds)));
    VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
    instance->SetOwner(spObject);
    const std::string sNoMatch =
        "VScriptInstance : The values passed to 'Kinds' in 'kinds.lua' do not match its signature";
    struct Case_s
    {
        const char* m_szFormat;
        std::function<bool(std::string*)> m_Call;
        const char* m_szKinds; // null: not called
        std::string m_sWarning;
    };
    VScriptInstance* pInstance = instance;
    const Case_s cases[] = {
        {"*ifbsov>s",
         [&](std::string* p)
         {
             return pInstance->CallFunction("Kinds", "*ifbsov>s", 1, 2.5f, true, "x", spObject.GetPtr(),
                                            VisVector_cl(1, 2, 3), p);
         },
         "userdata,number,number,boolean,string,userdata,userdata", ""},
        // An integer passes where a float is asked for; no format passes nothing.
        {"f>s", [&](std::string* p) { return pInstance->CallFunction("Kinds", "f>s", 3, p); }, "number", ""},
        {"(none)", [&](std::string*) { return pInstance->CallFunction("Kinds", nullptr); }, "", ""},
        {"", [&](std::string*) { return pInstance->CallFunction("Kinds", ""); }, "", ""},
        {"*", [&](std::string*) { return pInstance->CallFunction("Kinds", "*"); }, "", ""},
        {">s", [&](std::string* p) { return pInstance->CallFunction("Kinds", ">s", p); }, "", ""},
        {"i>s (a float)", [&](std::string* p) { return pInstance->CallFunction("Kinds", "i>s", 2.5f, p); },
         nullptr, sNoMatch + " 'i>s'"},
        {"o>s (a number)", [&](std::string* p) { return pInstance->CallFunction("Kinds", "o>s", 1, p); },
         nullptr, sNoMatch + " 'o>s'"},
        {"s>i (a string result)",
         [&](std::string* p) { return pInstance->CallFunction("Kinds", "s>i", "x", p); }, nullptr,
         sNoMatch + " 's>i'"},
        {"ii>s (one short)", [&](std::string* p) { return pInstance->CallFunction("Kinds", "ii>s", 1, p); },
         nullptr, sNoMatch + " 'ii>s'"},
        // Every value is checked, not only the first and the last.
        {"ibi>s (a number in the middle)",
         [&](std::string* p) { return pInstance->CallFunction("Kinds", "ibi>s", 1, 2, 3, p); }, nullptr,
         sNoMatch + " 'ibi>s'"},
        {"ibi>s", [&](std::string* p) { return pInstance->CallFunction("Kinds", "ibi>s", 1, false, 3, p); },
         "number,boolean,number", ""},
        {"i (one more)", [&](std::string* p) { return pInstance->CallFunction("Kinds", "i", 1, p); }, nullptr,
         sNoMatch + " 'i'"},
        {"*x", [&](std::string*) { return pInstance->CallFunction("Kinds", "*x", 1); }, nullptr,
         "VScriptInstance : Invalid signature '*x' for 'Kinds' in 'kinds.lua'"},
        {"i>s>i", [&](std::string* p) { return pInstance->CallFunction("Kinds", "i>s>i", 1, p, 2); }, nullptr,
         "VScriptInstance : Invalid signature 'i>s>i' for 'Kinds' in 'kinds.lua'"},
        {"**i", [&](std::string*) { return pInstance->CallFunction("Kinds", "**i", 1); }, nullptr,
         "VScriptInstance : Invalid signature '**i' for 'Kinds' in 'kinds.lua'"},
        // Longer than any kept signature: read on every call, the same way.
        {"*iiiiiiiiiiiiiiiiiiiiiiiiii>s",
         [&](std::string* p)
         {
             return pInstance->CallFunction("Kinds", "*iiiiiiiiiiiiiiiiiiiiiiiiii>s", 1, 2, 3, 4, 5, 6, 7, 8,
                                            9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                            26, p);
         },
         "userdata,number,number,number,number,number,number,number,number,number,number,number,number,"
         "number,"
         "number,number,number,number,number,number,number,number,number,number,number,number,number",
         ""},
        {"iiiiiiiiiiiiiiiiiiiiiiiiii>s (a float last)",
         [&](std::string* p)
         {
             return pInstance->CallFunction("Kinds", "iiiiiiiiiiiiiiiiiiiiiiiiii>s", 1, 2, 3, 4, 5, 6, 7, 8,
                                            9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                            26.5f, p);
         },
         nullptr, sNoMatch + " 'iiiiiiiiiiiiiiiiiiiiiiiiii>s'"},
    };
    for (const Case_s& c : cases)
    {
        for (int iTime = 0; iTime < 2; ++iTime)
        {
            SCOPED_TRACE(std::string(c.m_szFormat) + (iTime == 0 ? ", first call" : ", second call"));
            VisLogCapture log;
            std::string sKinds = "(preset)";
            const bool bCalled = c.m_Call(&sKinds);
            EXPECT_EQ(c.m_szKinds != nullptr, bCalled);
            if (c.m_szKinds && std::strchr(c.m_szFormat, '>'))
                EXPECT_EQ(c.m_szKinds, sKinds);
            else
                EXPECT_EQ("(preset)", sKinds);
            if (c.m_sWarning.empty())
                EXPECT_EQ(0u, log.Count(VLogLevel_e::Warning));
            else
                EXPECT_TRUE(log.Contains(c.m_sWarning)) << c.m_sWarning;
        }
    }
}

// A signature built at run time is read by its characters, whatever signature its text held
// before at that address.
TEST_F(ScriptCallTest, ASignatureBuiltAtRunTimeIsReadByItsOwnCharacters)
{
    const char* const szEcho = "function Echo(a) return a end";
    VSmartPtr<VScriptInstance> instance = new VScriptInstance();
    ASSERT_TRUE(instance->LoadScript("echo.lua", szEcho, std::strlen(szEcho)));
    char szFormat[8];
    for (int iRound = 0; iRound < 2; ++iRound)
    {
        SCOPED_TRACE(iRound);
        std::strcpy(szFormat, "i>i");
        int iResult = 0;
        EXPECT_TRUE(instance->CallFunction("Echo", szFormat, 7, &iResult));
        EXPECT_EQ(7, iResult);
        std::strcpy(szFormat, "s>s");
        std::string sResult;
        EXPECT_TRUE(instance->CallFunction("Echo", szFormat, "seven", &sResult));
        EXPECT_EQ("seven", sResult);
        VisLogCapture log;
        EXPECT_FALSE(instance->CallFunction("Echo", szFormat, 7, &iResult));
        EXPECT_TRUE(log.Contains(
            "VScriptInstance : The values passed to 'Echo' in 'echo.lua' do not match its signature 's>s'"));
        // One letter shorter: the kept "s>s" must not answer for "s>".
        std::strcpy(szFormat, "s>");
        EXPECT_TRUE(instance->CallFunction("Echo", szFormat, "x"));
        // Shorter again, and unlike the kept "s>" in every letter it has.
        std::strcpy(szFormat, "i");
        EXPECT_TRUE(instance->CallFunction("Echo", szFormat, 7));
    }
}

// A script called from the game may call back into the game, which calls scripts with other
// signatures (here more than the calls ever keep): the first call still reads its own results
// by its own signature.
namespace
{
VScriptInstance* s_pNestedInstance = nullptr;
int CallWithManySignatures(lua_State* L)
{
    (void)L;
    static char s_formats[64][24];
    for (int i = 0; i < 64; ++i)
    {
        // "i>i" with 0 to 63 leading "b" arguments, each at an address of its own.
        std::string sFormat(static_cast<size_t>(i % 8), 'b');
        sFormat += "i>" + std::string(static_cast<size_t>(1 + i / 8), 'f');
        std::strcpy(s_formats[i], sFormat.c_str());
        std::vector<VScriptArg> args;
        for (int j = 0; j < i % 8; ++j)
            args.emplace_back(true);
        args.emplace_back(i);
        std::vector<float> results(static_cast<size_t>(1 + i / 8));
        for (float& fResult : results)
            args.emplace_back(&fResult);
        s_pNestedInstance->CallFunctionV("Count", s_formats[i], args.data(), args.size());
    }
    return 0;
}
} // namespace

TEST_F(ScriptCallTest, ACallReadsItsResultsByItsOwnSignatureAfterNestedCalls)
{
    const char* const szNested = R"(
function Count(...) return select('#', ...) end
function Outer(a)
    CallWithManySignatures()
    return a, "two", true
end
)";
    lua_register(VScriptResourceManager::Instance().GetMasterState(), "CallWithManySignatures",
                 &CallWithManySignatures);
    VSmartPtr<VScriptInstance> instance = new VScriptInstance();
    ASSERT_TRUE(instance->LoadScript("nested.lua", szNested, std::strlen(szNested)));
    s_pNestedInstance = instance;
    for (int iTime = 0; iTime < 2; ++iTime)
    {
        VisLogCapture log;
        int iFirst = 0;
        std::string sSecond;
        bool bThird = false;
        EXPECT_TRUE(instance->CallFunction("Outer", "i>isb", 5, &iFirst, &sSecond, &bThird));
        EXPECT_EQ(5, iFirst);
        EXPECT_EQ("two", sSecond);
        EXPECT_TRUE(bThird);
        EXPECT_EQ(0u, log.Count(VLogLevel_e::Warning));
    }
    s_pNestedInstance = nullptr;
}

// Objects passed to a script, and its self, are the very proxies a binding pushes: a script can
// key tables by them. Null is nil. With other routines swapped in for the proxies, the call
// pushes objects through those.
namespace
{
void PushTag(lua_State* L, VisTypedEngineObject_cl* pObject)
{
    lua_pushstring(L, pObject ? "tag" : "no tag");
}
} // namespace

TEST_F(ScriptCallTest, ObjectsCrossAsTheProxiesABindingPushes)
{
    const char* const szKeep = R"(
seen = {}
function Keep(self, a, b)
    seen[a] = (seen[a] or 0) + 1
    return (rawequal(self, Self) and "self" or type(self)) .. "," .. (seen[a] or 0) .. "," .. type(b)
end
)";
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    VSmartPtr<VisTypedEngineObject_cl> spOwner = new VisTypedEngineObject_cl();
    VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
    VSmartPtr<VScriptInstance> instance = new VScriptInstance();
    ASSERT_TRUE(instance->LoadScript("keep.lua", szKeep, std::strlen(szKeep)));
    instance->SetOwner(spOwner);
    LUA_PushObjectProxy(L, spOwner);
    lua_setglobal(L, "Self");
    std::string sResult;
    for (int i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(instance->CallFunction("Keep", "*oo>s", spObject.GetPtr(), nullptr, &sResult));
        EXPECT_EQ("self," + std::to_string(i) + ",nil", sResult);
        // The proxy a binding pushes is the key the script used.
        instance->PushEnvironment(L);
        lua_getfield(L, -1, "seen");
        LUA_PushObjectProxy(L, spObject);
        lua_rawget(L, -2);
        EXPECT_EQ(i, lua_tonumber(L, -1));
        lua_settop(L, 0);
    }
    VScriptResourceManager::Instance().SetObjectProxyFunctions(&PushTag, nullptr);
    ASSERT_TRUE(instance->CallFunction("Keep", "*oo>s", spObject.GetPtr(), nullptr, &sResult));
    EXPECT_EQ("string,1,string", sResult);
    VScriptResourceManager::Instance().SetObjectProxyFunctions(nullptr, nullptr);
    ASSERT_TRUE(instance->CallFunction("Keep", "*oo>s", spObject.GetPtr(), nullptr, &sResult));
    EXPECT_EQ("self,4,nil", sResult);
}
