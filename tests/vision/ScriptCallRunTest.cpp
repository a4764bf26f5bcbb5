#include "vision/VScriptInstance.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <map>
#include <string>
#include <vector>

// A run of calls keeps the proxy cache, the environment, the name's script string and the
// self's proxy on the stack between its calls. Each case plays one batch of calls twice, once
// as plain calls and once as a run, with callbacks that change what the run keeps, and the two
// must agree in every call's outcome, every call the script saw, every warning and the stack.
namespace
{
const char* const SCRIPT = R"(
function Step(self, obj, i, n)
    Note(self, obj, i, n)
    local a = Act(i)
    if a == "redefine" then
        Step = function(self, obj, i, n) Note(self, obj, i, n) return 100 + i end
    elseif a == "remove" then
        Step = nil
    elseif a == "error" then
        error("broken at " .. i)
    elseif a == "wrong" then
        return "x"
    elseif a == "zero" then
        return 0
    elseif a == "none" then
        return nil
    end
    return 1 + i
end
function Other(self, obj, i, n) Note(self, obj, i, n) return 50 + i end
function Inner(self, obj, i, n) Note(self, obj, i, n) return 70 + i end
)";

const VScriptFunctionName STEP("Step");
const VScriptFunctionName OTHER("Other");
const VScriptFunctionName INNER("Inner");

struct World_s
{
    VSmartPtr<VScriptInstance> m_spInstance;
    VSmartPtr<VisTypedEngineObject_cl> m_spOwner, m_spOtherOwner;
    std::vector<VSmartPtr<VisTypedEngineObject_cl>> m_Objects;
    std::map<const VisTypedEngineObject_cl*, std::string> m_Names;
    std::map<int, std::string> m_Actions; // by call index
    const VScriptFunctionName* m_pName = &STEP;
    bool m_bRun = false;
    bool m_bKeptName = true;
    std::vector<std::string> m_Seen;
};
World_s* s_pWorld = nullptr;

std::string NameOf(lua_State* L, int iIndex)
{
    if (lua_isnil(L, iIndex))
        return "nil";
    const VisTypedEngineObject_cl* pObject = LUA_GetNativeObject(L, iIndex);
    const auto it = s_pWorld->m_Names.find(pObject);
    return it == s_pWorld->m_Names.end() ? "?" : it->second;
}

int LuaNote(lua_State* L)
{
    s_pWorld->m_Seen.push_back(NameOf(L, 1) + ":" + NameOf(L, 2) + ":" + std::to_string(lua_tointeger(L, 3)) +
                               "/" + std::to_string(lua_tointeger(L, 4)));
    return 0;
}

void PlayBatch(const VScriptFunctionName* pFirst, size_t iFrom, std::vector<std::string>* pOutcomes);

// The game's side of a callback: what the action names for this call that only the game can do.
int LuaAct(lua_State* L)
{
    World_s& world = *s_pWorld;
    const int i = static_cast<int>(lua_tointeger(L, 1));
    const auto it = world.m_Actions.find(i);
    const std::string sAction = it == world.m_Actions.end() ? "" : it->second;
    if (sAction == "rename")
        world.m_pName = &OTHER;
    else if (sAction == "owner")
        world.m_spInstance->SetOwner(world.m_spOtherOwner);
    else if (sAction == "no owner")
        world.m_spInstance->SetOwner(nullptr);
    else if (sAction == "reload")
    {
        // The same file in a new environment, whose Step answers otherwise.
        const std::string sScript =
            std::string(SCRIPT) + "function Step(self, obj, i, n) Note(self, obj, i, n) return 200 + i end";
        world.m_spInstance->LoadScript("run.lua", sScript.c_str(), sScript.size());
    }
    else if (sAction == "dies")
        world.m_spInstance->LoadScript("run.lua", "this is no script", 17);
    else if (sAction == "nested")
    {
        // Another batch of the same instance from inside this call, in the same form.
        std::vector<std::string> inner;
        PlayBatch(&INNER, 0, &inner);
        world.m_Seen.push_back("inner " + std::to_string(inner.size()));
    }
    lua_pushstring(L, sAction.c_str());
    return 1;
}

