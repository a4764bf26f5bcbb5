#include "vision/VScriptInstance.h"
#include "vision/VScriptPureFunction.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Value = VScriptPureFunction::Value_s;

Value Nil()
{
    return Value();
}
Value Number(double f)
{
    Value value = Value();
    value.m_eKind = VScriptPureFunction::NUMBER;
    value.m_fNumber = f;
    return value;
}
Value Flag(bool b)
{
    Value value = Value();
    value.m_eKind = VScriptPureFunction::BOOLEAN;
    value.m_bFlag = b;
    return value;
}
Value Text(const char* sz)
{
    Value value = Value();
    value.m_eKind = VScriptPureFunction::STRING;
    value.m_pText = sz;
    value.m_iLength = std::strlen(sz);
    return value;
}
Value Object()
{
    Value value = Value();
    value.m_eKind = VScriptPureFunction::OPAQUE;
    return value;
}

std::string Describe(const VScriptPureFunction::Results_s& results)
{
    std::string sText;
    for (int i = 0; i < results.m_iCount; ++i)
    {
        const Value& value = results.m_Values[i];
        if (i > 0)
            sText += ",";
        if (value.m_eKind == VScriptPureFunction::NUMBER)
        {
            char szNumber[32];
            std::snprintf(szNumber, sizeof(szNumber), "%g", value.m_fNumber);
            sText += szNumber;
        }
        else if (value.m_eKind == VScriptPureFunction::STRING)
            sText += "'" + std::string(value.m_pText, value.m_iLength) + "'";
        else if (value.m_eKind == VScriptPureFunction::BOOLEAN)
            sText += value.m_bFlag ? "true" : "false";
        else
            sText += "nil";
    }
    return sText;
}

class ScriptPureFunctionTest : public ::testing::Test
{
protected:
    void TearDown() override { VScriptResourceManager::Instance().Reset(); }

    static lua_State* State() { return VScriptResourceManager::Instance().GetMasterState(); }

