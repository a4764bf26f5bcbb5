#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisTypedEngineObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Runs a chunk on a fresh master state; "" when it ran through, else its error.
std::string RunLua(const char* szCode)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    std::string sError;
    if (luaL_dostring(L, szCode) != 0)
        sError = lua_tostring(L, -1);
    lua_settop(L, 0);
    return sError;
}

class ScriptPluginTest : public ::testing::Test
{
protected:
    void SetUp() override { VScriptResourceManager::Instance().Reset(); }
    void TearDown() override { VScriptResourceManager::Instance().Reset(); }
};

TEST_F(ScriptPluginTest, VectorsAreValuesWithFloatComponents)
{
    EXPECT_EQ("", RunLua(R"lua(
        local function check(c, m) if not c then error(m, 2) end end
        local v = Vector3(1, 2, 3)
        check(v.x == 1 and v.y == 2 and v.z == 3, "fields")
        check(Vector3().x == 0 and Vector3(5).z == 0, "defaults")
        check(Vector3(0.1).x ~= 0.1 and Vector3(0.1).x == Vector3(0.1).x, "single precision")
        check(v + Vector3(1, 1, 1) == Vector3(2, 3, 4), "sum")
        check(v - v == Vector3(), "difference")
        check(v * 2 == Vector3(2, 4, 6) and 2 * v == v * 2, "scaled")
        check(-v == Vector3(-1, -2, -3), "negated")
        check(Vector3(3, 4, 0):GetLength() == 5, "length")
        check(tostring(v) == "(1, 2, 3)", "text")
        local w = v
        w.x = 9
        check(v.x == 9, "a userdata is shared, as the engine's vectors are")
        check(v.w == nil, "other keys")
        check(not pcall(function() v.w = 1 end), "only x, y and z are set")
        check(not pcall(function() v.x = "1" end), "a number, not a string")
        check(not pcall(Vector3, "1"), "the constructor takes numbers")
        check(not pcall(function() return v + 1 end), "a vector and a number do not add")
        local box = BoundingBox(Vector3(-1, -2, -3), v)
        check(box.min == Vector3(-1, -2, -3) and box.max == v, "box corners")
        check(box.centre == nil, "other box keys")
        check(not pcall(BoundingBox, v), "a box needs two corners")
    )lua"));
}

TEST_F(ScriptPluginTest, HostVectorsCrossAsPluginValues)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    VScriptResourceManager::PushVector(L, VisVector_cl(1.5f, -2.0f, 0.25f));
    EXPECT_NE(nullptr, LUA_TestUserData(L, -1, LUA_VECTOR3_METATABLE));
    VisVector_cl v;
    EXPECT_TRUE(VScriptResourceManager::GetVector(L, -1, v));
    EXPECT_EQ(VisVector_cl(1.5f, -2.0f, 0.25f), v);
    // The interim tables are no vectors any more.
    ASSERT_EQ(0, luaL_dostring(L, "return {x = 1, y = 2, z = 3}"));
    EXPECT_FALSE(VScriptResourceManager::GetVector(L, -1, v));
    EXPECT_EQ(VisVector_cl(1.5f, -2.0f, 0.25f), v);
    EXPECT_EQ(nullptr, LUA_TestUserData(L, -1, LUA_VECTOR3_METATABLE));
    lua_settop(L, 0);
}

TEST_F(ScriptPluginTest, ToFloatSaturatesFiniteValues)
{
    EXPECT_EQ(3.4028234663852886e38f, LUA_ToFloat(1e300));
    EXPECT_EQ(-3.4028234663852886e38f, LUA_ToFloat(-1e300));
    EXPECT_TRUE(std::isinf(LUA_ToFloat(HUGE_VAL)));
    EXPECT_TRUE(std::isnan(LUA_ToFloat(NAN)));
    EXPECT_EQ(0.1f, LUA_ToFloat(0.1));
}

