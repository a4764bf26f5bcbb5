// GameLib's selection, picking and resource ids: the player's selection read and changed by
// type, what the mouse points at or last went down on, the wireframe switch of groups, the ids of
// models, animations, physics definitions and events, and a coordinate hash. The readers of the
// selection manager never fail: before it records anything they give its initial values.

#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"
#include "assets/PhysicsManager.h"
#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/InputManager.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/GameEntityScript.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisError.h"

#include <cfloat>
#include <map>
#include <string>
#include <vector>

namespace TorvaneBase
{
namespace
{
// Turns script calls into requests to the selection, entity, asset, event and input singletons and
// pushes back what they answer; the returned int is the number of results on the Lua stack. The
// functions keep nothing between calls, so what a script reads is the managers' state at that
// moment. Two of them count entities by type name: they gather name and count pairs in a vector
// first and build the Lua table only once the counting is done. The label here names one of those
// two in its log messages.
constexpr const char* COUNT_LABEL = "GameLib_GetPlayerEntityTypeCountTable";

EntitySelectionManager& Selection()
{
    return EntitySelectionManager::sm_instance;
}

// The id of the player owning the entity's estate; -1 without one.
int OwnerID(const GameEntity* pEntity)
{
    // The filters below use -1 for any player as well, but they test for it before comparing, so
    // an entity without an owner does not match a real player id.
    const Player* pPlayer = pEntity->GetPlayer();
    return pPlayer ? static_cast<int>(pPlayer->GetID()) : -1;
}

int GetSelectedEntityCount(lua_State* L)
{
    Script::PushInt(L, static_cast<int64_t>(Selection().GetSelection().size()));
    return 1;
}

int GetSelectedEntity(lua_State* L)
{
    // The index counts from 0, and a call without one asks for the first selected entity.
    const int iIndex = Script::OptInt(L, 1, 0);
    const std::vector<GameEntity*>& selection = Selection().GetSelection();
    // With three entities selected, 0 to 2 give an entity, while 3 or -1 gives null; an empty
    // selection gives null for every index.
    GameEntity* pEntity = iIndex >= 0 && static_cast<size_t>(iIndex) < selection.size()
                              ? selection[static_cast<size_t>(iIndex)]
                              : nullptr;
    Script::PushObject(L, pEntity);
    return 1;
}

int GetSelectedEntitiesOfType(lua_State* L)
{
    // lua_type is stricter than lua_isstring, which also accepts numbers. Anything but a real
    // string leaves the group null, which ends in an empty list and not in an error.
    const char* szGroup = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    const int iPlayerID = Script::OptInt(L, 2, -1);
    std::vector<GameEntity*> found;
    EntityGroup* pGroup = szGroup ? GameEntityManager::sm_singleton.GetGroup(szGroup) : nullptr;
    // With a player id of 2, only group members owned by player 2 stay; an entity without an owner
    // gives -1 and is dropped. With -1 the owner is not looked at.
    if (pGroup)
        for (GameEntity* pEntity : Selection().GetSelection())
            if (pEntity->IsInGroup(pGroup) && (iPlayerID == -1 || OwnerID(pEntity) == iPlayerID))
                found.push_back(pEntity);
    Script::PushObjectTable(L, found, "GameLib_GetSelectedEntitiesOfType");
    return 1;
}

int GetSelectedEntityTypes(lua_State* L)
{
    const int iPlayerID = Script::OptInt(L, 1, -1);
    // In selection order of first appearance; the table's keys carry no order anyway.
    std::vector<std::pair<std::string, int>> counts;
    for (GameEntity* pEntity : Selection().GetSelection())
    {
        const GameEntityDefinition* pDefinition = pEntity->GetDefinition();
        if (!pDefinition)
            continue;
        // An entity without an estate passes this filter and is counted for whichever player is
        // asked, unlike in GetSelectedEntitiesOfType, where it fails the owner comparison.
        if (iPlayerID != -1 && pEntity->GetEstate() && OwnerID(pEntity) != iPlayerID)
            continue;
        const std::string& sName = pDefinition->GetName();
        if (sName.empty())
        {
            Vision::Error.SystemMessage("Lua: %s: Warning: Empty entity type name ignored.\n",
                                        "GetSelectedEntityTypes");
            continue;
        }
        // A selection of Soldier, Tower, Soldier ends as Soldier 2 and Tower 1. The search is
        // linear over the distinct names, not over the entities.
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == sName; });
        if (it == counts.end())
            counts.emplace_back(sName, 1);
        else
            ++it->second;
    }
    // Scripts get nil and not an empty table when nothing was counted, so they must test the
    // result before walking it.
    if (counts.empty())
    {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, static_cast<int>(counts.size()));
    for (const auto& [sName, iCount] : counts)
    {
        Script::PushInt(L, iCount);
        // The count is on top of the stack and the table just below it, hence -2; lua_setfield
        // pops the count, so the table is on top again for the next pass.
        lua_setfield(L, -2, sName.c_str());
    }
    return 1;
}

