#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VWorldWrites.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"

#include <gtest/gtest.h>

namespace
{
class Handler : public IVisCallbackHandler_cl
{
public:
    explicit Handler(bool bNotesOwnWrites) { m_bNotesOwnWrites = bNotesOwnWrites; }
    void OnHandleCallback(IVisCallbackDataObject_cl*) override { ++m_iCalls; }
    int m_iCalls = 0;
};

int Nothing(lua_State*)
{
    return 0;
}

// How far the count moved while the chunk ran.
uint64_t WritesWhile(const char* szCode)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    const uint64_t iBefore = VWorldWrites::Get();
    EXPECT_EQ(0, luaL_dostring(L, szCode)) << lua_tostring(L, -1);
    lua_settop(L, 0);
    return VWorldWrites::Get() - iBefore;
}
} // namespace

// A handler a trigger calls is a write, unless it notes its own.
TEST(WorldWritesTest, AHandlerCalledIsAWriteUnlessItNotesItsOwn)
{
    VisCallback_cl callback;
    Handler plain(false), noting(true);
    callback.RegisterCallback(&noting);
    uint64_t iBefore = VWorldWrites::Get();
    callback.TriggerCallbacks();
    EXPECT_EQ(1, noting.m_iCalls);
    EXPECT_EQ(iBefore, VWorldWrites::Get());
    callback.RegisterCallback(&plain);
    iBefore = VWorldWrites::Get();
    callback.TriggerCallbacks();
    EXPECT_EQ(1, plain.m_iCalls);
    EXPECT_EQ(iBefore + 1, VWorldWrites::Get());
}

// A native function registered as the game registers its own notes a write each call; one a
// script is given another way (the interpreter's own, a test's probe) does not. An engine object
// freed is a write too.
TEST(WorldWritesTest, NotedFunctionsAndFreedObjectsAreWrites)
{
    VScriptResourceManager::Instance().Reset();
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    const luaL_Reg noted[] = {{"Noted", &Nothing}, {nullptr, nullptr}};
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    LUA_RegisterNoted(L, noted);
    lua_pop(L, 1);
    lua_register(L, "Plain", &Nothing);
    EXPECT_EQ(3u, WritesWhile("Noted() Noted() Noted()"));
    EXPECT_EQ(0u, WritesWhile("Plain() local s = string.format('%d', 3) print(s)"));

    const uint64_t iBefore = VWorldWrites::Get();
    delete new VisTypedEngineObject_cl();
    EXPECT_GT(VWorldWrites::Get(), iBefore);
    VScriptResourceManager::Instance().Reset();
}