TEST_F(ScriptPluginTest, NumbersThatAreNotFiniteAreNoValues)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    const struct
    {
        const char* m_szValue;
        bool m_bAccepted;
        float m_fValue;
    } cases[] = {
        {"1.5", true, 1.5f},
        {"1e300", true, 3.4028234663852886e38f}, // saturated, still a number
        {"-1e300", true, -3.4028234663852886e38f},
        {"math.huge", false, 0.0f},
        {"-math.huge", false, 0.0f},
        {"0/0", false, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szValue);
        ASSERT_EQ(0, luaL_dostring(L, (std::string("return ") + c.m_szValue).c_str()));
        float f = 7.0f;
        int i = 7;
        EXPECT_EQ(c.m_bAccepted, LUA_GetValue(L, -1, f));
        EXPECT_EQ(c.m_bAccepted ? c.m_fValue : 7.0f, f);
        EXPECT_EQ(c.m_bAccepted, LUA_GetValue(L, -1, i));
        lua_settop(L, 0);
        // A vector with such a component is no vector a binding takes.
        ASSERT_EQ(0, luaL_dostring(L, (std::string("return Vector3(1, ") + c.m_szValue + ", 2)").c_str()));
        VisVector_cl v(7.0f, 7.0f, 7.0f);
        EXPECT_EQ(c.m_bAccepted, LUA_GetValue(L, -1, v));
        EXPECT_EQ(c.m_bAccepted ? c.m_fValue : 7.0f, v.y);
        lua_settop(L, 0);
    }
}
} // namespace

