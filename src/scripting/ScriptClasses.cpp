/*
 * Defines the parent links between script classes and the named numbers scripts use. Each class
 * record holds a name, the address of its parent's record and a method pointer that starts null,
 * so following the parents from ScriptChore_info passes Chore_info and then leaves for the
 * engine's VisTypedEngineObject_info. The records stay writable because their methods are set
 * later, while the enumeration tables are const. Each enumeration table is a run of name and float
 * pairs closed by a null name, so a reader needs no length but must stop at that row.
 */
#include "scripting/ScriptClasses.h"

#include "nimbral/ScriptClassInfo.h"

namespace TorvaneBase
{
// Methods are filled in by LuaFuncs::Init from the entry lists of the sources that bind them.
NativeClassInfo Chore_info = {"Chore", &VisTypedEngineObject_info, nullptr};
NativeClassInfo ScriptChore_info = {"ScriptChore", &Chore_info, nullptr};
// GameEntity_info is defined only on the next line; that works because just its address is taken
// here and the header has declared it. The order of the records carries no meaning, so a class may
// stand before its parent.
NativeClassInfo Actor_info = {"Actor", &GameEntity_info, nullptr};
NativeClassInfo GameEntity_info = {"GameEntity", &Nimbral::HeavyEntity_info, nullptr};
NativeClassInfo Team_info = {"Team", &VisTypedEngineObject_info, nullptr};
NativeClassInfo Player_info = {"Player", &VisTypedEngineObject_info, nullptr};
NativeClassInfo GameEntityProxy_info = {"GameEntityProxy", &GameEntity_info, nullptr};
NativeClassInfo Estate_info = {"Estate", &VisTypedEngineObject_info, nullptr};
NativeClassInfo EstateTask_info = {"EstateTask", &VisTypedEngineObject_info, nullptr};
NativeClassInfo Clan_info = {"Clan", &VisTypedEngineObject_info, nullptr};
NativeClassInfo Cluster_info = {"Cluster", &VisTypedEngineObject_info, nullptr};
NativeClassInfo Occurrence_info = {"Occurrence", &VisTypedEngineObject_info, nullptr};
NativeClassInfo Layer_info = {"Layer", &VisTypedEngineObject_info, nullptr};
NativeClassInfo ProximityLayer_info = {"ProximityLayer", &Layer_info, nullptr};
NativeClassInfo SpreadLayer_info = {"SpreadLayer", &Layer_info, nullptr};
NativeClassInfo TrailComponent_info = {"TrailComponent", &IVObjectComponent_info, nullptr};
NativeClassInfo Wall_info = {"Wall", &GameEntity_info, nullptr};
NativeClassInfo TunnelComponent_info = {"TunnelComponent", &IVObjectComponent_info, nullptr};
NativeClassInfo Path_info = {"Path", &VisTypedEngineObject_info, nullptr};
NativeClassInfo FlockController_info = {"FlockController", &GameEntity_info, nullptr};
NativeClassInfo SteamLobby_info = {"SteamLobby", &VisTypedEngineObject_info, nullptr};
NativeClassInfo SteamLobbyBrowser_info = {"SteamLobbyBrowser", &VisTypedEngineObject_info, nullptr};
NativeClassInfo Scenario_info = {"Scenario", &VisTypedEngineObject_info, nullptr};
NativeClassInfo Action_info = {"Action", &VisTypedEngineObject_info, nullptr};
NativeClassInfo EntityAction_info = {"EntityAction", &Action_info, nullptr};
NativeClassInfo ClanAction_info = {"ClanAction", &Action_info, nullptr};
NativeClassInfo Scan_info = {"Scan", &VisTypedEngineObject_info, nullptr};
NativeClassInfo ScanGroup_info = {"ScanGroup", &VisTypedEngineObject_info, nullptr};
// The chain goes straight to VisObject3D_info, so GameEntity_info is not among this class's
// parents, unlike those of Wall_info or FlockController_info.
NativeClassInfo TextEntity_info = {"TextEntity", &VisObject3D_info, nullptr};
NativeClassInfo EstateMapInfo_info = {"EstateMapInfo", &VisTypedEngineObject_info, nullptr};
NativeClassInfo HighlightComponent_info = {"HighlightComponent", &IVObjectComponent_info, nullptr};
NativeClassInfo FlagComponent_info = {"FlagComponent", &IVObjectComponent_info, nullptr};
NativeClassInfo HeightLayer_info = {"HeightLayer", &Layer_info, nullptr};

namespace ScriptEnums
{
using E = Nimbral::LuaEnumEntry;
// SLOW is a fraction, so these values must be read as floats: cut to an integer, 0.2 becomes 0,
// which is PAUSED.
const E GameSpeeds[] = {{"PAUSED", 0.0f}, {"SLOW", 0.2f}, {"NORMAL", 1.0f}, {"FAST", 5.0f}, {nullptr, 0.0f}};
// The rows do not follow the values: SUNNY is second but stands for 3. Use the number in the row,
// never its position; the same goes for MapTypes, WallType and LobbySortMethod.
const E WeatherTypes[] = {
    {"CLEAR", 0.0f}, {"SUNNY", 3.0f}, {"RAINY", 2.0f}, {"STORMY", 1.0f}, {nullptr, 0.0f}};
// Each value is a bit of its own, so a sum stays unambiguous: 5 can only be ON_ENTER with ON_STAY.
// A further entry would need 8.
const E ScanTestTypes[] = {{"ON_ENTER", 1.0f}, {"ON_EXIT", 2.0f}, {"ON_STAY", 4.0f}, {nullptr, 0.0f}};
const E SearchDimensions[] = {
    {"TEST_2D", 0.0f}, {"TEST_3D", 1.0f}, {"TEST_3D_HORIZONTAL", 2.0f}, {nullptr, 0.0f}};
const E SearchReturnTypes[] = {{"CLOSEST", 0.0f}, {"FURTHEST", 1.0f}, {"RANDOM", 2.0f},
                               {"FIRST", 3.0f},   {"ALL", 4.0f},      {nullptr, 0.0f}};
const E MapTypes[] = {
    {"MISSION", 0.0f}, {"HISTORICAL", 3.0f}, {"MULTIPLAYER", 1.0f}, {"FREEBUILD", 2.0f}, {nullptr, 0.0f}};
// Slots and siege roles share the values 1 to 4.
const E Players[] = {{"HOSTILE", -1.0f},       {"NEUTRAL", 0.0f},        {"PLAYER1", 1.0f},
                     {"PLAYER2", 2.0f},        {"PLAYER3", 3.0f},        {"PLAYER4", 4.0f},
                     {"PLAYER5", 5.0f},        {"PLAYER6", 6.0f},        {"PLAYER7", 7.0f},
                     {"PLAYER8", 8.0f},        {"ATTACKER", 1.0f},       {"DEFENDER", 2.0f},
                     {"EXTRA_ATTACKER", 3.0f}, {"EXTRA_DEFENDER", 4.0f}, {nullptr, 0.0f}};
const E BuilderFailureTypes[] = {{"NONE", 0.0f},           {"TERRAIN", 1.0f},      {"ESTATE", 2.0f},
                                 {"ENTITY_OVERLAP", 3.0f}, {"UNAFFORDABLE", 4.0f}, {"ENEMY_NEARBY", 5.0f},
                                 {"WALL_ANGLE", 6.0f},     {nullptr, 0.0f}};
// Zero is a real operation here, SET, and not a "none" as in BuilderFailureTypes or BuilderModes.
const E LayerUpdateType[] = {{"SET", 0.0f},          {"FLAG", 1.0f},     {"UNFLAG", 2.0f},
                             {"ADD", 3.0f},          {"SUBTRACT", 4.0f}, {"CLEAR_IF_VALUE", 5.0f},
                             {"SET_IF_CLEAR", 6.0f}, {nullptr, 0.0f}};
const E BuilderModes[] = {
    {"NONE", 0.0f}, {"BUILDING", 1.0f}, {"DELETING", 2.0f}, {"REPAIRING", 3.0f}, {nullptr, 0.0f}};
// One bit per entry, so a cell can carry several at once: RIVER with MOAT is 144. The cell tests
// of TerrainLib keep their own copies of RIVER, FOREST_DECIDUOUS and MOAT, so a renumbering has to
// reach those too.
const E Logic[] = {{"STONE", 1.0f},
                   {"IRON", 2.0f},
                   {"BUILDING", 4.0f},
                   {"PITCH", 8.0f},
                   {"RIVER", 16.0f},
                   {"FOREST_CONIFEROUS", 32.0f},
                   {"FOREST_DECIDUOUS", 64.0f},
                   {"MOAT", 128.0f},
                   {"FOREST_CUT_DOWN", 256.0f},
                   {"FOREST_CANOPY", 512.0f},
                   {"GROUND_FIRE", 1024.0f},
                   {nullptr, 0.0f}};
// The entries are single bits except CLEAR, which is the absence of them all. Compare with 0 to
// find it, since masking with 0 gives 0 for any value. The largest, 32768, is still exact in a
// float.
const E Context[] = {{"CLEAR", 0.0f},     {"FOREST", 4.0f}, {"IMPASSABLE", 32768.0f}, {"OBSTACLE", 1.0f},
                     {"RESOURCE", 16.0f}, {"TUNNEL", 2.0f}, {"WATER", 8.0f},          {nullptr, 0.0f}};
// SettingsLib.SetTerrainShader compares its argument with the literals 1 and 2, so DIFFUSE and
// DIFFUSE_TINT cannot be renumbered here alone.
const E TerrainShader[] = {{"DIFFUSE_NO_DETAIL", 0.0f},
                           {"DIFFUSE", 1.0f},
                           {"DIFFUSE_TINT", 2.0f},
                           {"DIFFUSE_NORMALS_TINT", 3.0f},
                           {nullptr, 0.0f}};
const E ShadowSetting[] = {{"LOW", 0.0f}, {"MEDIUM", 1.0f}, {"HIGH", 2.0f}, {"ULTRA", 3.0f}, {nullptr, 0.0f}};
const E WallType[] = {{"STRAIGHT", 0.0f}, {"CUTOFF", 2.0f}, {"CURVED", 1.0f}, {nullptr, 0.0f}};
const E LobbySortMethod[] = {
    {"NUM_PLAYERS", 0.0f}, {"GAME_NAME", 1.0f}, {"GAME_TYPE", 3.0f}, {"MAP_NAME", 2.0f}, {nullptr, 0.0f}};
} // namespace ScriptEnums
} // namespace TorvaneBase
