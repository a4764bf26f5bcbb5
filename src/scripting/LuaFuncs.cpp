/*
 * Builds the script interface in one pass over the master Lua state: libraries first, then value
 * types, then class tables. Entry lists from the binding sources are joined by Assemble and handed
 * to Lua under a library name or through a class description. Enumeration tables go into whichever
 * table is on top of the stack, so the order of the calls in Init decides where scripts find them.
 * Init restores the stack height at the end.
 */
#include "scripting/LuaFuncs.h"

#include "scripting/LocationScript.h"
#include "scripting/ScriptClasses.h"
#include "scripting/ScriptEntries.h"
#include "scripting/WalkerScripts.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"

#include <initializer_list>
#include <vector>

namespace TorvaneBase
{
namespace
{
using EntryLists = std::initializer_list<const luaL_Reg*>;

// The concatenation of entry lists, ended by a null name.
std::vector<luaL_Reg> Assemble(EntryLists lists)
{
    // A null list counts as empty, and each list stops at its own null name, so only the final
    // terminator is added: lists of two and three entries give six elements. Entries with the same
    // name are all kept, in list order.
    std::vector<luaL_Reg> entries;
    for (const luaL_Reg* pList : lists)
        for (const luaL_Reg* pEntry = pList; pEntry && pEntry->name; ++pEntry)
            entries.push_back(*pEntry);
    entries.push_back({nullptr, nullptr});
    return entries;
}

// Registers the library and leaves its table on top of the stack.
void OpenLibrary(lua_State* L, const char* szName, EntryLists lists)
{
    const std::vector<luaL_Reg> entries = Assemble(lists);
    const luaL_Reg none[] = {{nullptr, nullptr}};
    // Registering an empty list under a name makes Lua find or create that global table and push
    // it. The functions are then added to the table on top, so these two calls must stay in this
    // order.
    luaL_register(L, szName, none);
    LUA_RegisterNoted(L, entries.data());
}

struct ClassRow_s
{
    // The row is constant but the description is not: Init writes the assembled methods into it.
    NativeClassInfo* m_pInfo;
    // An initializer_list refers to its array without owning it. The arrays last here because the
    // rows are static constants; a copy of a temporary row would be left pointing at a dead array.
    EntryLists m_Lists;
};

// The class tables in the order of registration; Actor comes before its parent GameEntity.
const ClassRow_s CLASS_ROWS[] = {
    {&Chore_info, {Chore_Entries}},
    {&ScriptChore_info, {ScriptChore_Entries}},
    {&Actor_info, {Actor_Entries}},
    {&GameEntity_info, {GameEntity_Entries, GameEntity_AnimationEntries, GameEntity_ScanEntries}},
    {&Team_info, {Team_Entries}},
    {&Player_info, {Player_DynamicPropertyEntries, Player_Entries}},
    {&GameEntityProxy_info, {GameEntityProxy_Entries}},
    {&Estate_info,
     {EventListener_Entries, Estate_DynamicPropertyEntries, Estate_Entries, Estate_ClanEntries,
      Estate_JobBoardEntries, Estate_ProximityEntries}},
    {&EstateTask_info, {EventListener_Entries, EstateTask_Entries}},
    {&Clan_info, {EventListener_Entries, Clan_Entries}},
    {&Cluster_info, {Cluster_Entries}},
    {&Occurrence_info, {Occurrence_DynamicPropertyEntries, Occurrence_Entries}},
    {&Layer_info, {Layer_Entries}},
    {&ProximityLayer_info, {ProximityLayer_Entries}},
    {&SpreadLayer_info, {SpreadLayer_Entries}},
    {&TrailComponent_info, {TrailComponent_Entries}},
    {&Wall_info, {Wall_Entries}},
    {&TunnelComponent_info, {TunnelComponent_Entries}},
    {&Path_info, {Path_Entries}},
    {&FlockController_info, {FlockController_Entries}},
    {&SteamLobby_info, {SteamLobby_Entries}},
    {&SteamLobbyBrowser_info, {SteamLobbyBrowser_Entries}},
    {&Scenario_info, {Scenario_Entries}},
    {&Action_info, {Action_Entries}},
    {&EntityAction_info, {EntityAction_Entries}},
    {&ClanAction_info, {ClanAction_Entries}},
    {&Scan_info, {Scan_Entries}},
    {&ScanGroup_info, {ScanGroup_Entries}},
    {&TextEntity_info, {TextEntity_Entries}},
    {&EstateMapInfo_info, {EstateMapInfo_Entries}},
    {&HighlightComponent_info, {HighlightComponent_Entries}},
    {&FlagComponent_info, {FlagComponent_Entries}},
    {&HeightLayer_info, {HeightLayer_Entries}},
};

// AddEnumTable writes into the table on top, so the globals table is pushed as its target and
// popped afterwards. The library table below is then on top again for the enumerations that
// follow.
void AddGlobalEnum(lua_State* L, const char* szName, const Nimbral::LuaEnumEntry* pEntries)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    Nimbral::LuaFuncs::AddEnumTable(L, szName, pEntries);
    lua_pop(L, 1);
}
} // namespace