// Only a proxy reads as a native object: another userdata with a metatable a script filled is
// none, whatever it writes there, and the proxy's metatable stays out of reach. (Scripts have no
// newproxy, the way to make such a userdata; here the test makes them, in case one ever came.)
TEST_F(ScriptPluginTest, AScriptsOwnUserdataNeverPassesForAProxy)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    VSmartPtr<VisTypedEngineObject_cl> object = new VisTypedEngineObject_cl();
    LUA_PushObjectProxy(L, object);
    lua_setglobal(L, "object");
    lua_pushcfunction(L,
                      [](lua_State* S)
                      {
                          lua_newuserdata(S, 16);
                          lua_newtable(S);
                          lua_setmetatable(S, -2);
                          return 1;
                      });
    lua_setglobal(L, "newfake");
    ASSERT_EQ("", RunLua(R"lua(
        assert(getmetatable(object) == "VisTypedEngineObject_cl")
        assert(newproxy == nil)
        fakes = {}
        for _, mark in ipairs({true, 1, "x", object}) do
            local fake = newfake()
            local meta = getmetatable(fake)
            meta[1] = mark
            meta[-77001] = mark
            meta.__index = meta
            fakes[#fakes + 1] = fake
        end
    )lua"));
    lua_getglobal(L, "object");
    EXPECT_EQ(object.GetPtr(), LUA_GetNativeObject(L, -1));
    lua_getglobal(L, "fakes");
    for (int i = 1; i <= 4; ++i)
    {
        lua_rawgeti(L, -1, i);
        EXPECT_EQ(nullptr, LUA_GetNativeObject(L, -1)) << "fake " << i;
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
}

// One object gives one proxy, whether its first push found a weak-reference block already made
// (a weak pointer came first) or made the block itself.
TEST_F(ScriptPluginTest, AnObjectGivesOneProxyWhateverCameFirst)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    VSmartPtr<VisTypedEngineObject_cl> spFresh = new VisTypedEngineObject_cl();
    VSmartPtr<VisTypedEngineObject_cl> spWatched = new VisTypedEngineObject_cl();
    const VWeakPtr<VisTypedEngineObject_cl> watcher(spWatched.GetPtr());
    for (VisTypedEngineObject_cl* pObject : {spFresh.GetPtr(), spWatched.GetPtr()})
    {
        LUA_PushObjectProxy(L, pObject);
        LUA_PushObjectProxy(L, pObject);
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        EXPECT_EQ(pObject, LUA_GetNativeObject(L, -1));
        lua_settop(L, 0);
    }
}

// An object of a class without a class table answers with its nearest parent's methods; once the
// class has a table, objects of it pushed from then on answer with the class's own.
TEST_F(ScriptPluginTest, AClassTableMadeLaterServesTheObjectsPushedAfterIt)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    VSmartPtr<IVObjectComponent> spBefore = new IVObjectComponent();
    VSmartPtr<IVObjectComponent> spAfter = new IVObjectComponent();
    LUA_PushObjectProxy(L, spBefore.GetPtr());
    lua_setglobal(L, "before");
    LUA_CreateWrapperClass(L, &IVObjectComponent_info);
    LUA_PushObjectProxy(L, spAfter.GetPtr());
    lua_setglobal(L, "after");
    EXPECT_EQ("", RunLua(R"lua(
        assert(getmetatable(before) == "VisTypedEngineObject_cl", getmetatable(before))
        assert(getmetatable(after) == "IVObjectComponent", getmetatable(after))
    )lua"));
}

// A derived class's table reaches its parent's through a metatable of its own, which scripts
// can neither read nor replace (a finaliser put there would run outside any protected call).
TEST_F(ScriptPluginTest, ADerivedClassTablesMetatableIsHidden)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    LUA_CreateWrapperClass(L, &IVObjectComponent_info);
    EXPECT_EQ("", RunLua(R"lua(
        assert(type(IVObjectComponent) == "table")
        assert(getmetatable(IVObjectComponent) == false, tostring(getmetatable(IVObjectComponent)))
        local ok, err = pcall(setmetatable, IVObjectComponent, {})
        assert(not ok, "the metatable was replaced")
        assert(string.find(err, "cannot change a protected metatable", 1, true), err)
    )lua"));
}

// Plain proxies have no finaliser: many made and dropped, the collector frees them and the
// plug-in lets their objects' blocks go (a leak would show in this process's exit report), while
// a proxy still held by the script goes on reading its object, and a dropped one of a dead object
// reads none. A hold ended by the script and given again still ends once its proxy is collected.
TEST_F(ScriptPluginTest, DroppedProxiesLetGoOfTheirObjectsAndHeldOnesEndTheirHolds)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    VSmartPtr<VisTypedEngineObject_cl> spKept = new VisTypedEngineObject_cl();
    LUA_PushObjectProxy(L, spKept);
    lua_setglobal(L, "kept");
    for (int i = 0; i < 2000; ++i)
    {
        VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
        LUA_PushObjectProxy(L, spObject);
        if (i == 0)
            lua_setglobal(L, "dead");
        else
            lua_pop(L, 1);
        if (i % 500 == 0)
            lua_gc(L, LUA_GCCOLLECT, 0);
    }
    lua_getglobal(L, "kept");
    EXPECT_EQ(spKept.GetPtr(), LUA_GetNativeObject(L, -1));
    lua_getglobal(L, "dead");
    EXPECT_EQ(nullptr, LUA_GetNativeObject(L, -1));
    lua_settop(L, 0);

    VisTypedEngineObject_cl* pHeld = new VisTypedEngineObject_cl();
    const VWeakPtr<VisTypedEngineObject_cl> watcher(pHeld);
    LUA_PushObjectProxy(L, pHeld, true);
    LUA_ReleaseScriptHold(pHeld);
    LUA_PushObjectProxy(L, pHeld, true);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_TRUE(pHeld->HasScriptHold());
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    LUA_ProcessReleasedHolds();
    EXPECT_FALSE(watcher.IsValid());
}