    // What a call of the function the chunk returns gives for these values: its results as text,
    // "runs" when it is left to the interpreter, "never" when the function is not one to follow.
    static std::string Follow(const std::string& sChunk, const std::vector<Value>& args)
    {
        lua_State* L = State();
        const int iTop = lua_gettop(L);
        if (luaL_loadstring(L, sChunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        {
            lua_settop(L, iTop);
            return "does not compile";
        }
        std::string sText = "never";
        if (const VScriptPureFunction* pCode = VScriptPureFunction::Find(L, -1))
        {
            VScriptPureFunction::Results_s results;
            sText = pCode->Evaluate(L, lua_gettop(L), args.data(), static_cast<int>(args.size()), results)
                        ? Describe(results)
                        : "runs";
        }
        EXPECT_EQ(iTop + 1, lua_gettop(L)) << sChunk;
        lua_settop(L, iTop);
        return sText;
    }

    static VSmartPtr<VScriptInstance> Load(const char* szSource)
    {
        VSmartPtr<VScriptInstance> instance = new VScriptInstance();
        EXPECT_TRUE(instance->LoadScript("pure.lua", szSource, std::strlen(szSource))) << szSource;
        return instance;
    }

    // A function that stores a constant into a local iStores times and returns a constant:
    // iStores + 3 instructions run (the local's first value, the stores, the returned value and
    // the return).
    static std::string Padded(int iStores)
    {
        std::string sChunk = "return function() local x = 1 ";
        for (int i = 0; i < iStores; ++i)
            sChunk += "x = 1 ";
        return sChunk + "return 0 end";
    }
};
} // namespace

TEST_F(ScriptPureFunctionTest, ARunOfComparisonsAndMovesIsFollowedForTheValuesAtHand)
{
    const char* const SCAN = "local ENTERED = 1 return function(self, other, kind, index, count) "
                             "if kind == ENTERED and index == 0 then print('first') end return 1 end";
    const char* const CHORE = "return function(self, chore, id, phase) if phase == 999 then return 0 end "
                              "if id == 3 then return chore:Done() end return 2 end";
    struct Case_s
    {
        const char* m_szChunk;
        std::vector<Value> m_Args;
        const char* m_szExpected;
    };
    const Case_s cases[] = {
        {"return function() return 0 end", {}, "0"},
        {"return function() end", {}, ""},
        {"return function() return 1, 'two', nil, false, 0.5 end", {}, "1,'two',nil,false,0.5"},
        {"return function() local x = 3 local y = x return y end", {}, "3"},
        // A scan's callback: answered unless it would print.
        {SCAN, {Object(), Object(), Number(4), Number(0), Number(3)}, "1"},
        {SCAN, {Object(), Object(), Number(1), Number(2), Number(3)}, "1"},
        {SCAN, {Object(), Object(), Number(1), Number(0), Number(3)}, "runs"},
        // A chore: answered on the paths of constants, run where it calls.
        {CHORE, {Object(), Object(), Number(0), Number(999)}, "0"},
        {CHORE, {Object(), Object(), Number(0), Number(1)}, "2"},
        {CHORE, {Object(), Object(), Number(3), Number(1)}, "runs"},
        // Arguments handed back; missing ones are nil, extra ones unseen.
        {"return function(a) return a end", {Number(7)}, "7"},
        {"return function(a) return a end", {Text("x")}, "'x'"},
        {"return function(a) return a end", {Flag(false)}, "false"},
        {"return function(a, b) return b end", {Number(7)}, "nil"},
        {"return function(a) return a end", {Number(1), Number(2)}, "1"},
        {"return function(a) return a end", {Object()}, "runs"},
        // Comparisons: equality against anything but another object, order between numbers.
        {"return function(a) if a == nil then return 1 end return 2 end", {Object()}, "2"},
        {"return function(a) if a == 'x' then return 1 end return 2 end", {Text("x")}, "1"},
        {"return function(a) if a == 'x' then return 1 end return 2 end", {Text("xy")}, "2"},
        {"return function(a) if a == 1 then return 1 end return 2 end", {Text("1")}, "2"},
        {"return function(a, b) if a == b then return 1 end return 2 end", {Object(), Object()}, "runs"},
        {"return function(a, b) if a == b then return 1 end return 2 end", {Object(), Nil()}, "2"},
        {"return function(a, b) if a == b then return 1 end return 1 end", {Object(), Object()}, "runs"},
        {"return function(a) local x = 1 if a then x = 2 end return x end", {Flag(true)}, "2"},
        {"return function(a) if a then return 'x' end return 'y' end", {Flag(true)}, "'x'"},
        {"return function(a) if a then return 'x' end return 'y' end", {Nil()}, "'y'"},
        {"return function(a) local x = 1 if a then x = 2 end return x end", {Nil()}, "1"},
        {"return function(a, b) if a == b then return 1 end return 2 end", {Number(0), Number(-0.0)}, "1"},
        {"return function(a) if a ~= a then return 1 end return 2 end",
         {Number(std::numeric_limits<double>::quiet_NaN())},
         "1"},
        {"return function(a) if a < 1 then return 1 end return 2 end", {Number(1)}, "2"},
        {"return function(a) if a <= 1 then return 1 end return 2 end", {Number(1)}, "1"},
        {"return function(a) if a > 1 then return 1 end return 2 end", {Number(2)}, "1"},
        {"return function(a) if a < 1 then return 1 end return 2 end", {Text("0")}, "runs"},
        {"return function(a) if a < 1 then return 1 end return 2 end", {Nil()}, "runs"},
        // Truth, and the values of "and", "or" and "not".
        {"return function(a) if a then return 1 end return 2 end", {Object()}, "1"},
        {"return function(a) if a then return 1 end return 2 end", {Flag(false)}, "2"},
        {"return function(a) return a or 5 end", {Nil()}, "5"},
        {"return function(a) return a or 5 end", {Number(3)}, "3"},
        {"return function(a) return a and 5 end", {Flag(false)}, "false"},
        {"return function(a) return not a end", {Object()}, "false"},
        {"return function(a) local x = a == 1 return x end", {Number(1)}, "true"},
        // Upvalues read as they are now; a table one is an object.
        {"local u = 'up' return function() return u end", {}, "'up'"},
        {"local t = {} return function() if t then return 1 end end", {}, "1"},
        {"local t = {} return function() return t end", {}, "runs"},
        // Whatever else the code does runs.
        {"return function() print('x') return 0 end", {}, "never"},
        {"return function(a) if a.x then return 0 end return 0 end", {Object()}, "never"},
        {"return function() return {} end", {}, "never"},
        {"return function() Global = 1 return 0 end", {}, "never"},
        {"return function(a) return a + 1 end", {Number(1)}, "never"},
        {"return function() for i = 1, 2 do end return 0 end", {}, "never"},
        {"return function(...) return 0 end", {}, "never"},
        {"return function() return function() end end", {}, "never"},
        {"return print", {}, "never"},
        {"return 0", {}, "never"},
        {"return function(a) while a do end return 1 end", {Flag(true)}, "runs"},
        {"return function(a) while a do end return 1 end", {Flag(false)}, "1"},
    };
    for (const Case_s& c : cases)
        EXPECT_EQ(c.m_szExpected, Follow(c.m_szChunk, c.m_Args)) << c.m_szChunk;
    // The longest run followed, and one instruction more.
    EXPECT_EQ("0", Follow(Padded(VScriptPureFunction::MAX_STEPS - 3), {}));
    EXPECT_EQ("runs", Follow(Padded(VScriptPureFunction::MAX_STEPS - 2), {}));
}

// A function whose every path returns the same constants, whatever it is passed and whatever its
// upvalues hold, is answered without following; any other is followed call by call.
TEST_F(ScriptPureFunctionTest, OnlyFunctionsOfOneAnswerWhateverTheirValuesAreAnsweredAtOnce)
{
    const auto isConstant = [&](const std::string& sChunk)
    {
        lua_State* L = State();
        const int iTop = lua_gettop(L);
        EXPECT_EQ(0, luaL_loadstring(L, sChunk.c_str())) << sChunk;
        EXPECT_EQ(0, lua_pcall(L, 0, 1, 0)) << sChunk;
        const VScriptPureFunction* pCode = VScriptPureFunction::Find(L, -1);
        lua_settop(L, iTop);
        return pCode && pCode->GetConstantAnswer();
    };
    const std::pair<const char*, bool> cases[] = {
        {"return function() return 0 end", true},
        {"return function(x) local a, b = 1 return b end", true},
        {"return function(x) local a, b, c = 1 return c end", true},
        {"return function(a, phase) if phase == 999 then return 0 end return 0 end", true},
        {"return function(a) if not a then return 2 end return 2 end", true},
        {"return function(a) if a then return 'x' end return 'y' end", false},
        // A nil and a number are two answers, whatever the nil's unused number reads.
        {"return function(a) if a then return nil end return 0 end", false},
        {"return function(a) if a then return 0 end return nil end", false},
        {"return function(a, b) if a == b then return 1 end return 1 end", false},
        {"return function(a) if a < 1 then return 1 end return 1 end", false},
        {"local u = 1 return function() return u end", false},
        {"return function(a) return a end", false},
    };
    for (const auto& [szChunk, bConstant] : cases)
        EXPECT_EQ(bConstant, isConstant(szChunk)) << szChunk;
    // As long as a following may run, and one instruction more.
    EXPECT_TRUE(isConstant(Padded(VScriptPureFunction::MAX_STEPS - 4)));
    EXPECT_FALSE(isConstant(Padded(VScriptPureFunction::MAX_STEPS - 3)));
}

// Whether a call ran or was answered, the caller sees the same: the results its signature asks
// for, read the same way (missing ones as nil, extra ones dropped), the same refusals and
// warnings, and every preset left alone on a refusal. Each function has a twin that writes a
// global, so that it always runs; each is called until its calls are surely answered.
TEST_F(ScriptPureFunctionTest, AnAnsweredCallGivesWhatItsRunWouldGive)
{
    VSmartPtr<VScriptInstance> instance = Load(R"(
Runs = 0
function Seven(self, a) return 7 end
function Seven_(self, a) Runs = Runs + 1 return 7 end
function Word(self, a) return "x" end
function Word_(self, a) Runs = Runs + 1 return "x" end
function Nothing(self, a) end
function Nothing_(self, a) Runs = Runs + 1 end
function Pair(self, a) return 5, true end
function Pair_(self, a) Runs = Runs + 1 return 5, true end
function Echo(self, a) return a end
function Echo_(self, a) Runs = Runs + 1 return a end
function Big(self, a) if a then return 1e30 end return -1e30 end
function Big_(self, a) Runs = Runs + 1 if a then return 1e30 end return -1e30 end
)");
    const char* const names[] = {"Seven", "Word", "Nothing", "Pair", "Echo", "Big"};
    const char* const signatures[] = {"*i", "*i>i", "*i>s", "*i>b", "*i>ii", "*i>ib", "*i>f", "*b>i", "*s>s"};
    struct Outcome_s
    {
        bool m_bCalled = false;
        std::string m_sValues;
        std::string m_sWarning;
    };
    const auto call = [&](const std::string& sFunction, const std::string& sSignature)
    {
        Outcome_s outcome;
        VisLogCapture log;
        int iFirst = -1, iSecond = -1;
        bool bFlag = false;
        float fValue = -1.0f;
        std::string sText = "preset";
        const char* szFunction = sFunction.c_str();
        const char* szSignature = sSignature.c_str();
        if (sSignature == "*i")
            outcome.m_bCalled = instance->CallFunction(szFunction, szSignature, 3);
        else if (sSignature == "*i>i")
            outcome.m_bCalled = instance->CallFunction(szFunction, szSignature, 3, &iFirst);
        else if (sSignature == "*i>s")
            outcome.m_bCalled = instance->CallFunction(szFunction, szSignature, 3, &sText);
        else if (sSignature == "*i>b")
            outcome.m_bCalled = instance->CallFunction(szFunction, szSignature, 3, &bFlag);
        else if (sSignature == "*i>ii")
            outcome.m_bCalled = instance->CallFunction(szFunction, szSignature, 3, &iFirst, &iSecond);
        else if (sSignature == "*i>ib")
            outcome.m_bCalled = instance->CallFunction(szFunction, szSignature, 3, &iFirst, &bFlag);
        else if (sSignature == "*i>f")
            outcome.m_bCalled = instance->CallFunction(szFunction, szSignature, 3, &fValue);
        else if (sSignature == "*b>i")
            outcome.m_bCalled = instance->CallFunction(szFunction, szSignature, false, &iFirst);
        else
            outcome.m_bCalled = instance->CallFunction(szFunction, szSignature, "word", &sText);
        outcome.m_sValues = std::to_string(iFirst) + " " + std::to_string(iSecond) + " " +
                            (bFlag ? "true " : "false ") + std::to_string(fValue) + " " + sText;
        const auto warnings = log.GetTexts(VLogLevel_e::Warning);
        if (!warnings.empty())
        {
            // The message names the function: the twin's name is taken for the plain one.
            outcome.m_sWarning = warnings.front();
            const size_t iName = outcome.m_sWarning.find(sFunction);
            if (iName != std::string::npos)
                outcome.m_sWarning.erase(iName, sFunction.size());
        }
        return outcome;
    };
    for (const char* szName : names)
        for (const char* szSignature : signatures)
        {
            SCOPED_TRACE(std::string(szName) + " " + szSignature);
            const Outcome_s run = call(std::string(szName) + "_", szSignature);
            for (int i = 0; i <= VScriptInstance::READ_AT_MEETING; ++i)
            {
                const Outcome_s answered = call(szName, szSignature);
                EXPECT_EQ(run.m_bCalled, answered.m_bCalled);
                EXPECT_EQ(run.m_sValues, answered.m_sValues);
                EXPECT_EQ(run.m_sWarning, answered.m_sWarning);
            }
        }
}

// A run of calls (a scan's callbacks) answers each call for its own values: the script sees
// exactly the calls that reach its print.
TEST_F(ScriptPureFunctionTest, ARunOfCallsAnswersEachForItsOwnValues)
{
    VSmartPtr<VScriptInstance> instance = Load(R"(
Printed = 0
local ENTERED = 1
function OnSeen(self, other, kind, index, count)
    if kind == ENTERED and index == 0 then Printed = Printed + 1 end
    return 1
end
function GetPrinted() return Printed end
)");
    VSmartPtr<VisTypedEngineObject_cl> spOwner = new VisTypedEngineObject_cl();
    VSmartPtr<VisTypedEngineObject_cl> spOther = new VisTypedEngineObject_cl();
    instance->SetOwner(spOwner);
    const VScriptFunctionName ON_SEEN("OnSeen");
    VScriptInstance::CallRun run(*instance, "*oiii>i");
    // Past the meetings after which the function is followed, then on.
    const int kinds[] = {4, 1, 1, 2, 1, 4};
    const int indices[] = {0, 0, 1, 0, 0, 0};
    for (int iRound = 0; iRound < 3; ++iRound)
        for (size_t i = 0; i < std::size(kinds); ++i)
        {
            int iResult = -1;
            ASSERT_TRUE(run.Call("OnSeen", &ON_SEEN, spOther.GetPtr(), kinds[i], indices[i], 6, &iResult));
            EXPECT_EQ(1, iResult);
        }
    int iPrinted = -1;
    ASSERT_TRUE(instance->CallFunction("GetPrinted", ">i", &iPrinted));
    EXPECT_EQ(6, iPrinted);
}

// The self a followed call sees is the instance's owner of the moment: nil before it has one
// and after it died, an object while it lives; in a single call and in a run of calls alike.
TEST_F(ScriptPureFunctionTest, AFollowedCallSeesTheOwnerOfTheMomentAsItsSelf)
{
    VSmartPtr<VScriptInstance> instance = Load("function Owned(self) if self then return 1 end return 0 end");
    const VScriptFunctionName OWNED("Owned");
    const auto single = [&]
    {
        int iResult = -1;
        EXPECT_TRUE(instance->CallFunction("Owned", "*>i", &iResult));
        return iResult;
    };
    const auto inRun = [&]
    {
        int iResult = -1;
        VScriptInstance::CallRun run(*instance, "*>i");
        EXPECT_TRUE(run.Call("Owned", &OWNED, &iResult));
        return iResult;
    };
    for (const auto& call : {std::function<int()>(single), std::function<int()>(inRun)})
    {
        // Past the meetings after which the function is followed, each way.
        instance->SetOwner(nullptr);
        for (int i = 0; i <= VScriptInstance::READ_AT_MEETING; ++i)
            EXPECT_EQ(0, call());
        VSmartPtr<VisTypedEngineObject_cl> spOwner = new VisTypedEngineObject_cl();
        instance->SetOwner(spOwner);
        for (int i = 0; i <= VScriptInstance::READ_AT_MEETING; ++i)
            EXPECT_EQ(1, call());
        spOwner = nullptr;
        EXPECT_EQ(0, call());
    }
}

// A function a script defines anew, or whose upvalue it changes, is followed anew; each of more
// functions than an instance lists keeps its own answers; the functions an instance listed are
// let go with it.
TEST_F(ScriptPureFunctionTest, ItsFunctionsAreFollowedAsTheScriptChangesThemAndLetGoWithIt)
{
    lua_State* L = State();
    luaL_dostring(L, "Seen = setmetatable({}, { __mode = 'k' })");
    std::string sSource = R"(
Runs = 0
local limit = 1
function Answer() return 1 end
Seen[Answer] = true
function Limit() return limit end
function SetLimit(value) limit = value end
function Count() Runs = Runs + 1 return 2 end
function MakeCounting() Answer = function() Runs = Runs + 1 return 3 end end
function MakeConstant() Answer = function() return 4 end Seen[Answer] = true end
function GetRuns() return Runs end
)";
    for (int i = 1; i <= 12; ++i)
        sSource += "function F" + std::to_string(i) + "() return " + std::to_string(i) + " end\n";
    VSmartPtr<VScriptInstance> instance = Load(sSource.c_str());
    const auto callInt = [&](const char* szName)
    {
        int iResult = -1;
        EXPECT_TRUE(instance->CallFunction(szName, ">i", &iResult)) << szName;
        return iResult;
    };
    // Each called past the meetings after which it is followed.
    const int iCalls = VScriptInstance::READ_AT_MEETING + 2;
    for (int i = 0; i < iCalls; ++i)
        EXPECT_EQ(1, callInt("Answer"));
    ASSERT_TRUE(instance->CallFunction("MakeCounting", ""));
    for (int i = 0; i < iCalls; ++i)
        EXPECT_EQ(3, callInt("Answer"));
    EXPECT_EQ(iCalls, callInt("GetRuns"));
    ASSERT_TRUE(instance->CallFunction("MakeConstant", ""));
    for (int i = 0; i < iCalls; ++i)
        EXPECT_EQ(4, callInt("Answer"));
    EXPECT_EQ(iCalls, callInt("GetRuns"));
    for (int i = 0; i < iCalls; ++i)
        EXPECT_EQ(1, callInt("Limit"));
    ASSERT_TRUE(instance->CallFunction("SetLimit", "i", 9));
    EXPECT_EQ(9, callInt("Limit"));
    // More functions in turn than the instance lists: each keeps its answer.
    for (int iRound = 0; iRound < 3; ++iRound)
        for (int i = 1; i <= 12; ++i)
        {
            const std::string sName = "F" + std::to_string(i);
            EXPECT_EQ(i, callInt(sName.c_str()));
            EXPECT_EQ(2, callInt("Count"));
        }
    EXPECT_EQ(iCalls + 36, callInt("GetRuns"));