int SelectEntityType(lua_State* L)
{
    const char* szGroup = Script::CheckString(L, 1, "Expected const char *");
    const bool bVisibleOnly = Script::OptBool(L, 2, true);
    // A call with the name alone covers visible entities of any player; DeSelectType below uses
    // the same defaults.
    const int iPlayerID = Script::OptInt(L, 3, -1);
    Selection().SelectEntityType(szGroup, bVisibleOnly, iPlayerID);
    return 0;
}

// A Lua function takes only the state, so the direction is fixed at compile time: false is
// registered as DeSelectEntityType, true as DeSelectEntitiesNotOfType. The manager receives it as
// its last argument.
template <bool INVERT> int DeSelectType(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1, "Expected const char *");
    const bool bVisibleOnly = Script::OptBool(L, 2, true);
    const int iPlayerID = Script::OptInt(L, 3, -1);
    Selection().DeSelectEntityType(szName, bVisibleOnly, iPlayerID, INVERT);
    return 0;
}

int DeSelectAllEntities(lua_State*)
{
    Selection().DeSelectAllEntities();
    return 0;
}

int WasEntitySelectedThisFrame(lua_State* L)
{
    lua_pushboolean(L, Selection().GetSelectedThisFrame());
    return 1;
}

int EnableSelection(lua_State* L)
{
    const bool bEnabled = Script::CheckBool(L, 1);
    Selection().SetEnabled(bEnabled);
    return 0;
}

// Counts by type name the entities a player has in the listed groups, drawn from the entity
// manager and not from the selection. Each failing path logs a message and returns no result.
int GetPlayerEntityTypeCountTable(lua_State* L)
{
    const int iPlayerID = Script::CheckInt(L, 1);
    if (lua_type(L, 2) != LUA_TTABLE)
    {
        Vision::Error.SystemMessage("Error: Lua: %s: 2nd argument must be a table of entity type(s) such as "
                                    "{\"Building\", \"Soldier\"}  Aborting.",
                                    COUNT_LABEL);
        return 0;
    }
    // Every element is checked before anything is collected.
    const int iLength = static_cast<int>(lua_objlen(L, 2));
    // The nil key starts the walk. lua_next swaps the key for the next key and its value; popping
    // only the value leaves the key that the following call needs. The walk covers named keys too,
    // although the counting below reads only 1 to iLength.
    lua_pushnil(L);
    while (lua_next(L, 2) != 0)
    {
        // Only the type is looked at, so a number is refused even though Lua could convert it:
        // {"Soldier", 5} aborts the whole call.
        const bool bString = lua_type(L, -1) == LUA_TSTRING;
        lua_pop(L, 1);
        if (!bString)
        {
            // Leaving the walk early means the key is still on the stack; lua_next removes it by
            // itself only when the table is exhausted.
            lua_pop(L, 1);
            Vision::Error.SystemMessage("Error: Lua: %s: Found a non-string entry in the table passed as the "
                                        "2nd argument!  Aborting.",
                                        COUNT_LABEL);
            return 0;
        }
    }
    // The sign is tested before the cast, so a negative id ends in the warning below without a
    // look-up.
    Player* pPlayer = iPlayerID >= 0
                          ? PlayerManager::sm_singleton.GetPlayerFromID(static_cast<uint32_t>(iPlayerID))
                          : nullptr;
    if (!pPlayer)
    {
        Vision::Error.SystemMessage("Warning: Lua: %s: Could not find a player with id=%d, aborting.",
                                    COUNT_LABEL, iPlayerID);
        return 0;
    }
    // One tally serves all the groups, and entities already seen are not remembered: an entity
    // that is in two listed groups adds 2 to its type.
    std::vector<std::pair<std::string, int>> counts;
    for (int i = 1; i <= iLength; ++i)
    {
        lua_rawgeti(L, 2, i);
        // The text is copied before the pop, because Lua guarantees the pointer only while the
        // value is on the stack. A hole in the list reads as nil, becomes empty and is skipped.
        const std::string sGroup = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        if (sGroup.empty())
            continue;
        GameEntityTest test;
        // The owner condition travels with the query, so the entities that come back need no owner
        // check here.
        test.m_pRequiredPlayer = pPlayer;
        std::vector<GameEntity*> entities;
        GameEntityManager::sm_singleton.GetEntities(entities, sGroup.c_str(), test, GameEntityManager::ALL);
        for (GameEntity* pEntity : entities)
        {
            if (!pEntity->GetDefinition())
                continue;
            const std::string& sName = pEntity->GetDefinition()->GetName();
            auto it =
                std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == sName; });
            if (it == counts.end())
                counts.emplace_back(sName, 1);
            else
                ++it->second;
        }
    }
    // Unlike GetSelectedEntityTypes, which pushes nil, this returns no value at all when nothing
    // matched.
    if (counts.empty())
    {
        Vision::Error.SystemMessage("Lua: %s: No matching entities found for playerID=%d.", COUNT_LABEL,
                                    iPlayerID);
        return 0;
    }
    lua_createtable(L, 0, static_cast<int>(counts.size()));
    for (const auto& [sName, iCount] : counts)
    {
        Script::PushInt(L, iCount);
        lua_setfield(L, -2, sName.c_str());
    }
    return 1;
}