// The proxy made last waits outside the proxy cache until the next one is made. An object
// still alive then keeps its one proxy; a dead one's proxy lets go of the object's block at once
// and reads no object.
TEST_F(ScriptPluginTest, TheProxyMadeLastKeepsItsIdentityOrLetsGoOfItsDeadObject)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    VSmartPtr<VisTypedEngineObject_cl> spAlive = new VisTypedEngineObject_cl();
    VSmartPtr<VisTypedEngineObject_cl> spDying = new VisTypedEngineObject_cl();
    VSmartPtr<VisTypedEngineObject_cl> spNext = new VisTypedEngineObject_cl();
    VWeakRefBlock* pDyingBlock = spDying->GetWeakRefBlock();
    pDyingBlock->AddRef();

    LUA_PushObjectProxy(L, spAlive);
    lua_setglobal(L, "alive");
    LUA_PushObjectProxy(L, spAlive);
    lua_getglobal(L, "alive");
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "pushed again while the newest";
    lua_settop(L, 0);

    LUA_PushObjectProxy(L, spDying);
    lua_setglobal(L, "dying");
    LUA_PushObjectProxy(L, spAlive);
    lua_getglobal(L, "alive");
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "pushed again from the cache";
    lua_settop(L, 0);

    spDying = nullptr;
    EXPECT_EQ(2, pDyingBlock->m_iRefs.load()) << "the plug-in's reference and this test's";
    LUA_PushObjectProxy(L, spNext);
    lua_pop(L, 1);
    EXPECT_EQ(1, pDyingBlock->m_iRefs.load());
    pDyingBlock->Release();
    lua_getglobal(L, "dying");
    EXPECT_EQ(nullptr, LUA_GetNativeObject(L, -1));
    lua_getglobal(L, "alive");
    EXPECT_EQ(spAlive.GetPtr(), LUA_GetNativeObject(L, -1));
    lua_settop(L, 0);
}

// The proxy a binding read last stays pinned until another is read: found again by its address,
// it keeps its identity. One that becomes a held proxy leaves the pin, so its hold still ends
// once the script drops it; a pinned proxy of an object that died reads no object, and the next
// object gets a proxy of its own.
TEST_F(ScriptPluginTest, TheProxyReadLastIsPinnedUntilItIsHeld)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    auto* pObject = new VisTypedEngineObject_cl();
    const VWeakPtr<VisTypedEngineObject_cl> watcher(pObject);
    LUA_PushObjectProxy(L, pObject);
    EXPECT_EQ(pObject, LUA_GetNativeObject(L, -1));
    EXPECT_EQ(pObject, LUA_GetNativeObject(L, -1)) << "read again while pinned";
    LUA_PushObjectProxy(L, pObject);
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "pushed again while pinned";
    LUA_PushObjectProxy(L, pObject, true);
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the same proxy, now held";
    EXPECT_EQ(pObject, LUA_GetNativeObject(L, -1));
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    LUA_ProcessReleasedHolds();
    EXPECT_FALSE(watcher.IsValid()) << "the pin let go of the proxy that became held";

    VSmartPtr<VisTypedEngineObject_cl> spDying = new VisTypedEngineObject_cl();
    LUA_PushObjectProxy(L, spDying);
    lua_setglobal(L, "dying");
    lua_getglobal(L, "dying");
    EXPECT_EQ(spDying.GetPtr(), LUA_GetNativeObject(L, -1));
    lua_settop(L, 0);
    spDying = nullptr;
    lua_getglobal(L, "dying");
    EXPECT_EQ(nullptr, LUA_GetNativeObject(L, -1));
    VSmartPtr<VisTypedEngineObject_cl> spNext = new VisTypedEngineObject_cl();
    LUA_PushObjectProxy(L, spNext);
    EXPECT_FALSE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(spNext.GetPtr(), LUA_GetNativeObject(L, -1));
    EXPECT_EQ(nullptr, LUA_GetNativeObject(L, -2));
    lua_settop(L, 0);
}

