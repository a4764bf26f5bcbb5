/*
 * Pins down what the script layer offers to Lua and how values cross between the two sides. Long
 * tables hold the expected entries of each library and class, and the first tests compare them, as
 * sorted text, with what Lua finds in its tables. The later tests feed numbers, strings, objects
 * and lists through the argument readers and the push functions and check the result, the error or
 * the log line. The last ones follow an object proxy through the death of its object and the end
 * of a script hold. The tests work directly on the Lua stack, so each leaves it balanced or clears
 * it before its next step.
 */
#include "ScriptTestSupport.h"

#include "nimbral/PropertyListComponent.h"
#include "players/Player.h"
#include "players/Team.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptClasses.h"
#include "vision/VisError.h"

#include <map>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Optional(int, float, bool): its three optional arguments as read, defaults 7, 0.5, true.
int Optional(lua_State* L)
{
    // All three reads come before the first push: with no arguments given, a pushed result would
    // land in slot 1 and be read as an argument.
    const int i = Script::OptInt(L, 1, 7);
    const float f = Script::OptFloat(L, 2, 0.5f);
    const bool b = Script::OptBool(L, 3, true);
    Script::PushInt(L, i);
    Script::PushFloat(L, f);
    lua_pushboolean(L, b);
    return 3;
}

// The list forms: Table(...) and Results(...) give the objects of the proxies passed, a
// non-object becoming an element without a proxy.
std::vector<VisTypedEngineObject_cl*> ListArgs(lua_State* L)
{
    // A non-object gives a null that keeps its place, so element i - 1 belongs to argument i:
    // Table(a, 0, b, 0) makes a, null, b, null.
    std::vector<VisTypedEngineObject_cl*> list;
    for (int i = 1; i <= lua_gettop(L); ++i)
        list.push_back(LUA_GetNativeObject(L, i));
    return list;
}
int Table(lua_State* L)
{
    const std::vector<VisTypedEngineObject_cl*> list = ListArgs(L);
    // The name given here is the one that appears in the warning for a null element.
    Script::PushObjectTable(L, list, "Test_Table");
    return 1;
}
int Results(lua_State* L)
{
    std::vector<VisTypedEngineObject_cl*> list = ListArgs(L);
    // Nulls are dropped, so only objects are left to become results and the number of results
    // tells how many were passed.
    std::erase(list, nullptr);
    // The return value is the number of results pushed, which Lua needs from a native function.
    return Script::PushObjectResults(L, list);
}

class RegistrationTest : public ScriptTest::Fixture
{
protected:
    // The keys of a table reached by a Lua expression, sorted and joined by blanks.
    std::string Keys(const std::string& expression)
    {
        // The expression is pasted into the chunk as it stands, so "GameLib.Players" works as well
        // as a plain global name.
        EXPECT_EQ("", Run("result = keys(" + expression + ")"));
        lua_getglobal(L, "result");
        // A nil result gives a null pointer, which must not reach the string constructor; "(none)"
        // then shows up in the failed comparison.
        std::string keys = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(none)";
        // Popped only after the text has been copied, since the pointer belongs to the Lua string
        // on the stack.
        lua_pop(L, 1);
        return keys;
    }
};

const char* const GAMELIB_ENUMS =
    "BuilderFailureTypes GameSpeeds LayerUpdateType MapTypes Players ScanTestTypes SearchDimensions "
    "SearchReturnTypes WeatherTypes";