    // Once the instance goes, nothing holds the functions it answered for.
    instance = nullptr;
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_getglobal(L, "Seen");
    lua_pushnil(L);
    EXPECT_EQ(0, lua_next(L, -2));
    lua_settop(L, 0);
}

// Objects that cross by other routines than the plug-in's proxies may arrive as any value: a call
// passing one is not answered, so the function sees what the routine pushed.
TEST_F(ScriptPureFunctionTest, ObjectsPushedByOtherRoutinesAreSeenAsTheyArrive)
{
    VScriptResourceManager::Instance().SetObjectProxyFunctions(
        [](lua_State* L, VisTypedEngineObject_cl* pObject) { lua_pushnumber(L, pObject ? 42 : 0); },
        [](lua_State*, int) -> VisTypedEngineObject_cl* { return nullptr; });
    VSmartPtr<VScriptInstance> instance =
        Load("function Kind(object) if object == 42 then return 1 end return 2 end");
    VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
    for (int i = 0; i <= VScriptInstance::READ_AT_MEETING; ++i)
    {
        int iKind = -1;
        ASSERT_TRUE(instance->CallFunction("Kind", "o>i", spObject.GetPtr(), &iKind));
        EXPECT_EQ(1, iKind) << i;
    }
}

namespace
{
VScriptInstance* g_pInner = nullptr;
int CallInner(lua_State* L)
{
    int iResult = 0;
    g_pInner->CallFunction("Inner", ">i", &iResult);
    lua_pushinteger(L, iResult);
    return 1;
}
} // namespace

