#include "vision/VScriptInstance.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>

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
            ASSERT_TRUE(instance->CallFunction(step.m_szChange, ""));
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

// A kept name made its script string on a state that is gone: the new state gets its own, and
// "Version" is never confused with the string an earlier state held under that reference. A
// dotted kept name is looked up by its text.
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