int SetWireframe(lua_State* L)
{
    const bool bOn = Script::CheckBool(L, 1);
    // Without a string as second argument the switch applies to the "GameEntity" group.
    const char* szGroup = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "GameEntity";
    GameEntityManager::sm_singleton.SetWireframe(szGroup, bOn);
    return 0;
}

// No preview proxy is passed until the placement tools exist.
int GetEntityUnderMouse(lua_State* L)
{
    const Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    GameEntity* pEntity = Selection().GetEntityUnderMouse(nullptr, input.GetMouseX(), input.GetMouseY());
    // Nothing under the mouse means no result, whereas GetMouseDownEntity always pushes one.
    if (!pEntity)
        return 0;
    Script::PushObject(L, pEntity);
    return 1;
}

int GetEntityRotationAngle(lua_State* L)
{
    // The flag comes first and the angle second. The angle is pushed even when the flag is false,
    // so scripts should test the flag before using it.
    lua_pushboolean(L, Selection().GetRotationChosen());
    Script::PushFloat(L, Selection().GetRotationAngle());
    return 2;
}

int GetMouseDownWorldPosition(lua_State* L)
{
    LUA_CreateVector3(L, Selection().GetMouseDownPosition());
    return 1;
}

int GetMouseDownEntity(lua_State* L)
{
    Script::PushObject(L, Selection().GetMouseDownEntity());
    return 1;
}

int GetMouseDownWallSideClicked(lua_State* L)
{
    lua_pushboolean(L, Selection().GetWallSideClicked());
    return 1;
}

int GetModelID(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1);
    Script::PushInt(L, ModelManager::Instance().GetDefinitionID(szName));
    return 1;
}