// One batch over the objects from iFrom on, as plain calls or as a run; each call's outcome
// ("called result" or "failed result") goes to pOutcomes. The name is read before every call,
// as a scan reads its function's name.
void PlayBatch(const VScriptFunctionName* pFirst, size_t iFrom, std::vector<std::string>* pOutcomes)
{
    World_s& world = *s_pWorld;
    const VScriptFunctionName* pName = pFirst;
    VSmartPtr<VScriptInstance> spInstance = world.m_spInstance;
    VScriptInstance::CallRun run(*spInstance, "*oii>i");
    const int iCount = static_cast<int>(world.m_Objects.size());
    for (int i = static_cast<int>(iFrom); i < iCount; ++i)
    {
        if (pFirst == &STEP)
            pName = world.m_pName;
        const VScriptFunctionName* pKept = world.m_bKeptName ? pName : nullptr;
        int iResult = -1;
        VisTypedEngineObject_cl* pObject = world.m_Objects[static_cast<size_t>(i)];
        const bool bCalled =
            world.m_bRun ? run.Call(pName->GetName(), pKept, pObject, i, iCount, &iResult)
            : pKept      ? spInstance->CallFunction(*pKept, "*oii>i", pObject, i, iCount, &iResult)
                         : spInstance->CallFunction(pName->GetName(), "*oii>i", pObject, i, iCount, &iResult);
        pOutcomes->push_back((bCalled ? "called " : "failed ") + std::to_string(iResult));
    }
}

struct Outcome_s
{
    std::vector<std::string> m_Calls;
    std::vector<std::string> m_Seen;
    std::vector<std::string> m_Warnings;
    int m_iTop = 0;
};

struct Case_s
{
    const char* m_szName;
    std::map<int, std::string> m_Actions;
    int m_iStackFill = 0; // values on the stack below the batch
};

class ScriptCallRunTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        s_pWorld = nullptr;
        VScriptResourceManager::Instance().Reset();
    }

    // Plays the case on a fresh state and world.
    static Outcome_s Play(const Case_s& c, bool bRun, bool bKeptName)
    {
        VScriptResourceManager::Instance().Reset();
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        lua_register(L, "Note", &LuaNote);
        lua_register(L, "Act", &LuaAct);
        World_s world;
        s_pWorld = &world;
        world.m_bRun = bRun;
        world.m_bKeptName = bKeptName;
        world.m_Actions = c.m_Actions;
        world.m_spInstance = new VScriptInstance();
        EXPECT_TRUE(world.m_spInstance->LoadScript("run.lua", SCRIPT, std::strlen(SCRIPT)));
        world.m_spOwner = new VisTypedEngineObject_cl();
        world.m_spOtherOwner = new VisTypedEngineObject_cl();
        world.m_Names[world.m_spOwner] = "self";
        world.m_Names[world.m_spOtherOwner] = "other self";
        world.m_spInstance->SetOwner(world.m_spOwner);
        for (int i = 0; i < 4; ++i)
        {
            world.m_Objects.push_back(new VisTypedEngineObject_cl());
            world.m_Names[world.m_Objects.back()] = "o" + std::to_string(i);
        }
        // The name's script string made as a scan's first look makes it.
        EXPECT_TRUE(world.m_spInstance->HasFunction(STEP));
        EXPECT_TRUE(lua_checkstack(L, c.m_iStackFill));
        for (int i = 0; i < c.m_iStackFill; ++i)
            lua_pushinteger(L, i);
        Outcome_s outcome;
        {
            VisLogCapture log;
            PlayBatch(&STEP, 0, &outcome.m_Calls);
            outcome.m_Warnings = log.GetTexts(VLogLevel_e::Warning);
        }
        outcome.m_Seen = world.m_Seen;
        outcome.m_iTop = lua_gettop(L) - c.m_iStackFill;
        lua_settop(L, 0);
        s_pWorld = nullptr;
        return outcome;
    }
};

// The stack a Lua state may hold at most (LUAI_MAXCSTACK of the stock build).
constexpr int MAX_STACK = 8000;
} // namespace