bool LuaFuncs::Init()
{
    VScriptResourceManager* pScriptManager = Vision::GetScriptManager();
    if (!pScriptManager)
        return false;
    lua_State* L = pScriptManager->GetMasterState();
    if (!L)
        return false;
    // Every failing return comes before the first registration, so a false result leaves the Lua
    // state without a partial interface.
    const int iBase = lua_gettop(L);
    // The sixteen library tables stay on the stack until the end (the last one receives
    // LobbySortMethod), with room for the work above them.
    if (!lua_checkstack(L, 40))
        return false;

    OpenLibrary(L, "GameLib",
                {GameLib_LocationEntries, GameLib_EntitySearchEntries, GameLib_EnvironmentEntries,
                 GameLib_ReplayEntries, GameLib_ParticipantEntries, GameLib_ScenarioEntries,
                 GameLib_SystemEntries, GameLib_ShowEntries, GameLib_FormationEntries, GameLib_ScanEntries,
                 GameLib_SelectionEntries, GameLib_PlacementEntries, GameLib_ChoreEntries});
    // GameLib's table is on top, so these enumerations become its fields, as in
    // GameLib.GameSpeeds. They must stay before the next OpenLibrary, which would put another
    // table on top and receive them instead.
    Nimbral::LuaFuncs::AddEnumTable(L, "GameSpeeds", ScriptEnums::GameSpeeds);
    Nimbral::LuaFuncs::AddEnumTable(L, "WeatherTypes", ScriptEnums::WeatherTypes);
    Nimbral::LuaFuncs::AddEnumTable(L, "ScanTestTypes", ScriptEnums::ScanTestTypes);
    Nimbral::LuaFuncs::AddEnumTable(L, "SearchDimensions", ScriptEnums::SearchDimensions);
    Nimbral::LuaFuncs::AddEnumTable(L, "SearchReturnTypes", ScriptEnums::SearchReturnTypes);
    Nimbral::LuaFuncs::AddEnumTable(L, "MapTypes", ScriptEnums::MapTypes);
    Nimbral::LuaFuncs::AddEnumTable(L, "Players", ScriptEnums::Players);
    Nimbral::LuaFuncs::AddEnumTable(L, "BuilderFailureTypes", ScriptEnums::BuilderFailureTypes);
    Nimbral::LuaFuncs::AddEnumTable(L, "LayerUpdateType", ScriptEnums::LayerUpdateType);

    OpenLibrary(L, "GuiLib", {GuiLib_EnvironmentEntries, GuiLib_DevMenuEntries, GuiLib_Entries});
    Nimbral::LuaFuncs::AddEnumTable(L, "BuilderModes", ScriptEnums::BuilderModes);

    OpenLibrary(L, "InputLib", {InputLib_Entries});

    OpenLibrary(L, "TerrainLib", {TerrainLib_Entries});
    // These two become globals of their own, not fields of TerrainLib, although its table is on
    // top.
    AddGlobalEnum(L, "Logic", ScriptEnums::Logic);
    AddGlobalEnum(L, "Context", ScriptEnums::Context);

    OpenLibrary(L, "PathFindingLib", {PathFindingLib_Entries});
    OpenLibrary(L, "IntersectionLib", {IntersectionLib_Entries});
    OpenLibrary(L, "MultiplayerLib", {MultiplayerLib_Entries});
    OpenLibrary(L, "ActionLib", {ActionLib_Entries});
    OpenLibrary(L, "OnlineProfileLib", {OnlineProfileLib_Entries});
    OpenLibrary(L, "DecorationLib", {DecorationLib_Entries});
    OpenLibrary(L, "WallLib", {WallLib_Entries});

    OpenLibrary(L, "SettingsLib", {SettingsLib_EnvironmentEntries, SettingsLib_Entries});
    Nimbral::LuaFuncs::AddEnumTable(L, "TerrainShader", ScriptEnums::TerrainShader);
    Nimbral::LuaFuncs::AddEnumTable(L, "ShadowSetting", ScriptEnums::ShadowSetting);

    OpenLibrary(L, "RandomLib", {RandomLib_Entries});
    OpenLibrary(L, "CameraLib", {CameraLib_Entries});
    OpenLibrary(L, "AILib", {AILib_Entries});
    // This must remain the last library opened: its table is still on top when the class loop adds
    // LobbySortMethod, which scripts therefore find in RenderLib.
    OpenLibrary(L, "RenderLib", {RenderLib_Entries});

    LUA_OpenLibrary(L, &LocationScript::TYPE_INFO);
    LUA_OpenLibrary(L, &WalkerScripts::LINE_ITERATOR);
    LUA_OpenLibrary(L, &WalkerScripts::SQUARE_SPREAD);
    LUA_OpenLibrary(L, &WalkerScripts::SQUARE_SPREAD_EX);
    LUA_OpenLibrary(L, &WalkerScripts::DIAMOND_SPREAD);

    // Each description keeps its assembled methods for as long as the process lives, as the
    // exported descriptions are read by the executable.
    // Every description gets its methods before any table is made: a class table makes its
    // parents' tables first (Actor comes before GameEntity), from what their descriptions hold.
    static std::vector<luaL_Reg> s_Methods[std::size(CLASS_ROWS)];
    for (size_t i = 0; i < std::size(CLASS_ROWS); ++i)
    {
        s_Methods[i] = Assemble(CLASS_ROWS[i].m_Lists);
        // The pointer is taken once the vector is complete, since later growth could move its
        // array. The same index ties a row to its vector, so reordering the rows needs no change
        // here.
        CLASS_ROWS[i].m_pInfo->m_pMethods = s_Methods[i].data();
    }
    for (const ClassRow_s& row : CLASS_ROWS)
    {
        LUA_CreateWrapperClass(L, row.m_pInfo);
        // Comparing description addresses picks out the two rows that bring an enumeration with
        // them. WallType becomes a global.
        if (row.m_pInfo == &Wall_info)
            AddGlobalEnum(L, "WallType", ScriptEnums::WallType);
        else if (row.m_pInfo == &SteamLobbyBrowser_info)
            // No table is pushed for it: it joins the table on top of the stack, the last library's.
            Nimbral::LuaFuncs::AddEnumTable(L, "LobbySortMethod", ScriptEnums::LobbySortMethod);
    }

    // Drops the library tables from the stack; they stay alive through their global names.
    lua_settop(L, iBase);
    return true;
}
} // namespace TorvaneBase