// A call made from within another spends the outer call's budget: it runs, however simple, so
// the outer call ends where it would. Found as the least budget that lets the outer call end,
// with the inner call and without it.
TEST_F(ScriptPureFunctionTest, ACallWithinAnotherRunsAndSpendsItsBudget)
{
    VScriptResourceManager& manager = VScriptResourceManager::Instance();
    VSmartPtr<VScriptInstance> instance = Load(R"(
function Inner() return 5 end
function Outer(call) for i = 1, 100 do end if call then CallInner() end return 0 end
)");
    lua_register(State(), "CallInner", &CallInner);
    g_pInner = instance;
    const auto leastBudget = [&](bool bCall)
    {
        for (uint64_t iBudget = 64; iBudget < 1000; ++iBudget)
        {
            manager.SetInstructionBudget(iBudget);
            VisLogCapture log;
            if (instance->CallFunction("Outer", "b", bCall))
                return iBudget;
        }
        return uint64_t(0);
    };
    const uint64_t iWithout = leastBudget(false);
    const uint64_t iWith = leastBudget(true);
    manager.SetInstructionBudget(VScriptResourceManager::DEFAULT_INSTRUCTION_BUDGET);
    g_pInner = nullptr;
    ASSERT_NE(0u, iWithout);
    // The call of CallInner (a global read, a call) and Inner's own two instructions.
    EXPECT_EQ(iWithout + 4, iWith);
}