TEST_F(ScriptCallRunTest, ARunAgreesWithPlainCallsWhateverItsCallbacksChange)
{
    // Fills near the limit: the plain call of this signature asks for 4 + 1 + 5 slots above the
    // top (its values with the self, its result, the slots for finding the function), a run for
    // 4 more; at the first fill both have room, then the run alone has none; at the last fill
    // but one the plain call has room, at the last it has none.
    const int iPlainNeed = 10;
    const int iRunNeed = iPlainNeed + 4;
    const Case_s cases[] = {
        {"nothing changes", {}},
        {"a callback redefines the function", {{1, "redefine"}}},
        {"a callback removes the function", {{1, "remove"}}},
        {"a callback names another function", {{1, "rename"}}},
        {"an error in one callback", {{1, "error"}}},
        {"a result of the wrong kind", {{0, "wrong"}, {2, "none"}}},
        {"a zero result", {{1, "zero"}}},
        {"the owner changes", {{1, "owner"}}},
        {"the owner goes", {{0, "no owner"}}},
        {"the script is loaded again", {{1, "reload"}}},
        {"the instance dies", {{1, "dies"}}},
        {"a callback runs another batch", {{1, "nested"}, {2, "nested"}}},
        {"a redefinition inside a nested batch's neighbour", {{0, "nested"}, {1, "redefine"}, {3, "error"}}},
        {"room for both", {{1, "nested"}}, MAX_STACK - iRunNeed},
        {"room for a plain call only", {{1, "nested"}}, MAX_STACK - iRunNeed + 1},
        {"room for a plain call at its limit", {}, MAX_STACK - iPlainNeed},
        {"room for neither", {}, MAX_STACK - iPlainNeed + 1},
    };
    for (const Case_s& c : cases)
    {
        for (const bool bKeptName : {true, false})
        {
            SCOPED_TRACE(std::string(c.m_szName) + (bKeptName ? ", kept name" : ", name by text"));
            const Outcome_s plain = Play(c, false, bKeptName);
            const Outcome_s run = Play(c, true, bKeptName);
            EXPECT_EQ(plain.m_Calls, run.m_Calls);
            EXPECT_EQ(plain.m_Seen, run.m_Seen);
            EXPECT_EQ(plain.m_Warnings, run.m_Warnings);
            EXPECT_EQ(0, plain.m_iTop);
            EXPECT_EQ(0, run.m_iTop);
        }
    }
}

// The comparison above would pass if both forms did nothing: what the plain calls give in a few
// of the cases, spelled out.
TEST_F(ScriptCallRunTest, WhatTheBatchesGive)
{
    using V = std::vector<std::string>;
    const Outcome_s same = Play({"nothing changes", {}}, true, true);
    EXPECT_EQ(same.m_Calls, (V{"called 1", "called 2", "called 3", "called 4"}));
    EXPECT_EQ(same.m_Seen, (V{"self:o0:0/4", "self:o1:1/4", "self:o2:2/4", "self:o3:3/4"}));
    EXPECT_TRUE(same.m_Warnings.empty());

    const Outcome_s changed =
        Play({"", {{0, "owner"}, {1, "redefine"}, {2, "error"}, {3, "rename"}}}, true, true);
    EXPECT_EQ(changed.m_Calls, (V{"called 1", "called 2", "called 102", "called 103"}));
    EXPECT_EQ(changed.m_Seen,
              (V{"self:o0:0/4", "other self:o1:1/4", "other self:o2:2/4", "other self:o3:3/4"}));
    EXPECT_TRUE(changed.m_Warnings.empty());

    const Outcome_s broken = Play({"", {{1, "error"}, {2, "rename"}, {3, "wrong"}}}, true, true);
    EXPECT_EQ(broken.m_Calls, (V{"called 1", "failed -1", "called 3", "called 53"}));
    EXPECT_EQ(broken.m_Warnings.size(), 1u);

    const Outcome_s dead = Play({"", {{1, "dies"}}}, true, true);
    EXPECT_EQ(dead.m_Calls, (V{"called 1", "called 2", "failed -1", "failed -1"}));

    const Outcome_s reloaded = Play({"", {{1, "reload"}}}, true, true);
    EXPECT_EQ(reloaded.m_Calls, (V{"called 1", "called 2", "called 202", "called 203"}));

    const Outcome_s cramped = Play({"", {}, MAX_STACK - 10 + 1}, true, true);
    EXPECT_EQ(cramped.m_Calls, (V{"failed -1", "failed -1", "failed -1", "failed -1"}));
    ASSERT_EQ(cramped.m_Warnings.size(), 4u);
    EXPECT_EQ(cramped.m_Warnings[0],
              "VScriptInstance : No room on the script stack to call 'Step' in 'run.lua'");
}

