// GameLib's placement functions: the interface scripts start and cancel the build tools, steer
// the current one (position, rotation, whether it may place), read its preview, estate and the
// cause of the last failed test, and run the placement and enemy tests themselves. The builder
// lock (SetBuilderLocked) sits with the command functions.
//
// A placement names its tool by the definition's builder class ("Actor", "GameEntity", "Wall"),
// and the builder manager finds the tool under that name, so every tool the manager holds is
// reached the same way.

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "placement/BaseBuilder.h"
#include "placement/BuilderManager.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VisError.h"
#include "vision/VisObject3D.h"

namespace TorvaneBase
{
namespace
{
constexpr const char* ESTATE_MESSAGE = "Expected native object of type Estate*";
constexpr const char* PLAYER_MESSAGE = "Expected native object of type Player *";

BuilderManager& Builders()
{
    return BuilderManager::sm_singleton;
}

BaseBuilder* Current()
{
    return Builders().GetCurrentBuilder();
}

// The optional estate of the placement functions. Only an estate is one: another native object
// (an entity handed over by mistake) is logged and places for no estate, as a missing one does.
Estate* OptEstate(lua_State* L, int iPosition, const char* szFunction)
{
    Estate* pEstate = Script::OptObject<Estate>(L, iPosition);
    if (!pEstate && LUA_GetNativeObject(L, iPosition))
        Vision::Error.SystemMessage("Warning: Lua: GameLib_%s: %s; placing for no estate.", szFunction,
                                    ESTATE_MESSAGE);
    return pEstate;
}

int PlaceEntity(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1);
    Estate* pEstate = OptEstate(L, 2, "PlaceEntity");
    const GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(szName);
    if (pDefinition)
        Builders().StartBuilding(pDefinition->GetDefaultClassName(), szName, 1, pEstate);
    return 0;
}

int PlaceEntityScripted(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1);
    Estate* pEstate = OptEstate(L, 2, "PlaceEntityScripted");
    if (GameEntityManager::sm_singleton.GetDefinition(szName))
        Builders().StartBuilding("Scripted", szName, 1, pEstate);
    return 0;
}

int GetBuilderBuildClass(lua_State* L)
{
    const BaseBuilder* pBuilder = Current();
    if (!pBuilder)
    {
        lua_pushnil(L);
        return 1;
    }
    const std::string& sClass = pBuilder->GetBuildClassName();
    lua_pushlstring(L, sClass.data(), sClass.size());
    return 1;
}

int SetBuilderProxyPosRot(lua_State* L)
{
    const VisVector_cl vPosition = Script::CheckVector(L, 1);
    VisVector_cl vRotation(0.0f, 0.0f, 0.0f);
    LUA_GetValue(L, 2, vRotation);
    if (BaseBuilder* pBuilder = Current())
    {
        pBuilder->OverridePosition(vPosition);
        pBuilder->SetRotation(vRotation);
    }
    return 0;
}

int GetBuilderPosition(lua_State* L)
{
    const BaseBuilder* pBuilder = Current();
    if (!pBuilder)
        return 0;
    LUA_CreateVector3(L, pBuilder->GetPosition());
    return 1;
}

int GetBuilderEstate(lua_State* L)
{
    const BaseBuilder* pBuilder = Current();
    if (!pBuilder)
        return 0;
    Script::PushObject(L, pBuilder->GetEstate(false));
    return 1;
}

int GetBuildProxy(lua_State* L)
{
    const BaseBuilder* pBuilder = Current();
    Script::PushObject(L, pBuilder ? pBuilder->GetProxy() : nullptr);
    return 1;
}

int SetBuilderEnemyDetectRadius(lua_State* L)
{
    BaseBuilder::SetEnemyDetectRadius(Script::CheckFloat(L, 1));
    return 0;
}

int DoBuilderBuildTest(lua_State* L)
{
    BaseBuilder* pBuilder = Current();
    lua_pushboolean(L, pBuilder && pBuilder->BuildPositionValid());
    return 1;
}

int GetBuilderTestFailureCause(lua_State* L)
{
    Script::PushInt(L, Current() ? BaseBuilder::GetLastBuildTestFailureCause() : BaseBuilder::NONE);
    return 1;
}

int SetBuilderCanBuild(lua_State* L)
{
    const bool bCanBuild = Script::CheckBool(L, 1);
    if (BaseBuilder* pBuilder = Current())
        pBuilder->OverrideCanPlace(bCanBuild);
    return 0;
}

int CancelBuilderBuild(lua_State* L)
{
    (void)L;
    Builders().StopBuilding();
    return 0;
}

int TestEntity(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1);
    const VisVector_cl vPosition = Script::CheckVector(L, 2);
    VisVector_cl vRotation(0.0f, 0.0f, 0.0f);
    LUA_GetValue(L, 3, vRotation);
    VisVector_cl vScale(1.0f, 1.0f, 1.0f);
    LUA_GetValue(L, 4, vScale);
    const char* szClass = "GameEntity";
    LUA_GetValue(L, 5, szClass);

    VisMatrix4x4_cl matrix = VisObject3D_cl::MakeRotationMatrix(vRotation);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            matrix.At(r, c) *= vScale[c];
    matrix.SetTranslation(vPosition);
    lua_pushboolean(
        L, BaseBuilder::TestEntity(szName, PlayerManager::sm_singleton.GetLocalPlayer(), matrix, szClass));
    return 1;
}

int TestEnemyUnitInRadius(lua_State* L)
{
    Player* pPlayer = Script::CheckObject<Player>(L, 1, PLAYER_MESSAGE);
    const VisVector_cl vPosition = Script::CheckVector(L, 2);
    const float fRadius = Script::CheckFloat(L, 3);
    lua_pushboolean(L, BaseBuilder::TestEnemyUnitInRadius(pPlayer, vPosition, fRadius, nullptr, true));
    return 1;
}
} // namespace

const luaL_Reg GameLib_PlacementEntries[] = {
    {"PlaceEntity", &PlaceEntity},
    {"PlaceEntityScripted", &PlaceEntityScripted},
    {"GetBuilderBuildClass", &GetBuilderBuildClass},
    {"SetBuilderProxyPosRot", &SetBuilderProxyPosRot},
    {"GetBuilderPosition", &GetBuilderPosition},
    {"GetBuilderEstate", &GetBuilderEstate},
    {"GetBuildProxy", &GetBuildProxy},
    {"SetBuilderEnemyDetectRadius", &SetBuilderEnemyDetectRadius},
    {"DoBuilderBuildTest", &DoBuilderBuildTest},
    {"GetBuilderTestFailureCause", &GetBuilderTestFailureCause},
    {"SetBuilderCanBuild", &SetBuilderCanBuild},
    {"CancelBuilderBuild", &CancelBuilderBuild},
    {"TestEntity", &TestEntity},
    {"TestEnemyUnitInRadius", &TestEnemyUnitInRadius},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