// Each library's entries as bound so far; the binding issues extend these rows.
const std::map<std::string, std::string> LIBRARY_KEYS = {
    {"GameLib",
     "AddEventListener AddLightEmitter AddProjectileToFireworks BuilderFailureTypes "
     "CancelBuilderBuild CreateFollowEntityChore CreateFollowPointsChore "
     "CreateGotoFormationPositionChore CreateGotoLocationChore CreateGotoNodeChore "
     "CreateGotoPositionChore CreateScan CreateScanGroup CreateScriptChore CreateTeam "
     "DeSelectAllEntities DeSelectEntitiesNotOfType DeSelectEntity DeSelectEntityType "
     "DoBuilderBuildTest DoEvent EnableFireworksExplosions EnableSelection GameSpeeds "
     "GetAdapterMode GetAdapterModeCount GetAnimationID GetAnimationNameFromID GetBuildProxy "
     "GetBuilderBuildClass GetBuilderEstate GetBuilderPosition GetBuilderTestFailureCause "
     "GetCurrentAdapterModeIndex GetCurrentFrame GetCurrentMapName "
     "GetCurrentMapType GetDay GetDayInSeconds GetDayLength GetDaysPaused GetEntities GetEntity "
     "GetEntityCount GetEntityFromGUID GetEntityIndex GetEntityRotationAngle GetEntityUnderMouse "
     "GetEstateByIndex GetEstateFromID GetEstates GetEstatesHostileToPlayer GetEstatesOfPlayer "
     "GetEventID GetGameSpeed GetHostilePlayer GetHostilePrimaryEstate GetLocalPlayer "
     "GetLocalPrimaryEstate GetMapDetails GetMapFilenameFromReplay GetMapMarkerFromID "
     "GetModelBoundingBox GetModelID GetMouseDownEntity GetMouseDownWallSideClicked "
     "GetMouseDownWorldPosition GetNeutralPlayer GetNeutralPrimaryEstate GetPhysicsID "
     "GetPlayerByIndex GetPlayerCount GetPlayerEntityTypeCountTable GetPlayerFromID "
     "GetRandBasedOnCoordinates GetScenario GetSelectedEntitiesOfType GetSelectedEntity "
     "GetSelectedEntityCount GetSelectedEntityTypes GetTeamByName GetTimeOfDay GetWeather "
     "IncTimeOfDay IsConnectedToSteam IsInEditor IsInMultiplayerGame IsShroudEnabled LayerUpdateType "
     "LoadReplay LocationDimension LocationSize MapTypes PlaceEntity PlaceEntityScripted Players "
     "ReadMissionDescriptionFile ReadObjectivesInfoFile RebuildStaticShroud RegisterFormation "
     "RemoveEntity RemoveEventListener RemoveLightEmitterFromEntity ResetFireworksProjectiles "
     "ScanTestTypes SearchDimensions SearchReturnTypes SecondsToTicks SelectEntityType "
     "SetBuilderCanBuild SetBuilderEnemyDetectRadius SetBuilderLocked SetBuilderProxyPosRot "
     "SetDaysPaused SetDrawFootprints SetGameSpeed SetLocalPlayer SetMapMarkerPosAndOri "
     "SetMarkerInvisible SetMarkerVisible SetResolution SetTimeOfDay SetTimeOfDayPercent SetWeather "
     "SetWireframe ShootBallisticProjectile ShootProjectile ShowVersion SpawnEntity SpawnModelEntity "
     "SpawnPathEntityWithPath StartFireworks StopFireworks TestEnemyUnitInRadius TestEntity "
     "TestLineOfSight TestLineOfSightToEntity TicksToSeconds TraceLineFromMouse TriggerScreenshot "
     "WasEntitySelectedThisFrame WeatherTypes"},
    {"GuiLib",
     "AddMouseCursor AddSavedGameToGui BuilderModes Get3DCursor Get3DCursorEnabled "
     "Get3DCursorPosition GetBuilderMode GetMiniMapZoom Set3DCursor Set3DCursorEnabled "
     "Set3DCursorHighlight Set3DCursorLookat SetBuilderMode SetGroup SetMiniMapActive SetMiniMapZoom "
     "SetMouseCursor SetMouseCursorHotspot ShowMiniMapEstates ShowMouseCursor ShowOnscreenMessages "
     "ToggleMiniMapEstates"},
    {"InputLib", "ClearLatchedCancelCommand CreateScriptedInput EnableScriptedInputModeUpdate "
                 "GetEntitySelectionEnabled GetInputEnabled GetLatchedCancelCommand GetMouseDeadzonePixels "
                 "GetMouseDoubleClickSecs GetMousePositionLocked GetMouseViewScroll IsAltKeyPressed "
                 "IsControlKeyPressed IsShiftKeyPressed MapControl ReadInputMapXML SetEntitySelectionEnabled "
                 "SetInputEnabled SetMouseDeadzonePixels SetMouseDoubleClickSecs SetMousePositionLocked "
                 "SetMouseViewScroll"},
    {"TerrainLib",
     "ClampPositionWithinPlayingArea FindNearestPointOnEdge FindNearestWalkableLocation GetChannelLayer "
     "GetContextLayer GetDebugLayer GetEntityLayer GetEstateLayer GetHeightAtPoint GetHeightLayer "
     "GetLogicLayer GetMaxExtent GetMinExtent GetOccupancyLayer GetPosition GetShroudLayer GetSpreadLayer "
     "GetTempLayer IsLocationWalkable IsPositionInsidePlayingArea IsPositionUnderWater PlaceDecal "
     "PlaceDetailTexture PlaceVisionDecal SetHeightInArea TraceLineFromMouse"},
    {"PathFindingLib", "AddTunnel CanNavigate CreatePath DestroyPath GenerateRandomPositionLocally "
                       "GetClosestUnobstructedPositionForActor GetDistance IsPositionValid"},
    {"IntersectionLib", "OBBvsEntities"},
    {"MultiplayerLib",
     "CreateLobby Disconnect GetLobby GetLobbyBrowser LeaveLobby ShowInviteFriendsOverlay SyncCheck "
     "SyncLog SyncLogGlobal"},
    {"ActionLib",
     "Broadcast CreateBuildAction CreateChatAction CreateClanAction CreateDeleteAction CreateEntityAction "
     "CreatePostJobAction CreateRepairAction CreateScriptParameterAction CreateTauntAction "
     "CreateTradeAction"},
    {"OnlineProfileLib",
     "CreateUser IsLoggedIn Login ShowBrowser ShowMaps ShowScores SubmitScore UploadScreenshot "
     "ValidateEmail ValidateUsername"},
    {"DecorationLib", "GetDecorationDefinition OccupyPoint ShowDecorationPoints SnapToDecorationPoint"},
    {"WallLib", "BreakWallAtPoint CancelWallConstruction ConfirmWallConstruction DoWallIntersection "
                "IsEntityIntersectingWalls"},
    {"SettingsLib",
     "GetAvailableRAM GetAvailableTextureMemory GetNumCPUs GetPixelShaderVersion GetVertexShaderVersion "
     "SetBloom SetDOF SetDynamicLights SetEstateRendering SetGamma SetLODScaling "
     "SetParticleDistanceScaling SetRimLight SetSSAO SetShadows SetTerrainDetail SetTerrainDetailTextures "
     "SetTerrainShader SetToneMapping ShadowSetting TerrainShader"},
    {"RandomLib", "GetGaussianRand GetNormalizedRand GetNormalizedRandNeg GetRandFloatRange GetRandRange "
                  "GetRandomPointOnArc LocalRand"},
    {"CameraLib", "ApplyStartupNode GetFreelookMode GetMainCamera HasStartupNode MoveCameraToNode "
                  "SetConstraintsEnabled SetFreelookMode"},
    {"AILib", "FindAttackPoint FindInitialLadderLocation FindMeleeWallTarget FindStaticWallTarget FindWallTarget "
              "StartAttackingCastle"},
    {"RenderLib",
     "GetProjectedCursorPosition GetToneMapParams LobbySortMethod ProjectCursor "
     "SetProjectedCursorColor SetProjectedCursorEnabled SetProjectedCursorLookat SetToneMapParams"},
};