// An object passed to a call, plain or in a run, whose proxy waits in its place in the cache gets
// that proxy; one whose place the collector emptied (the block still names it) gets a new proxy,
// the one a binding pushes from then on.
TEST_F(ScriptCallRunTest, AnObjectPassedToACallGetsItsOneProxyWhetherOrNotItsPlaceWasEmptied)
{
    const char* const szKeep = "function Keep(self, obj, i, n) last = obj return i end";
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    VSmartPtr<VScriptInstance> instance = new VScriptInstance();
    ASSERT_TRUE(instance->LoadScript("keep.lua", szKeep, std::strlen(szKeep)));
    VSmartPtr<VisTypedEngineObject_cl> spOwner = new VisTypedEngineObject_cl();
    instance->SetOwner(spOwner);
    const VScriptFunctionName KEEP("Keep");
    for (const bool bRun : {false, true})
    {
        SCOPED_TRACE(bRun ? "in a run" : "plain");
        VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
        VWeakRefBlock* pBlock = spObject->GetWeakRefBlock();
        // The object's proxy moves into its place in the cache once another proxy is made.
        LUA_PushObjectProxy(L, spObject);
        const void* pFirst = lua_touserdata(L, -1);
        VSmartPtr<VisTypedEngineObject_cl> spNext = new VisTypedEngineObject_cl();
        LUA_PushObjectProxy(L, spNext);
        lua_settop(L, 1);
        ASSERT_NE(0, pBlock->m_iProxySlot);
        // Called once while its proxy is held, once after the collector emptied its place.
        for (int iCall = 0; iCall < 2; ++iCall)
        {
            SCOPED_TRACE(iCall);
            int iResult = -1;
            if (bRun)
            {
                VScriptInstance::CallRun run(*instance, "*oii>i");
                ASSERT_TRUE(run.Call("Keep", &KEEP, spObject.GetPtr(), iCall, 2, &iResult));
            }
            else
                ASSERT_TRUE(instance->CallFunction(KEEP, "*oii>i", spObject.GetPtr(), iCall, 2, &iResult));
            EXPECT_EQ(iCall, iResult);
            ASSERT_EQ(1, lua_gettop(L));
            instance->PushEnvironment(L);
            lua_getfield(L, -1, "last");
            EXPECT_EQ(spObject.GetPtr(), LUA_GetNativeObject(L, -1));
            if (iCall == 0)
            {
                EXPECT_EQ(pFirst, lua_touserdata(L, -1)) << "the proxy in its place";
            }
            LUA_PushObjectProxy(L, spObject);
            EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the object's one proxy";
            lua_settop(L, 1);
            if (iCall == 0)
            {
                // Nothing holds the proxy now but the script's global and the slot of the proxy
                // read last: let go of them (another proxy read takes the slot), and the
                // collector empties the place the block keeps.
                lua_pushnil(L);
                instance->PushEnvironment(L);
                lua_pushnil(L);
                lua_setfield(L, -2, "last");
                lua_settop(L, 0);
                LUA_PushObjectProxy(L, spNext);
                EXPECT_EQ(spNext.GetPtr(), LUA_GetNativeObject(L, -1));
                lua_settop(L, 0);
                lua_gc(L, LUA_GCCOLLECT, 0);
                ASSERT_NE(0, pBlock->m_iProxySlot);
                lua_pushnil(L);
            }
        }
        lua_settop(L, 0);
    }
}

// A run on an instance nobody holds yet takes no hold of its own, as a plain call takes none:
// letting go of one at the run's end would delete the instance under whoever made it.
TEST_F(ScriptCallRunTest, ARunOnAnInstanceNobodyHoldsLeavesItAlive)
{
    const char* const szCount = "function Count(self, obj, i, n) return i + 1 end";
    auto* pInstance = new VScriptInstance();
    ASSERT_TRUE(pInstance->LoadScript("count.lua", szCount, std::strlen(szCount)));
    VSmartPtr<VisTypedEngineObject_cl> spOwner = new VisTypedEngineObject_cl();
    pInstance->SetOwner(spOwner);
    VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
    const VScriptFunctionName COUNT("Count");
    {
        VScriptInstance::CallRun run(*pInstance, "*oii>i");
        int iResult = 0;
        ASSERT_TRUE(run.Call("Count", &COUNT, spObject.GetPtr(), 0, 1, &iResult));
        EXPECT_EQ(1, iResult);
    }
    ASSERT_EQ(0, pInstance->GetRefCount());
    int iResult = 0;
    EXPECT_TRUE(pInstance->CallFunction(COUNT, "*oii>i", spObject.GetPtr(), 4, 5, &iResult));
    EXPECT_EQ(5, iResult);
    const VSmartPtr<VScriptInstance> spLast(pInstance); // let go of the usual way
}