// The plug-in's reference to a cached proxy's block is let go once a collection has found the
// proxy gone: at the first new proxy after that collection, and at each such collection again.
TEST_F(ScriptPluginTest, ACollectedProxyLetsGoOfItsBlockAtTheNextNewProxy)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
    VWeakRefBlock* pBlock = spObject->GetWeakRefBlock();
    for (int iCycle = 0; iCycle < 2; ++iCycle)
    {
        LUA_PushObjectProxy(L, spObject);
        VSmartPtr<VisTypedEngineObject_cl> spNext = new VisTypedEngineObject_cl();
        LUA_PushObjectProxy(L, spNext); // the object's proxy moves into the cache
        lua_settop(L, 0);
        EXPECT_EQ(2, pBlock->m_iRefs.load()) << "the object's and the plug-in's, cycle " << iCycle;
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(2, pBlock->m_iRefs.load()) << "never inside the collector, cycle " << iCycle;
        VSmartPtr<VisTypedEngineObject_cl> spLater = new VisTypedEngineObject_cl();
        LUA_PushObjectProxy(L, spLater);
        lua_settop(L, 0);
        EXPECT_EQ(1, pBlock->m_iRefs.load()) << "the object's own alone, cycle " << iCycle;
    }
}

// Proxies collected make room in the cache for those of other objects: through rounds of
// objects made, proxies kept or dropped, collections and objects deleted, each live object's
// proxy is still the one the script holds (or a fresh one when the script held none), never
// another object's, and the proxies of the deleted ones read no object. Pushed several at a time
// with one read of the cache, the proxies are the same. On a new state every object starts anew.
TEST_F(ScriptPluginTest, EveryLiveObjectKeepsItsOwnProxyWhileOthersComeAndGo)
{
    constexpr int OBJECTS = 40;
    for (int iState = 0; iState < 2; ++iState)
    {
        SCOPED_TRACE(iState);
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        std::vector<VSmartPtr<VisTypedEngineObject_cl>> objects;
        lua_newtable(L);
        lua_setglobal(L, "held");
        for (int iRound = 0; iRound < 4; ++iRound)
        {
            SCOPED_TRACE(iRound);
            for (int i = 0; i < OBJECTS / 4; ++i)
                objects.push_back(new VisTypedEngineObject_cl());
            lua_getglobal(L, "held");
            for (size_t i = 0; i < objects.size(); ++i)
            {
                // Every third object's proxy stays held by the script, the others are dropped.
                LUA_PushObjectProxy(L, objects[i]);
                if (i % 3 == 0)
                    lua_rawseti(L, -2, static_cast<int>(i) + 1);
                else
                    lua_pop(L, 1);
            }
            lua_pop(L, 1);
            lua_gc(L, LUA_GCCOLLECT, 0);
            // One object of each round dies; its proxy, if held, reads no object from now on.
            objects[static_cast<size_t>(iRound) * 3] = nullptr;
            lua_getglobal(L, "held");
            const int iCache = lua_gettop(L) + 1;
            LUA_PushProxyCache(L);
            for (size_t i = 0; i < objects.size(); ++i)
            {
                LUA_PushObjectProxy(L, objects[i]);
                LUA_PushObjectProxyFromCache(L, iCache, objects[i]);
                EXPECT_TRUE(lua_rawequal(L, -1, -2)) << i;
                EXPECT_EQ(objects[i].GetPtr(), LUA_GetNativeObject(L, -1)) << i;
                lua_rawgeti(L, iCache - 1, static_cast<int>(i) + 1);
                if (i % 3 == 0 && objects[i])
                {
                    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the held proxy, " << i;
                }
                else if (i % 3 == 0)
                {
                    EXPECT_EQ(nullptr, LUA_GetNativeObject(L, -1)) << "the dead object's proxy, " << i;
                }
                lua_pop(L, 3);
            }
            lua_settop(L, 0);
        }
        VScriptResourceManager::Instance().Reset();
    }
}