// Each class table's own entries as bound so far, and the parent table named by its global
// (empty: a description of the engine or the framework, which has no global).
struct ClassRow
{
    // The name of the global table, and also the label printed when a check on this row fails.
    const char* m_szName;
    // When this is set, the parent is looked up as a Lua global and the next field is not read.
    const char* m_szParent;
    // Used when the field above is empty: the class name handed to LUA_PushClassTable, which finds
    // tables that have no global.
    const char* m_szEngineParent;
    // Must be written as Keys gives it: one blank between names, sorted by character code, so
    // capitals come before small letters and "DeSelect" stands before "DeletePathFindingShape".
    // Inherited entries are left out; a name found in both parent and child, such as SetDefinition
    // of GameEntityProxy, is one the child has itself.
    const char* m_szKeys;
};
// Each row fills exactly one of the two parent names and leaves the other empty. A new class needs
// a row here and a higher count in the test that walks the rows.
const ClassRow CLASS_ROWS[] = {
    {"Chore", "", "VisTypedEngineObject_cl",
     "CanResume CheckResult DoAfter DoAt DoEvery GetPhase NextPhase Pause Restart SetCanResume "
     "SetPaused SetPhase UnPause WaitForEvent"},
    {"ScriptChore", "Chore", "", "GetID"},
    {"Actor", "GameEntity", "",
     "AddGait CanInterrupt CanNavigateTo ClearChores FlagToMove FlaggedToMove GetChoreCount "
     "GetClan GetCluster GetCurrentChore GetGait GetGaitSpeed GetGroundEntity GetIdle IsIdle "
     "IsIgnoringPathObstacles IsInTunnel IsInterrupted IsMoving LastChoreFailed LastChoreResult "
     "PopChore PopLastInterrupt PopToChore PopToType PrintStackTrace PushChore PushInterrupt "
     "PushLinkedChore SetGait SetGaitAcceleration SetIdle SetIgnoringPathObstacles "
     "StickToGround TestCollisionTo"},
    {"GameEntity", "", "HeavyEntity",
     "AddScan AddScanGroup AddToWorld AnimationComplete ApplyModel ApplyPhysicsDefinition AttachProp "
     "CanDelete ContainsScan ContainsScanGroup DeSelect DeletePathFindingShape Destroy Error GetAngle "
     "GetAnimationFrame GetAnimationLength GetAnimationPosition GetAnimationSpeed GetAnimationTicks "
     "GetAnimationTime GetBoneObjectPosition GetBoneWorldPosition GetDefinitionAttachment GetEntityType "
     "GetEstate GetGUID GetHealth GetLastFrameFaded GetLastFrameUnfaded GetLightByIndex GetLightCount "
     "GetLocation GetLockstepOrientation GetLockstepPosition GetMaxHealth GetModelID "
     "GetNodeInGroupLocalPosition GetNodeInGroupLocalRotation GetNodeInGroupWorldPosition "
     "GetNodeInGroupWorldRotation GetNodeLocalDirectionVecs GetNodeLocalForwardVec GetNodeLocalPosition "
     "GetNodeLocalRotation GetNodeWorldDirectionVecs GetNodeWorldForwardVec GetNodeWorldPosition "
     "GetNodeWorldRotation GetNumNodesInGroup GetParticleByIndex GetParticleCount GetPlayer GetScan "
     "GetScanGroup GetTargetAngle GetTunnelComponentByName HasNode IsAlly IsInGroup IsInRagdoll IsInWorld "
     "IsOfEntityType IsOwnedBySamePlayer IsSelected IsStatic IsWithinVisibleZone LoopAnimation Message "
     "ModifyHealth PauseAnimation PlayAnimation QueueAnimation RemoveAllScans RemoveFromWorld RemoveScan "
     "RemoveScanGroup RemoveScanGroups RemoveScans ResetAnimation ReverseAnimation Select SetAngle "
     "SetAnimationFrame SetAnimationPosition SetAnimationQueueLooping SetAnimationQueueRandom "
     "SetAnimationSpeed SetAnimationTime SetDefinition SetEstate SetFacing SetHealth SetLocation "
     "SetLockstepEnabled SetLockstepPosition SetMaxHealth SetPositionDrivesRagdoll SetScanFrequency "
     "SetScanGroupFrequency SetScansEnabled SetScript SetStatic SetTargetAngle SetTargetFacing "
     "SetToRagdoll SetTunnelsEnabled SetVolumetricsEnabled TransformLocalPointToWorldSpace "
     "TransformWorldPointToLocalSpace UpdateTeamColour UseBoundingBoxForShroud Warning"},
    {"Team", "", "VisTypedEngineObject_cl", "AddMember GetMemberCount GetName RemoveMember"},
    {"Player", "", "VisTypedEngineObject_cl",
     "AddEstate GetCamera GetDynamicProperty GetEstateByIndex GetEstateCount GetID GetLordDefinition GetName "
     "GetPrimaryEstate HasDynamicProperty IsAlly IsHumanControlled IsInTeam JoinTeam LeaveTeam RemoveEstate "
     "SetDynamicProperty"},
    {"GameEntityProxy", "GameEntity", "", "SetDefinition"},
    {"Estate", "", "VisTypedEngineObject_cl",
     "AddEventListener AddNamedTask AddRequest AddTask ClearOwnerRequests CreateClan CreateOccurrence "
     "DeleteAllEntities DestroyAllClans DestroyClan DoEvent GetDynamicProperty GetID GetName "
     "GetOccurrenceByClassID GetOccurrenceByIndex GetOccurrenceCount GetPlayer GetProximityLayer "
     "GetTaskByName HasDynamicProperty IsAlly ListenForEvent MakeAvailable RemoveAllOccurrences "
     "RemoveEventListener RemoveEventListeners RemoveOccurrence RemoveRequest SetDynamicProperty "
     "SetPlayer"},
    {"EstateTask", "", "VisTypedEngineObject_cl",
     "AddEventListener DoEvent GetEstate ListenForEvent RemoveEventListener RemoveEventListeners "
     "SetPaused"},
    {"Clan", "", "VisTypedEngineObject_cl",
     "Add AddEventListener CanIntegrate DoEvent FlaggedToMove Get GetActors GetAutoDestroy GetCluster "
     "GetClusterCount GetCount GetEstate GetID IsMoving ListenForEvent Remove RemoveAll "
     "RemoveEventListener RemoveEventListeners SetAutoDestroy SetScriptUpdateFrequency Split"},
    {"Cluster", "", "VisTypedEngineObject_cl", "ContainsPoint FlaggedToMove Get GetClan GetCount IsMoving"},
    {"Occurrence", "", "VisTypedEngineObject_cl",
     "GetDynamicProperty GetEstate HasDynamicProperty SetDynamicProperty Start Stop"},
    {"Layer", "", "VisTypedEngineObject_cl",
     "Add And Flag FlagFromMesh Get GetPercentageOfAreaCoveredByEntity IsEdgeOfFlag IsFlagged "
     "IsSurroundedByFlag Or "
     "Set SetFromMesh SetWithMask Subtract Unflag UnflagFromMesh UpdateFromFootprints UpdateFromObstacles"},
    {"ProximityLayer", "Layer", "",
     "Analyze GetDockableWalls GetGatehouses GetLadders GetMoats GetNumProximity1FreeTiles "
     "GetNumProximity2FreeTiles GetSiegeTowers GetWalkableWalls GetWalls Rebuild"},
    {"SpreadLayer", "Layer", "", "GetNextID"},
    {"TrailComponent", "", "IVObjectComponent",
     "AddTrail AddTrailFromBones AddTrailFromBoundingBox RemoveTrail RemoveTrails ResetTrail ResetTrails SetEnabled"},
    {"Wall", "GameEntity", "", "Break GetAttachmentSide GetMeshCentre GetWallType IsWalkable"},
    {"TunnelComponent", "", "IVObjectComponent",
     "GetName Init InitFromPoints SetEnabled SetRestrictedToOwner"},
    {"Path", "", "VisTypedEngineObject_cl",
     "Advance GetDistance GetEnd GetHeading GetLength GetPoint GetPosition GetSize GetStart IsFinished "
     "IsValid "
     "ReGenerate Reset Reverse ShortenByDistance ShortenByPercentage"},
    {"FlockController", "GameEntity", "", "AddMember RemoveMember SetInfluences SetSpeed SetTarget SetTurnSpeed"},
    {"SteamLobby", "", "VisTypedEngineObject_cl",
     "Chat CycleTeam GetEstateMapInfo GetSlotForPlayerID IsLocalPlayerOwner KickPlayer RequestPlayerColor "
     "SelectMap SetEstateAssignmentString SetGameOptionsString SetMap SetReady StartGame ToggleGameLocked"},
    {"SteamLobbyBrowser", "", "VisTypedEngineObject_cl", "Join Refresh SearchText SetSortMethod"},
    {"Scenario", "", "VisTypedEngineObject_cl",
     "GetLoseObjectiveCount GetLoseObjectiveIDFromIndex GetObjectiveCount GetObjectiveDescription "
     "GetObjectiveIDFromIndex GetObjectiveImageID GetObjectiveProgress GetShownObjectiveCount "
     "GetShownObjectiveIDFromIndex GetWinObjectiveCount GetWinObjectiveIDFromIndex IsObjectiveActive "
     "IsObjectiveCurrentlyVisibleInHUD IsObjectiveLoseCondition IsObjectiveShownAsCountdown "
     "IsObjectiveShownWithRatioComponents IsObjectiveWinCondition SetObjectiveActive"},
    {"Action", "", "VisTypedEngineObject_cl", "GetPlayer"},
    {"EntityAction", "Action", "", "GetCommandID GetEntity"},
    {"ClanAction", "Action", "",
     "AddActor GetCommandID GetFormationID GetPosition GetRotation GetStanceID GetTarget"},
    {"Scan", "", "VisTypedEngineObject_cl",
     "AddEntityFilter AddGroupFilter AddReference ClearTrackedEntities Execute GetMaxRange GetMinRange "
     "Ignore IsEnabled IsIgnored RemoveAllIgnored RemoveEntityFilter RemoveEntityFilters RemoveFilters "
     "RemoveGroupFilter RemoveGroupFilters RemoveIgnored RemoveReference SetCondition SetEnabled "
     "SetFunction SetIgnoredEstate SetIgnoredPlayer SetMaxRange SetMinRange SetOffset SetRangeDimensions "
     "SetTestBoundingBox SetTestLineOfSight SetTestTypes"},
    {"ScanGroup", "", "VisTypedEngineObject_cl",
     "Add Contains Execute GetName IsEnabled Remove RemoveAll SetEnabled SetName"},
    {"TextEntity", "", "VisObject3D_cl", "SetText"},
    {"EstateMapInfo", "", "VisTypedEngineObject_cl",
     "CheckEstateHasKeep GetDefaultPlayerForEstate GetEstateTriangles GetKeepPosition GetNumEstates"},
    {"HighlightComponent", "", "IVObjectComponent", "SetActive SetColor SetExponent"},
    {"FlagComponent", "", "IVObjectComponent",
     "GetPosition IsLowered IsRaised Pause SetAsLowered SetAsRaised SetPoints SetPosition SetTransitionTime "
     "StartLowering "
     "StartRaising"},
    {"HeightLayer", "Layer", "", "StampEntityHeight"},
};

