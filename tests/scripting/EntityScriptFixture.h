#pragma once
// The entity fixture with the game's script registration on its master state and the prelude of
// checks (see ScriptTestSupport.h): the test sets up entities, layers and managers natively and
// writes its cases in Lua, as a script calls them.
//
//   Run(code)             "" when the chunk ran through, else its error
//   Global(name, object)  the object's proxy as a global

#include "../entities/EntityTestSupport.h"
#include "ScriptTestSupport.h"

#include "scripting/LuaFuncs.h"

#include <string>

namespace ScriptTest
{
class EntityScriptFixture : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        ASSERT_TRUE(TorvaneBase::LuaFuncs::Init());
        L = VScriptResourceManager::Instance().GetMasterState();
        ASSERT_EQ("", Run(PRELUDE));
    }

    std::string Run(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) == 0)
            return "";
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        return error;
    }

    void Global(const char* szName, VisTypedEngineObject_cl* pObject)
    {
        LUA_PushObjectProxy(L, pObject);
        lua_setglobal(L, szName);
    }

    lua_State* L = nullptr;
};
} // namespace ScriptTest