// Pushed with the cache already read, an object whose proxy waits in its place there gets that
// proxy; one whose place the collector emptied gets a new proxy, the one a binding pushes from
// then on, and an object that never had a place gets the proxy it has elsewhere.
TEST_F(ScriptPluginTest, AProxyIsTakenFromItsPlaceInTheCacheOnlyWhileItIsThere)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
    VWeakRefBlock* pBlock = spObject->GetWeakRefBlock();
    LUA_PushObjectProxy(L, spObject); // the newest proxy: no place yet
    const void* pFirst = lua_touserdata(L, -1);
    LUA_PushProxyCache(L);
    LUA_PushObjectProxyFromCache(L, 2, spObject);
    EXPECT_EQ(pFirst, lua_touserdata(L, -1)) << "the newest proxy";
    lua_settop(L, 1);
    VSmartPtr<VisTypedEngineObject_cl> spNext = new VisTypedEngineObject_cl();
    LUA_PushObjectProxy(L, spNext); // the object's proxy moves into its place in the cache
    lua_settop(L, 1);
    ASSERT_NE(0, pBlock->m_iProxySlot);
    LUA_PushProxyCache(L);
    LUA_PushObjectProxyFromCache(L, 2, spObject);
    EXPECT_EQ(pFirst, lua_touserdata(L, -1)) << "the proxy in its place";
    EXPECT_EQ(spObject.GetPtr(), LUA_GetNativeObject(L, -1));
    // Nothing holds the proxy now (the other object's proxy, read last, is the one pinned): the
    // collector empties its place, which the block keeps.
    lua_settop(L, 0);
    LUA_PushObjectProxy(L, spNext);
    EXPECT_EQ(spNext.GetPtr(), LUA_GetNativeObject(L, -1));
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    ASSERT_NE(0, pBlock->m_iProxySlot);
    LUA_PushProxyCache(L);
    LUA_PushObjectProxyFromCache(L, 1, spObject);
    ASSERT_EQ(LUA_TUSERDATA, lua_type(L, -1));
    EXPECT_EQ(spObject.GetPtr(), LUA_GetNativeObject(L, -1));
    LUA_PushObjectProxy(L, spObject);
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the new proxy is the object's one proxy";
    lua_settop(L, 0);
}

// A binding called inside a coroutine gets the coroutine's thread: it is the same state, with
// the same proxies, not a new state that would start a new cache.
namespace
{
VisTypedEngineObject_cl* s_pCoroutineObject = nullptr;
int PushCoroutineObject(lua_State* L)
{
    LUA_PushObjectProxy(L, s_pCoroutineObject);
    return 1;
}
} // namespace

TEST_F(ScriptPluginTest, ACoroutineSharesItsStatesProxies)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
    VSmartPtr<VisTypedEngineObject_cl> spOther = new VisTypedEngineObject_cl();
    s_pCoroutineObject = spObject;
    LUA_PushObjectProxy(L, spObject);
    lua_setglobal(L, "object");
    LUA_PushObjectProxy(L, spOther);
    lua_setglobal(L, "other");
    lua_register(L, "PushObject", &PushCoroutineObject);
    EXPECT_EQ("", RunLua(R"lua(
        local inner = coroutine.wrap(function() return PushObject() end)()
        assert(rawequal(inner, object), "a second proxy inside the coroutine")
        assert(rawequal(PushObject(), object), "a second proxy after the coroutine")
    )lua"));
    lua_getglobal(L, "other");
    EXPECT_EQ(spOther.GetPtr(), LUA_GetNativeObject(L, -1));
    lua_settop(L, 0);
    s_pCoroutineObject = nullptr;
}

// Closing the state lets go of what its proxies kept of their objects at once: a live object's
// weak-reference block is left with the object's own reference alone.
TEST_F(ScriptPluginTest, ClosingTheStateLetsGoOfWhatItsProxiesKept)
{
    VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
    LUA_PushObjectProxy(VScriptResourceManager::Instance().GetMasterState(), spObject);
    VScriptResourceManager::Instance().Reset();
    EXPECT_EQ(1, spObject->GetWeakRefBlock()->m_iRefs.load());
}

// A hold can end after the last frame step took the ended ones (an object let go while the world
// is torn down): nothing of it may be left when the process ends. The check is the leak report
// this test process gives as it exits.
TEST(ScriptHoldExitTest, AHoldEndedAfterTheLastFrameStepLeavesNothingBehind)
{
    VSmartPtr<VisTypedEngineObject_cl> spObject = new VisTypedEngineObject_cl();
    spObject->SetScriptHold(true);
    LUA_ReleaseScriptHold(spObject);
    EXPECT_FALSE(spObject->HasScriptHold());
}