int GetModelBoundingBox(lua_State* L)
{
    const int iID = Script::CheckInt(L, 1);
    // The box starts inside out, its minimum above its maximum. An id out of range or a model that
    // is not there leaves it so, and the script still receives a box.
    VisBoundingBox_cl box(VisVector_cl(FLT_MAX, FLT_MAX, FLT_MAX),
                          VisVector_cl(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    // Model ids run from 1 to the count inclusive: with 10 definitions 10 is accepted, while 0 and
    // 11 are not.
    if (iID > 0 && static_cast<uint32_t>(iID) <= ModelManager::Instance().GetDefinitionCount())
        if (VDynamicMesh* pMesh = ModelManager::Instance().GetModel(static_cast<uint32_t>(iID), 0))
            box = VisBoundingBox_cl(pMesh->GetBoundingBoxMin(), pMesh->GetBoundingBoxMax());
    LUA_CreateBoundingBox(L, box);
    // A second result, always nil, follows the box, so the function returns 2.
    lua_pushnil(L);
    return 2;
}

int GetAnimationID(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1);
    Script::PushInt(L, AnimationManager::sm_singleton.GetDefinitionID(szName));
    return 1;
}

int GetAnimationNameFromID(lua_State* L)
{
    const int iID = Script::CheckInt(L, 1);
    // Zero and negative ids never reach the manager; they give the same single nil as an id it
    // does not know.
    const AnimationDefinition* pDefinition =
        iID > 0 ? AnimationManager::sm_singleton.GetDefinition(static_cast<uint32_t>(iID)) : nullptr;
    if (!pDefinition)
    {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, pDefinition->GetName().data(), pDefinition->GetName().size());
    // A found name is followed by a nil as second result, while the failing path above returns one
    // nil only.
    lua_pushnil(L);
    return 2;
}

int GetPhysicsID(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1);
    Script::PushInt(L, PhysicsManager::sm_instance.GetDefinitionID(szName));
    return 1;
}

int GetEventID(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1);
    Script::PushInt(L, Nimbral::EventDefinitionManager::Instance().GetEventID(szName, true));
    return 1;
}
} // namespace

// One step of a multiply-with-carry generator with x and y as its state words, in unsigned
// arithmetic that wraps, read back as a signed integer.
int32_t RandBasedOnCoordinates(int32_t x, int32_t y)
{
    // The casts come before the shifts, so that negative coordinates shift in zeros and not copies
    // of the sign bit.
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
    // Only the low 16 bits of the x part survive the shift, so subtracting 28567 times equals
    // adding 36969 times (65536 - 28567). For x = 0, y = 1 the value is 18000; for x = 1, y = 1 it
    // is 2422818384, read back as -1872148912.
    const uint32_t uValue =
        (((ux >> 16) - 28567u * (ux & 0xFFFFu)) << 16) + 18000u * (uy & 0xFFFFu) + (uy >> 16);
    return static_cast<int32_t>(uValue);
}

namespace
{
// The same pair gives the same number on every call, since no state is kept, and the result may be
// negative. Swapping x and y generally changes it.
int GetRandBasedOnCoordinates(lua_State* L)
{
    const int x = Script::CheckInt(L, 1);
    const int y = Script::CheckInt(L, 2);
    Script::PushInt(L, RandBasedOnCoordinates(x, y));
    return 1;
}
} // namespace

// Two entries share the DeSelectType template, and DeSelectEntity points to a method of
// GameEntityScript. The null pair ends the list for Lua's registration and must stay last.
const luaL_Reg GameLib_SelectionEntries[] = {
    {"GetSelectedEntityCount", &GetSelectedEntityCount},
    {"GetSelectedEntity", &GetSelectedEntity},
    {"GetSelectedEntitiesOfType", &GetSelectedEntitiesOfType},
    {"GetSelectedEntityTypes", &GetSelectedEntityTypes},
    {"SelectEntityType", &SelectEntityType},
    {"DeSelectEntityType", &DeSelectType<false>},
    {"DeSelectEntitiesNotOfType", &DeSelectType<true>},
    {"DeSelectEntity", &GameEntityScript::DeSelect},
    {"DeSelectAllEntities", &DeSelectAllEntities},
    {"WasEntitySelectedThisFrame", &WasEntitySelectedThisFrame},
    {"EnableSelection", &EnableSelection},
    {"GetPlayerEntityTypeCountTable", &GetPlayerEntityTypeCountTable},
    {"SetWireframe", &SetWireframe},
    {"GetEntityUnderMouse", &GetEntityUnderMouse},
    {"GetEntityRotationAngle", &GetEntityRotationAngle},
    {"GetMouseDownWorldPosition", &GetMouseDownWorldPosition},
    {"GetMouseDownEntity", &GetMouseDownEntity},
    {"GetMouseDownWallSideClicked", &GetMouseDownWallSideClicked},
    {"GetModelID", &GetModelID},
    {"GetModelBoundingBox", &GetModelBoundingBox},
    {"GetAnimationID", &GetAnimationID},
    {"GetAnimationNameFromID", &GetAnimationNameFromID},
    {"GetPhysicsID", &GetPhysicsID},
    {"GetEventID", &GetEventID},
    {"GetRandBasedOnCoordinates", &GetRandBasedOnCoordinates},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
