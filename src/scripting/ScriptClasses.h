#pragma once
// The registration's constant data: the class descriptions of the 33 class tables and the 16
// enumeration tables. A description's parent is either a class of this library, fixed in the
// record, or a description of the engine or the framework, set where the record is defined,
// before any registration can run.

#include "nimbral/LuaFuncs.h"
#include "vision/VScriptLua.h"

namespace TorvaneBase
{
extern NativeClassInfo Chore_info;
extern NativeClassInfo ScriptChore_info;
extern NativeClassInfo Actor_info;
extern NativeClassInfo GameEntity_info;
extern NativeClassInfo Team_info;
extern NativeClassInfo Player_info;
extern NativeClassInfo GameEntityProxy_info;
extern NativeClassInfo Estate_info;
extern NativeClassInfo EstateTask_info;
extern NativeClassInfo Clan_info;
extern NativeClassInfo Cluster_info;
extern NativeClassInfo Occurrence_info;
extern NativeClassInfo Layer_info;
extern NativeClassInfo ProximityLayer_info;
extern NativeClassInfo SpreadLayer_info;
extern NativeClassInfo TrailComponent_info;
extern NativeClassInfo Wall_info;
extern NativeClassInfo TunnelComponent_info;
extern NativeClassInfo Path_info;
extern NativeClassInfo FlockController_info;
extern NativeClassInfo SteamLobby_info;
extern NativeClassInfo SteamLobbyBrowser_info;
extern NativeClassInfo Scenario_info;
extern NativeClassInfo Action_info;
extern NativeClassInfo EntityAction_info;
extern NativeClassInfo ClanAction_info;
extern NativeClassInfo Scan_info;
extern NativeClassInfo ScanGroup_info;
extern NativeClassInfo TextEntity_info;
extern NativeClassInfo EstateMapInfo_info;
extern NativeClassInfo HighlightComponent_info;
extern NativeClassInfo FlagComponent_info;
extern NativeClassInfo HeightLayer_info;

namespace ScriptEnums
{
extern const Nimbral::LuaEnumEntry GameSpeeds[];
extern const Nimbral::LuaEnumEntry WeatherTypes[];
extern const Nimbral::LuaEnumEntry ScanTestTypes[];
extern const Nimbral::LuaEnumEntry SearchDimensions[];
extern const Nimbral::LuaEnumEntry SearchReturnTypes[];
extern const Nimbral::LuaEnumEntry MapTypes[];
extern const Nimbral::LuaEnumEntry Players[];
extern const Nimbral::LuaEnumEntry BuilderFailureTypes[];
extern const Nimbral::LuaEnumEntry LayerUpdateType[];
extern const Nimbral::LuaEnumEntry BuilderModes[];
extern const Nimbral::LuaEnumEntry Logic[];
extern const Nimbral::LuaEnumEntry Context[];
extern const Nimbral::LuaEnumEntry TerrainShader[];
extern const Nimbral::LuaEnumEntry ShadowSetting[];
extern const Nimbral::LuaEnumEntry WallType[];
extern const Nimbral::LuaEnumEntry LobbySortMethod[];
} // namespace ScriptEnums
} // namespace TorvaneBase