TEST_F(RegistrationTest, EveryLibraryIsAGlobalTableWithItsEntries)
{
    // A map keeps one row for each name, so a library listed twice would not add to the size. The
    // count has to rise with each new library.
    ASSERT_EQ(16u, LIBRARY_KEYS.size());
    // The whole text is compared, so an entry too many fails just like a missing one; the
    // enumeration tables inside a library count as entries too.
    for (const auto& [name, keys] : LIBRARY_KEYS)
        EXPECT_EQ(keys, Keys(name)) << name;
    EXPECT_EQ(0, lua_gettop(L)); // the registration leaves the stack as it found it
}

// The globals are looked up with rawget, so a metatable on _G can neither answer for a missing
// name nor raise an error. The flag values tested are single bits, such as 128 = 2^7 and 32768 =
// 2^15, which a float holds exactly. 0.2 has no exact form: the nearest float prints as
// 0.200000003 with nine decimals, while Lua's own 0.2 is a double, so the two are not equal.
TEST_F(RegistrationTest, EnumerationTablesLandWhereTheyBelongWithFloatValues)
{
    // Inside their libraries, not global.
    EXPECT_EQ("", Run(R"(
        for _, name in ipairs({"GameSpeeds", "WeatherTypes", "ScanTestTypes", "SearchDimensions",
                               "SearchReturnTypes", "MapTypes", "Players", "BuilderFailureTypes",
                               "LayerUpdateType"}) do
            eq(type(GameLib[name]), "table", name)
            eq(rawget(_G, name), nil, name .. " global")
        end
        eq(GuiLib.BuilderModes.DELETING, 2, "DELETING")
        eq(rawget(_G, "BuilderModes"), nil, "BuilderModes global")
        eq(SettingsLib.TerrainShader.DIFFUSE_NORMALS_TINT, 3, "TerrainShader")
        eq(SettingsLib.ShadowSetting.ULTRA, 3, "ShadowSetting")
        eq(RenderLib.LobbySortMethod.GAME_TYPE, 3, "LobbySortMethod")
        -- Globals.
        eq(Logic.MOAT, 128, "MOAT")
        eq(Logic.GROUND_FIRE, 1024, "GROUND_FIRE")
        eq(Context.IMPASSABLE, 32768, "IMPASSABLE")
        eq(Context.WATER, 8, "WATER")
        eq(WallType.CURVED, 1, "CURVED")
        -- Values are single precision: SLOW is the float nearest 0.2, not 0.2.
        eq(GameLib.GameSpeeds.SLOW == 0.2, false, "SLOW is not the double 0.2")
        eq(string.format("%.9f", GameLib.GameSpeeds.SLOW), "0.200000003", "SLOW")
        eq(GameLib.Players.PLAYER2, GameLib.Players.DEFENDER, "two names for 2")
        eq(GameLib.Players.HOSTILE, -1, "HOSTILE")
    )"));
    // Only the names are compared here, not the values. Two names for one value both appear, as
    // PLAYER2 and DEFENDER do.
    const std::vector<std::pair<std::string, std::string>> contents = {
        {"GameLib.GameSpeeds", "FAST NORMAL PAUSED SLOW"},
        {"GameLib.WeatherTypes", "CLEAR RAINY STORMY SUNNY"},
        {"GameLib.Players", "ATTACKER DEFENDER EXTRA_ATTACKER EXTRA_DEFENDER HOSTILE NEUTRAL PLAYER1 PLAYER2 "
                            "PLAYER3 PLAYER4 PLAYER5 PLAYER6 PLAYER7 PLAYER8"},
        {"GameLib.BuilderFailureTypes",
         "ENEMY_NEARBY ENTITY_OVERLAP ESTATE NONE TERRAIN UNAFFORDABLE WALL_ANGLE"},
        {"GameLib.LayerUpdateType", "ADD CLEAR_IF_VALUE FLAG SET SET_IF_CLEAR SUBTRACT UNFLAG"},
        {"Logic",
         "BUILDING FOREST_CANOPY FOREST_CONIFEROUS FOREST_CUT_DOWN FOREST_DECIDUOUS GROUND_FIRE IRON MOAT "
         "PITCH RIVER STONE"},
        {"Context", "CLEAR FOREST IMPASSABLE OBSTACLE RESOURCE TUNNEL WATER"},
        {"WallType", "CURVED CUTOFF STRAIGHT"},
        {"RenderLib.LobbySortMethod", "GAME_NAME GAME_TYPE MAP_NAME NUM_PLAYERS"},
    };
    for (const auto& [table, keys] : contents)
        EXPECT_EQ(keys, Keys(table)) << table;
}

TEST_F(RegistrationTest, ValueTypesHaveTheirMetatableAndConstructor)
{
    // The entries, and __metatable, which hides the metatable from scripts.
    const std::pair<const char*, int> types[] = {{"Location", 22},
                                                 {"LineIterator", 10},
                                                 {"SquareSpread", 9},
                                                 {"SquareSpreadEx", 9},
                                                 {"DiamondSpread", 10}};
    for (const auto& [name, entries] : types)
    {
        // Native code finds the metatable in Lua's registry by its type name, even though
        // getmetatable in a script does not show it.
        luaL_getmetatable(L, name);
        // Stops the test here, because walking a value that is no table with lua_next is not
        // allowed.
        ASSERT_TRUE(lua_istable(L, -1)) << name;
        int count = 0;
        // A nil key makes lua_next start with the first entry.
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            ++count;
            // Removes the value but keeps the key, which lua_next needs to find the following
            // entry.
            lua_pop(L, 1);
        }
        // The last lua_next has already taken the key off the stack, so only the metatable is left
        // to remove.
        lua_pop(L, 1);
        EXPECT_EQ(entries, count) << name;
        lua_getglobal(L, name);
        // The constructor has the name of the type and must be the native function itself, not a
        // table that can be called.
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
}

TEST_F(RegistrationTest, ClassTablesAreGlobalsWithTheirEntriesAndParents)
{
    // Guards against a row being lost or added unnoticed; the loop below would pass just as well
    // with fewer rows.
    ASSERT_EQ(33u, std::size(CLASS_ROWS));
    for (const ClassRow& row : CLASS_ROWS)
    {
        EXPECT_EQ(row.m_szKeys, Keys(row.m_szName)) << row.m_szName;
        lua_getglobal(L, row.m_szName);
        // The stack calls that follow need a table with a metatable, so these two checks end the
        // test instead of letting it go on.
        ASSERT_TRUE(lua_istable(L, -1)) << row.m_szName;
        ASSERT_TRUE(lua_getmetatable(L, -1)) << row.m_szName;
        // The parent is whatever the class table's metatable names as __index; Lua looks there for
        // a method the class lacks.
        lua_getfield(L, -1, "__index");
        if (*row.m_szParent)
            lua_getglobal(L, row.m_szParent);
        else
            LUA_PushClassTable(L, row.m_szEngineParent);
        // Needed beside the next check: if neither the link nor the parent existed, two nils would
        // compare as equal.
        EXPECT_TRUE(lua_istable(L, -1)) << row.m_szName;
        // Compares identity, not content: the link has to lead to the parent's own table, so a
        // copy with the same entries would fail.
        EXPECT_TRUE(lua_rawequal(L, -1, -2)) << row.m_szName << " parent";
        // Drops the class table, its metatable, the link and the parent in one go, so the next row
        // starts with an empty stack.
        lua_settop(L, 0);
    }
    // The engine's descriptions have no globals; the framework's entity sits on the engine's 3-D object.
    EXPECT_EQ("", Run(R"(
        eq(rawget(_G, "VisTypedEngineObject_cl"), nil, "engine class global")
        eq(rawget(_G, "HeavyEntity"), nil, "framework class global")
    )"));
    // The same link check as in the loop, one level further up, where neither class has a global
    // to look up.
    LUA_PushClassTable(L, "HeavyEntity");
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_getfield(L, -1, "__index");
    LUA_PushClassTable(L, "VisObject3D_cl");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    // The exported descriptions carry their methods once registered.
    EXPECT_NE(nullptr, Player_info.m_pMethods);
    EXPECT_STREQ("Player", Player_info.m_szClassName);
    // The link between the native descriptions has to agree with the one between the Lua tables,
    // where Actor also has GameEntity as its parent.
    EXPECT_EQ(&GameEntity_info, Actor_info.m_pParent);
}

// A number goes from double to float to int and returns as a float. Cutting turns -3.7 into -3,
// where rounding down would give -4. The upper limit 2^31 - 1 has no float and returns as 2^31,
// while the lower limit -2^31 is a float and returns unchanged. The number passed to expect_error
// is one above the argument's place for these library functions: a bad first argument is expected
// as 2, a bad fourth one as 5.
TEST_F(RegistrationTest, IntegerArgumentsPassThroughFloatAndAreCutTowardZero)
{
    // GetRandRange(n, n) gives back its bound as read, without a draw.
    EXPECT_EQ("", Run(R"(
        local cases = {
            {3.7, 3}, {-3.7, -3}, {0.5, 0}, {-0.5, 0},
            {16777217, 16777216},            -- rounded to float on the way in
            {2147483520, 2147483520},        -- the largest float below 2^31: kept
            {2147483648, 2147483648},        -- 2^31: saturates at 2^31 - 1, which reads back as 2^31
            {1e300, 2147483648},             -- beyond float: saturates
            {-2147483648, -2147483648},      -- -2^31: kept
            {-1e300, -2147483648},
        }
        for i, c in ipairs(cases) do
            eq(RandomLib.GetRandRange(c[1], c[1]), c[2], "case " .. i)
        end
    )"));
    // The kind is the Lua type: no coercion, and no integer in NaN or infinity.
    EXPECT_EQ("", Run(R"(
        for i, bad in ipairs({"3", true, {}, 0/0, math.huge, -math.huge}) do
            expect_error(2, "Expected int", RandomLib.GetRandRange, bad, 1)
            expect_error(3, "Expected int", RandomLib.GetRandRange, 1, bad)
        end
        expect_error(2, "Expected int", RandomLib.GetRandRange)
        expect_error(3, "Expected int", RandomLib.GetRandRange, 1)
        expect_error(2, "Expected float", RandomLib.GetRandFloatRange, "1.5", 2)
        expect_error(3, "Expected float", RandomLib.GetRandFloatRange, 1.5, nil)
        eq(RandomLib.GetRandFloatRange(0.1, 0.1), 0.10000000149011612, "float through float")
        eq(RandomLib.GetRandFloatRange(1e300, 1e300), 3.4028234663852886e38, "float saturates")
        -- A string where a vector is required.
        expect_error(2, "Expected VisVector_cl", RandomLib.GetRandomPointOnArc, "v", 1, 2, 3)
        expect_error(5, "Expected float", RandomLib.GetRandomPointOnArc, Vector3(), 1, 2, "3")
    )"));
}

TEST_F(RegistrationTest, ReadersTakeOnlyTheirOwnKind)
{
    // One global for each kind, looked up by name in the checks below. The table c has no alpha
    // channel, and c2 differs from it only in its blue value.
    EXPECT_EQ("", Run("n = 2.5 s = '2' b = true v = Vector3(1, 2, 3) bb = BoundingBox(Vector3(), v) "
                      "c = {r = 1, g = 2, b = 3} c2 = {r = 1, g = 2, b = 256} t = {}"));
    // Puts one global alone on the stack and returns its index, so it can stand as an argument: it
    // has run by the time the reader is entered, and the reader finds the value in slot 1.
    auto at = [this](const char* szName)
    {
        lua_settop(L, 0);
        lua_getglobal(L, szName);
        return 1;
    };
    // The start values differ from what the chunk holds, so a reader that refuses a value but
    // still writes its output is noticed afterwards.
    int i = -1;
    float f = -1.0f;
    bool b = false;
    const char* s = nullptr;
    VisVector_cl v;
    VisBoundingBox_cl bb;
    VColorRef color;
    VisTypedEngineObject_cl* pObject = nullptr;
    // Each reader refuses every other kind and leaves its output alone.
    for (const char* name : {"s", "b", "v", "t"})
    {
        // The string "2" is refused too, although Lua itself would convert it to a number.
        EXPECT_FALSE(LUA_GetValue(L, at(name), i)) << name;
        EXPECT_FALSE(LUA_GetValue(L, at(name), f)) << name;
        EXPECT_FALSE(LUA_GetValue(L, at(name), pObject)) << name;
    }
    // Checked after the whole loop, so a write by any of the refused reads would show.
    EXPECT_EQ(-1, i);
    EXPECT_EQ(-1.0f, f);
    for (const char* name : {"n", "s", "v"})
        EXPECT_FALSE(LUA_GetValue(L, at(name), b)) << name;
    // The number matters here: Lua's own lua_tostring would accept it and turn the value on the
    // stack into a string.
    for (const char* name : {"n", "b", "t"})
        EXPECT_FALSE(LUA_GetValue(L, at(name), s)) << name;
    // A plain table is no vector and a vector is no box: a reader of a compound type is just as
    // strict.
    EXPECT_FALSE(LUA_GetValue(L, at("t"), v));
    EXPECT_FALSE(LUA_GetValue(L, at("v"), bb));
    EXPECT_FALSE(LUA_GetValue(L, at("c2"), color)); // a channel beyond 255
    EXPECT_TRUE(LUA_GetValue(L, at("n"), i));
    // The int reader cuts 2.5 to 2, while the float reader below gets the same global whole.
    EXPECT_EQ(2, i);
    EXPECT_TRUE(LUA_GetValue(L, at("n"), f));
    EXPECT_EQ(2.5f, f);
    EXPECT_TRUE(LUA_GetValue(L, at("b"), b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(LUA_GetValue(L, at("s"), s));
    // The text belongs to Lua. It stays valid while the global s refers to the string, even after
    // the stack has been cleared.
    EXPECT_STREQ("2", s);
    EXPECT_TRUE(LUA_GetValue(L, at("v"), v));
    EXPECT_EQ(VisVector_cl(1, 2, 3), v);
    EXPECT_TRUE(LUA_GetValue(L, at("bb"), bb));
    // The box was built from a zero vector and v, so its upper corner is v.
    EXPECT_EQ(VisVector_cl(1, 2, 3), bb.m_vMax);
    EXPECT_TRUE(LUA_GetValue(L, at("c"), color));
    // The table gave no alpha, so the colour comes out opaque, with 255.
    EXPECT_EQ(VColorRef(1, 2, 3, 255), color);
    lua_settop(L, 0);
}

// A colon call passes the object as the first argument, so p:GetID() and p.GetID(p) are the same
// call, and p.GetID() arrives without an object. Each method checks the class itself, because a
// script can take a method from the table Player and pass it anything, as it does here with a
// team.
TEST_F(RegistrationTest, OneProxyPerObjectWithTheMethodsOfItsClass)
{
    VSmartPtr<Player> player = new Player(3);
    VSmartPtr<Team> team = new Team(1, "Blue");
    SetGlobal("p", player);
    SetGlobal("team", team);
    // Pushing the same player again must give the same userdata. Lua finds userdata keys by
    // identity, so with a second proxy seen[again] would be nil.
    SetGlobal("again", player);
    EXPECT_EQ("", Run(R"(
        eq(rawequal(p, again), true, "same object, same value")
        local seen = {}
        seen[p] = 1
        eq(seen[again], 1, "usable as a key")
        eq(p:GetID(), 3, "colon call")
        eq(p.GetID(p), 3, "dot call with the object")
        eq(getmetatable(p), "Player", "protected metatable")
        -- The dot call without the object: argument 1 is no Player.
        expect_error(1, "Expected native object of type Player*", p.GetID)
        -- An object of another class.
        expect_error(1, "Expected native object of type Player*", Player.GetID, team)
        -- A missing object is argument 1 wherever it stands.
        expect_error(1, "Expected native object of type Team*", Player.JoinTeam, p)
        expect_error(1, "Expected native object of type Team*", Player.JoinTeam, p, 5)
        expect_error(1, "Expected native object of type Player*", Player.IsAlly, p, team)
    )"));
    // A proxy whose object has died is a clean error, never a dangling pointer.
    player = nullptr;
    // The smart pointer held the only counted reference, since a proxy pushed without a hold does
    // not keep its object. The methods are taken from the global Player, so finding them does not
    // depend on the dead proxy.
    EXPECT_EQ("", Run(R"(
        expect_error(1, "Expected native object of type Player*", Player.GetID, p)
        expect_error(1, "Expected native object of type Player*", Player.GetName, p)
        eq(tostring(p), "[dead native object]", "dead proxy")
    )"));
}

TEST_F(RegistrationTest, ProxiesCheckTheClassThroughTheTypeRecords)
{
    // A component class that has no class table of its own, which the test needs for the check of
    // the nearest parent.
    VSmartPtr<Nimbral::PropertyListComponent> list = new Nimbral::PropertyListComponent();
    LUA_PushObjectProxy(L, list);
    // A derived class passes, another fails.
    EXPECT_EQ(list.GetPtr(), LUA_GetNativeObject<IVObjectComponent>(L, -1));
    // The same proxy passes for every class above its own, up to the engine's base class.
    EXPECT_EQ(list.GetPtr(), LUA_GetNativeObject<VisTypedEngineObject_cl>(L, -1));
    // A class outside the chain gives null instead of an error; raising one is left to the caller.
    EXPECT_EQ(nullptr, LUA_GetNativeObject<Player>(L, -1));
    // Takes the proxy off the stack and keeps it reachable under a name for the chunk.
    lua_setglobal(L, "list");
    // A class without a table of its own answers with its nearest parent's.
    EXPECT_EQ("", Run("eq(getmetatable(list), 'IVObjectComponent', 'nearest class')"));
    // Not a proxy: other userdata, light userdata, missing arguments.
    lua_pushlightuserdata(L, list.GetPtr());
    // The address is that of a living object, yet a bare pointer carries no proxy and is refused.
    EXPECT_EQ(nullptr, LUA_GetNativeObject(L, -1));
    // Only one value is on the stack, so slot 5 stands for an argument the script did not pass.
    EXPECT_EQ(nullptr, LUA_GetNativeObject(L, 5));
    LUA_CreateVector3(L, VisVector_cl());
    // A vector is full userdata like a proxy, so the kind of Lua value alone can't decide; this
    // must be told apart by what the userdata is.
    EXPECT_EQ(nullptr, LUA_GetNativeObject(L, -1));
    lua_settop(L, 0);
}

TEST_F(RegistrationTest, OptionalArgumentsKeepTheirDefaultsSilently)
{
    // Unlike a required argument, an optional one of the wrong kind raises no error: "3" is no int
    // and 1 is no flag, so 7 and true stay. A value of the right kind is read by the usual rule,
    // so 3.9 becomes 3. Because NaN counts as no int, it leaves the default as well.
    lua_register(L, "Optional", &Optional);
    EXPECT_EQ("", Run(R"(
        local function all(...) return table.concat({tostring(select(1, ...)), tostring(select(2, ...)),
                                                     tostring(select(3, ...))}, " ") end
        eq(all(Optional()), "7 0.5 true", "absent")
        eq(all(Optional(nil, nil, nil)), "7 0.5 true", "nil")
        eq(all(Optional("3", "0.25", 1)), "7 0.5 true", "other kinds")
        eq(all(Optional(3.9, 0.25, false)), "3 0.25 false", "given")
        eq(all(Optional(0/0)), "7 0.5 true", "NaN is no int")
    )"));
}

TEST_F(RegistrationTest, ListsGoOutAsTablesWithHolesOrAsSeveralResults)
{
    lua_register(L, "Table", &Table);
    lua_register(L, "Results", &Results);
    // Held here for the whole test, because the proxies alone would not keep the players alive.
    VSmartPtr<Player> a = new Player(1);
    VSmartPtr<Player> b = new Player(2);
    SetGlobal("a", a);
    SetGlobal("b", b);
    // Has to exist before the chunk runs, or the warnings would not be caught.
    VisLogCapture log;
    EXPECT_EQ("", Run(R"(
        eq(Table(), nil, "an empty list is nil")
        local t = Table(a, 0, b, 0)
        eq(rawequal(t[1], a), true, "first")
        eq(t[2], nil, "a hole")
        eq(rawequal(t[3], b), true, "third")
        eq(select("#", Results(a, b)), 2, "two results")
        eq(rawequal(select(2, Results(a, b)), b), true, "in order")
        eq(select("#", Results()), 0, "none")
    )"));
    const std::string hole = "Warning: Lua: Test_Table: Adding a 'nil' entry to the table.";
    // Table(a, 0, b, 0) has nulls in second and fourth place, and each gives one line. The last
    // one warns too, although a nil at the end of a table leaves no trace in it. The empty list
    // and the calls of Results add nothing.
    EXPECT_EQ(std::vector<std::string>(2, hole), log.GetTexts(VLogLevel_e::SystemMessage));
    // A list longer than the stack can take gives nothing rather than overflowing it.
    std::vector<VisTypedEngineObject_cl*> many(200000, a.GetPtr());
    // Every element is the same living player, so only the length can be the reason for the
    // refusal.
    EXPECT_EQ(0, Script::PushObjectResults(L, many));
    // Nothing may be left behind either: the list is given up as a whole, not after a part of it
    // has been pushed.
    EXPECT_EQ(0, lua_gettop(L));
}

// A script hold keeps an object out of its count; it ends with the proxy, and the object goes
// at the next frame step, in the order the holds ended.
TEST_F(RegistrationTest, ScriptHoldsEndWithTheProxyAndDeleteAtTheNextFrameStep)
{
    // Plain pointers on purpose: a smart pointer would count a reference, and the hold is meant to
    // be the only thing that keeps these two alive.
    VisTypedEngineObject_cl* pFirst = new VisTypedEngineObject_cl();
    VisTypedEngineObject_cl* pSecond = new VisTypedEngineObject_cl();
    // Weak pointers show whether the objects still exist without keeping them alive, so they can
    // be asked after the deletion, when the plain pointers no longer may be used.
    VWeakPtr<VisTypedEngineObject_cl> first = pFirst;
    VWeakPtr<VisTypedEngineObject_cl> second = pSecond;
    // The third argument asks for the hold; the tests above leave it out, and their proxies let
    // the object die.
    LUA_PushObjectProxy(L, pFirst, true);
    lua_setglobal(L, "a");
    LUA_PushObjectProxy(L, pSecond, true);
    lua_setglobal(L, "b");
    EXPECT_EQ(0, pFirst->GetRefCount()); // the hold is outside the count
    {
        // Counted and let go elsewhere: the hold keeps it.
        VSmartPtr<VisTypedEngineObject_cl> borrowed = pFirst;
    }
    // The count went from zero to one and back to zero in the block above, which would delete an
    // object that has no hold.
    ASSERT_TRUE(first.IsValid());
    // The script destroys the second: the hold ends, the proxy stays and reads as no object later.
    LUA_ReleaseScriptHold(pSecond);
    // The global was the only reference to the first proxy, so the collection that follows takes
    // the proxy and ends its hold.
    EXPECT_EQ("", Run("a = nil"));
    FullCollect();
    EXPECT_TRUE(first.IsValid()) << "never deleted inside the collector";
    // The second object has had no hold since the direct release, yet it too waits for the frame
    // step.
    EXPECT_TRUE(second.IsValid());
    // The point where both objects are deleted. Until it runs, a released object can still be
    // reached through its pointer.
    LUA_ProcessReleasedHolds();
    EXPECT_FALSE(first.IsValid());
    EXPECT_FALSE(second.IsValid());
    // The proxy outlives its object because b still refers to it, and it reads as dead instead of
    // leading to freed memory.
    EXPECT_EQ("", Run("eq(tostring(b), '[dead native object]', 'b')"));

    // An object still referenced when its hold ends lives on.
    VSmartPtr<VisTypedEngineObject_cl> kept = new VisTypedEngineObject_cl();
    LUA_PushObjectProxy(L, kept, true);
    // With the stack slot gone nothing in Lua refers to the proxy, so the next collection takes
    // it.
    lua_pop(L, 1);
    FullCollect();
    LUA_ProcessReleasedHolds();
    // The frame step must neither delete the object nor lower its count: the one reference left is
    // that of the smart pointer.
    EXPECT_EQ(1, kept->GetRefCount());
    // The mark is cleared along with the hold, so from here on the count alone decides how long
    // the object lives.
    EXPECT_FALSE(kept->HasScriptHold());
}

} // namespace
