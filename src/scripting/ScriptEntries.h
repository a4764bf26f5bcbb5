#pragma once
// The entry lists the registration assembles its tables from: one list per source, so every
// table is the concatenation of the lists of the sources that fill it (LuaFuncs.cpp says which).
// A source that adds to a library or class table declares its list here and adds it to that
// table's row in LuaFuncs.cpp. Each list ends with a null name.

#include <lua.hpp>

#include <cstdint>

struct NativeClassInfo;

namespace TorvaneBase
{
// GameLib
extern const luaL_Reg GameLib_LocationEntries[];     // LocationDimension, LocationSize
extern const luaL_Reg GameLib_EntitySearchEntries[]; // GetEntity, GetEntities, counts and indices
extern const luaL_Reg GameLib_EnvironmentEntries[];  // day, lights, shroud, weather
extern const luaL_Reg GameLib_ParticipantEntries[];  // teams, players, estates
extern const luaL_Reg GameLib_ScenarioEntries[];     // scenario, map type and details, mission files, tick
extern const luaL_Reg GameLib_ShowEntries[];         // markers, fireworks, map name, service, version, line of sight
extern const luaL_Reg GameLib_SystemEntries[];       // ticks, display modes, game speed, events, running mode

// GuiLib, SettingsLib
extern const luaL_Reg GuiLib_EnvironmentEntries[];      // minimap estates
extern const luaL_Reg GuiLib_DevMenuEntries[];          // SetGroup
extern const luaL_Reg SettingsLib_EnvironmentEntries[]; // shadows, estate overlay
extern const luaL_Reg SettingsLib_Entries[];            // terrain, post-processes, engine, machine

// GuiLib: build modes, saved games, minimap, cursors, the 3-D cursor, on-screen messages.
extern const luaL_Reg GuiLib_Entries[];
// GuiLib.Get3DCursorPosition and RenderLib.GetProjectedCursorPosition: one routine.
int GetProjectedCursorPosition(lua_State* L);

extern const luaL_Reg GameLib_ReplayEntries[];    // LoadReplay, GetMapFilenameFromReplay, SetBuilderLocked
extern const luaL_Reg GameLib_ScanEntries[];      // CreateScan, CreateScanGroup
extern const luaL_Reg GameLib_SelectionEntries[]; // selection, mouse records, resource ids
extern const luaL_Reg GameLib_PlacementEntries[]; // build tools, placement and enemy tests
extern const luaL_Reg GameLib_ChoreEntries[];     // script, go-to and follow-points chores
// The coordinate hash of GameLib.GetRandBasedOnCoordinates.
int32_t RandBasedOnCoordinates(int32_t x, int32_t y);

// CameraLib, DecorationLib
extern const luaL_Reg CameraLib_Entries[];
extern const luaL_Reg DecorationLib_Entries[];

// InputLib, IntersectionLib
extern const luaL_Reg InputLib_Entries[];
extern const luaL_Reg IntersectionLib_Entries[];

// TerrainLib
extern const luaL_Reg TerrainLib_Entries[];

// WallLib
extern const luaL_Reg WallLib_Entries[];

// ActionLib
extern const luaL_Reg ActionLib_Entries[];

// MultiplayerLib, OnlineProfileLib and the SteamLobby and SteamLobbyBrowser class tables
extern const luaL_Reg MultiplayerLib_Entries[];
extern const luaL_Reg OnlineProfileLib_Entries[];
extern const luaL_Reg SteamLobby_Entries[];
extern const luaL_Reg SteamLobbyBrowser_Entries[];

// RandomLib
extern const luaL_Reg RandomLib_Entries[];

// RenderLib
extern const luaL_Reg RenderLib_Entries[];

// AILib
extern const luaL_Reg AILib_Entries[];

// PathFindingLib and the Path and TunnelComponent class tables
extern const luaL_Reg PathFindingLib_Entries[];
extern const luaL_Reg Path_Entries[];
extern const luaL_Reg TunnelComponent_Entries[];

// Class tables
// GameEntity: type, world, selection, facing, lockstep, owner and health; model, animation,
// bones and nodes; scans, physics, effects, tunnels and fading.
extern const luaL_Reg GameEntity_Entries[];
extern const luaL_Reg GameEntity_AnimationEntries[];
extern const luaL_Reg GameEntity_ScanEntries[];
extern const luaL_Reg Scan_Entries[];
extern const luaL_Reg GameEntityProxy_Entries[];
extern const luaL_Reg HighlightComponent_Entries[];
extern const luaL_Reg FlagComponent_Entries[];
extern const luaL_Reg FlockController_Entries[];
extern const luaL_Reg TextEntity_Entries[];
extern const luaL_Reg TrailComponent_Entries[];
extern const luaL_Reg ScanGroup_Entries[];
extern const luaL_Reg Player_Entries[];
extern const luaL_Reg Team_Entries[];
extern const luaL_Reg Action_Entries[];
extern const luaL_Reg EntityAction_Entries[];
extern const luaL_Reg Estate_Entries[]; // ids, owner, tasks and occurrences
extern const luaL_Reg Estate_JobBoardEntries[];
extern const luaL_Reg Estate_ProximityEntries[]; // GetProximityLayer
extern const luaL_Reg Layer_Entries[];
extern const luaL_Reg ProximityLayer_Entries[];
extern const luaL_Reg SpreadLayer_Entries[];
extern const luaL_Reg HeightLayer_Entries[];
extern const luaL_Reg EstateTask_Entries[];
extern const luaL_Reg Estate_ClanEntries[]; // CreateClan, DestroyClan, DestroyAllClans
extern const luaL_Reg Clan_Entries[];
extern const luaL_Reg GameLib_FormationEntries[]; // formations and following
extern const luaL_Reg Cluster_Entries[];
extern const luaL_Reg ClanAction_Entries[];
extern const luaL_Reg Scenario_Entries[];
extern const luaL_Reg EstateMapInfo_Entries[];
extern const luaL_Reg Occurrence_Entries[]; // AddRequest, RemoveRequest, ClearOwnerRequests, MakeAvailable
extern const luaL_Reg Wall_Entries[];

// Actor, Chore, ScriptChore: chore stacks, gaits and movement; phases and waits
extern const luaL_Reg Actor_Entries[];
extern const luaL_Reg Chore_Entries[];
extern const luaL_Reg ScriptChore_Entries[];

// AddEventListener, RemoveEventListener, RemoveEventListeners, DoEvent, ListenForEvent: shared by
// the Estate, EstateTask and Clan tables.
extern const luaL_Reg EventListener_Entries[];

// The dynamic-property entries, one list per class that carries them (messages name the class).
extern const luaL_Reg Estate_DynamicPropertyEntries[];
extern const luaL_Reg Player_DynamicPropertyEntries[];
extern const luaL_Reg Occurrence_DynamicPropertyEntries[];
} // namespace TorvaneBase
