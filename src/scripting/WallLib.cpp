// WallLib: fitting gatehouses into walls through the wall builder, dropping the wall being
// drawn, and breaking walls at a point.

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/SpatialTestInfo.h"
#include "placement/BuilderManager.h"
#include "placement/WallBuilder.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "walls/Wall.h"

#include <vector>

namespace TorvaneBase
{
namespace
{
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity *";
// What a break without its own values spends: enough to bring down a stone piece near the point.
constexpr float DEFAULT_BREAK_FORCE = 20000.0f;
constexpr float DEFAULT_BREAK_RADIUS = 800.0f;

// The builders exist only while a world is loaded.
WallBuilder* GetWallBuilder()
{
    BaseBuilder* pBuilder = BuilderManager::sm_singleton.GetBuilder("Wall");
    return dynamic_cast<WallBuilder*>(pBuilder);
}

// WallLib.DoWallIntersection(building, at builder position = true)
int WallDoWallIntersection(lua_State* L)
{
    GameEntity* pBuilding = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    const bool bAtBuilder = Script::OptBool(L, 2, true);
    // Without a wall builder (no world) there is no wall tool to fit with.
    lua_pushboolean(L, GetWallBuilder() && WallBuilder::DoWallIntersection(pBuilding, bAtBuilder));
    return 1;
}

// WallLib.IsEntityIntersectingWalls(building)
int WallIsEntityIntersectingWalls(lua_State* L)
{
    GameEntity* pBuilding = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    lua_pushboolean(L, WallBuilder::IsEntityIntersectingWalls(pBuilding));
    return 1;
}

int WallConfirmWallConstruction(lua_State* L)
{
    (void)L;
    return 0;
}

int WallCancelWallConstruction(lua_State* L)
{
    (void)L;
    if (WallBuilder* pBuilder = GetWallBuilder())
        pBuilder->ClearChanges();
    return 0;
}

// WallLib.BreakWallAtPoint(point, force = 20000, radius = 800)
int WallBreakWallAtPoint(lua_State* L)
{
    const VisVector_cl vPoint = Script::CheckVector(L, 1);
    const float fForce = Script::OptFloat(L, 2, DEFAULT_BREAK_FORCE);
    const float fRadius = Script::OptFloat(L, 3, DEFAULT_BREAK_RADIUS);
    std::vector<GameEntity*> walls;
    SpatialTestInfo info;
    info.m_vPoint = vPoint;
    info.SetMaxRange(fRadius);
    GameEntityTest test;
    GameEntityManager::sm_singleton.GetEntitiesSpatial(walls, "Wall", info, test, GameEntityManager::ALL);
    bool bBroken = false;
    for (GameEntity* pEntity : walls)
    {
        if (!pEntity || !pEntity->IsOfType(Wall::GetClassTypeId()))
            continue;
        VSmartPtr<GameEntity> keep(pEntity);
        static_cast<Wall*>(pEntity)->Break(vPoint, fForce, fRadius);
        if (pEntity->GetHealth() <= 0.0f)
            bBroken = true;
    }
    lua_pushboolean(L, bBroken);
    return 1;
}
} // namespace

const luaL_Reg WallLib_Entries[] = {
    {"DoWallIntersection", &WallDoWallIntersection},
    {"IsEntityIntersectingWalls", &WallIsEntityIntersectingWalls},
    {"ConfirmWallConstruction", &WallConfirmWallConstruction},
    {"CancelWallConstruction", &WallCancelWallConstruction},
    {"BreakWallAtPoint", &WallBreakWallAtPoint},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
