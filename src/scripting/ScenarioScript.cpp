// The scenario as the scripts see it: GameLib's map and mission functions (the running scenario,
// the current map's type, another map's details, the mounted map's briefing and objective
// texts, the current tick), the Scenario class table over the objective lists, and the
// EstateMapInfo class table over a map's estate record.
//
// The Scenario getters always answer, even for a bad argument (the HUD polls them every frame
// and must not stop on a scenario that has gone): counts 0, ids -1, flags false, progress a
// single 0, texts "INVALID OBJECTIVE DESCRIPTION!". So they read their arguments without the
// raising checks.

#include "nimbral/GameManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/SimulationManager.h"
#include "scenario/EstateMapInfo.h"
#include "scenario/MapSettings.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioManager.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <string>
#include <vector>

namespace TorvaneBase
{
namespace
{
constexpr const char* INVALID_DESCRIPTION = "INVALID OBJECTIVE DESCRIPTION!";
constexpr const char* MAP_INFO_MESSAGE = "Expected native object of type EstateMapInfo*";
// Outline coordinates are map units (0..1); the map-selection screen draws on 256.
constexpr float TRIANGLE_SCALE = 256.0f;

// ---------------------------------------------------------------------------------------------
// GameLib

int GameLibGetScenario(lua_State* L)
{
    Script::PushObject(L, ScenarioManager::sm_singleton.GetCurrentScenario());
    return 1;
}

int GameLibGetCurrentMapType(lua_State* L)
{
    Script::PushInt(L, ScenarioManager::sm_singleton.GetMapDetails().m_iMapType);
    return 1;
}

int GameLibGetCurrentFrame(lua_State* L)
{
    Script::PushInt(L, Nimbral::SimulationManager::Instance().GetCurrentTick());
    return 1;
}

// GetMapDetails(map name): the map type; the mission type of a mission map or the game type of
// a multiplayer map; max players; balanced. -1 alone when the map does not mount or has no
// settings. The name comes from lobby data: a plain map file name in the "Maps" folder.
int GameLibGetMapDetails(lua_State* L)
{
    const char* szMap = Script::CheckString(L, 1);
    std::string sName = szMap;
    const std::string sExtension = Nimbral::MapArchive::EXTENSION;
    if (sName.size() < sExtension.size() ||
        sName.compare(sName.size() - sExtension.size(), sExtension.size(), sExtension) != 0)
        sName += sExtension;
    const std::string sPath = MapSettings_s::ResolveMapPath(sName);
    Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    // The map mounted before (the loaded world's) is mounted again afterwards.
    const std::string sMounted = game.GetMountedPath();
    auto restore = [&game, &sMounted]()
    {
        game.UnmountMap();
        if (!sMounted.empty())
            game.MountMap(sMounted.c_str());
    };
    if (sPath.empty() || !game.MountMap(sPath.c_str()))
    {
        restore();
        Vision::Error.Warning("GameLib.GetMapType : Failed to mount map '%s'", szMap);
        Script::PushInt(L, -1);
        return 1;
    }
    MapDetails_s details;
    const std::vector<uint8_t>* pSettings = game.GetMountedFile("map_settings.dat");
    bool bHasSettings = pSettings != nullptr;
    if (pSettings)
    {
        VArchive ar(pSettings->data(), pSettings->size());
        details.Serialize(ar);
        // A damaged file answers as a missing one, not with the defaults it failed to replace.
        if (ar.IsFailed())
        {
            Vision::Error.Warning(
                "GameLib.GetMapType : Refused 'map_settings.dat' of map '%s': it ends before its "
                "record does",
                szMap);
            bHasSettings = false;
        }
    }
    restore();
    if (!bHasSettings)
    {
        Script::PushInt(L, -1);
        return 1;
    }
    int iResults = 1;
    Script::PushInt(L, details.m_iMapType);
    if (details.m_iMapType == 0)
        Script::PushInt(L, details.m_iMissionType), ++iResults;
    else if (details.m_iMapType == 1)
        Script::PushInt(L, details.m_iGameType), ++iResults;
    Script::PushInt(L, details.m_iMaxPlayers);
    lua_pushboolean(L, details.m_bBalanced);
    return iResults + 2;
}

int GameLibReadMissionDescriptionFile(lua_State* L)
{
    std::string sText;
    MapSettings_s::ReadMissionBriefing(sText);
    lua_pushlstring(L, sText.data(), sText.size());
    return 1;
}

// A table {WIN = {...}, LOSE = {...}, NEUTRAL = {...}} of the objective texts, a key only for a
// list that has texts; no values when all three are empty.
int GameLibReadObjectivesInfoFile(lua_State* L)
{
    MapSettings_s::ObjectiveLists lists;
    MapSettings_s::ReadObjectivesInfoFile(lists);
    if (lists[0].empty() && lists[1].empty() && lists[2].empty())
        return 0;
    static constexpr const char* KEYS[] = {"WIN", "LOSE", "NEUTRAL"};
    lua_createtable(L, 0, 3);
    for (size_t i = 0; i < lists.size(); ++i)
    {
        if (lists[i].empty())
            continue;
        lua_createtable(L, static_cast<int>(lists[i].size()), 0);
        for (size_t j = 0; j < lists[i].size(); ++j)
        {
            lua_pushlstring(L, lists[i][j].data(), lists[i][j].size());
            lua_rawseti(L, -2, static_cast<int>(j + 1));
        }
        lua_setfield(L, -2, KEYS[i]);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Scenario

Scenario* ScenarioOf(lua_State* L)
{
    return LUA_GetNativeObject<Scenario>(L, 1);
}

// The objective id argument; false when it is no number.
bool ReadID(lua_State* L, int32_t& iID)
{
    int iValue = 0;
    if (!LUA_GetValue(L, 2, iValue))
        return false;
    iID = iValue;
    return true;
}

const ScenarioEvent* ObjectiveOf(lua_State* L)
{
    Scenario* pScenario = ScenarioOf(L);
    int32_t iID = -1;
    return pScenario && ReadID(L, iID) ? pScenario->GetObjective(iID) : nullptr;
}

using ObjectiveList = const std::vector<VSmartPtr<ScenarioEvent>>& (Scenario::*)() const;

template <ObjectiveList List> int ListCount(lua_State* L)
{
    const Scenario* pScenario = ScenarioOf(L);
    Script::PushInt(L, pScenario ? static_cast<int64_t>((pScenario->*List)().size()) : 0);
    return 1;
}

template <ObjectiveList List> int ListIDFromIndex(lua_State* L)
{
    const Scenario* pScenario = ScenarioOf(L);
    int iIndex = -1;
    int32_t iID = -1;
    if (pScenario && LUA_GetValue(L, 2, iIndex) && iIndex >= 0)
    {
        const std::vector<VSmartPtr<ScenarioEvent>>& list = (pScenario->*List)();
        if (static_cast<size_t>(iIndex) < list.size())
            iID = list[static_cast<size_t>(iIndex)]->m_iObjectiveID;
    }
    Script::PushInt(L, iID);
    return 1;
}

int ScenarioGetObjectiveProgress(lua_State* L)
{
    Scenario* pScenario = ScenarioOf(L);
    int32_t iID = -1;
    if (!pScenario || !ReadID(L, iID))
    {
        Script::PushFloat(L, 0.0f);
        return 1;
    }
    const bool bRecompute = Script::OptBool(L, 3, false);
    float fCurrent = 0.0f, fTarget = 0.0f;
    Script::PushFloat(L, pScenario->GetObjectiveProgress(iID, bRecompute, &fCurrent, &fTarget));
    Script::PushFloat(L, fCurrent);
    Script::PushFloat(L, fTarget);
    return 3;
}

template <std::string ScenarioEvent::*Text> int ObjectiveText(lua_State* L)
{
    Scenario* pScenario = ScenarioOf(L);
    int32_t iID = -1;
    if (!pScenario || !ReadID(L, iID))
    {
        Script::PushString(L, INVALID_DESCRIPTION);
        return 1;
    }
    if (const ScenarioEvent* pEvent = pScenario->GetObjective(iID))
        lua_pushlstring(L, (pEvent->*Text).data(), (pEvent->*Text).size());
    else
        lua_pushnil(L);
    return 1;
}

int ScenarioSetObjectiveActive(lua_State* L)
{
    Scenario* pScenario = Script::CheckObject<Scenario>(L, 1, "Expected native object of type Scenario*");
    const int iID = Script::CheckInt(L, 2);
    const bool bActive = Script::CheckBool(L, 3);
    pScenario->SetObjectiveActive(iID, bActive);
    return 0;
}

template <bool ScenarioEvent::*Flag> int ObjectiveFlag(lua_State* L)
{
    const ScenarioEvent* pEvent = ObjectiveOf(L);
    lua_pushboolean(L, pEvent && pEvent->*Flag);
    return 1;
}

template <int32_t Kind> int ObjectiveIsKind(lua_State* L)
{
    const ScenarioEvent* pEvent = ObjectiveOf(L);
    lua_pushboolean(L, pEvent && pEvent->m_iKind == Kind);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// EstateMapInfo

EstateMapInfo* MapInfoOf(lua_State* L)
{
    return Script::CheckObject<EstateMapInfo>(L, 1, MAP_INFO_MESSAGE);
}

// The entry at the estate argument's place; none outside the list.
const EstateMapEntry_s* EntryOf(const EstateMapInfo* pInfo, int iIndex)
{
    const std::vector<EstateMapEntry_s>& entries = pInfo->GetEntries();
    return iIndex >= 0 && static_cast<size_t>(iIndex) < entries.size() ? &entries[static_cast<size_t>(iIndex)]
                                                                       : nullptr;
}

// A bad record is refused as its siblings refuse it; a bad index (not a number, or a place outside
// the list) answers nil without a report.
int MapInfoGetEstateTriangles(lua_State* L)
{
    const EstateMapInfo* pInfo = MapInfoOf(L);
    int iIndex = -1;
    const EstateMapEntry_s* pEntry = LUA_GetValue(L, 2, iIndex) ? EntryOf(pInfo, iIndex) : nullptr;
    if (!pEntry)
    {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    int iKey = 0;
    for (const std::vector<EstatePoint_s>& triangle : pEntry->m_Triangles.GetTriangles())
    {
        if (triangle.size() < 3)
            continue;
        for (size_t i = 0; i < 3; ++i)
        {
            Script::PushFloat(L, triangle[i].x * TRIANGLE_SCALE);
            lua_rawseti(L, -2, ++iKey);
            Script::PushFloat(L, triangle[i].y * TRIANGLE_SCALE);
            lua_rawseti(L, -2, ++iKey);
        }
    }
    return 1;
}

int MapInfoGetNumEstates(lua_State* L)
{
    Script::PushInt(L, static_cast<int64_t>(MapInfoOf(L)->GetEntries().size()));
    return 1;
}

// The per-estate getters: nil for a place outside the list (the keep check: false).
int MapInfoGetKeepPosition(lua_State* L)
{
    const EstateMapInfo* pInfo = MapInfoOf(L);
    const EstateMapEntry_s* pEntry = EntryOf(pInfo, Script::CheckInt(L, 2));
    if (pEntry)
        LUA_CreateVector3(L, pEntry->m_vKeepPosition);
    else
        lua_pushnil(L);
    return 1;
}

int MapInfoCheckEstateHasKeep(lua_State* L)
{
    const EstateMapInfo* pInfo = MapInfoOf(L);
    const EstateMapEntry_s* pEntry = EntryOf(pInfo, Script::CheckInt(L, 2));
    lua_pushboolean(L, pEntry && pEntry->m_bHasKeep);
    return 1;
}

int MapInfoGetDefaultPlayerForEstate(lua_State* L)
{
    const EstateMapInfo* pInfo = MapInfoOf(L);
    const EstateMapEntry_s* pEntry = EntryOf(pInfo, Script::CheckInt(L, 2));
    if (pEntry)
        Script::PushInt(L, pEntry->m_iDefaultOwner);
    else
        lua_pushnil(L);
    return 1;
}
} // namespace

extern const luaL_Reg GameLib_ScenarioEntries[] = {
    {"GetScenario", &GameLibGetScenario},
    {"GetCurrentMapType", &GameLibGetCurrentMapType},
    {"GetCurrentFrame", &GameLibGetCurrentFrame},
    {"GetMapDetails", &GameLibGetMapDetails},
    {"ReadMissionDescriptionFile", &GameLibReadMissionDescriptionFile},
    {"ReadObjectivesInfoFile", &GameLibReadObjectivesInfoFile},
    {nullptr, nullptr},
};

extern const luaL_Reg Scenario_Entries[] = {
    {"GetObjectiveCount", &ListCount<&Scenario::GetObjectives>},
    {"GetObjectiveIDFromIndex", &ListIDFromIndex<&Scenario::GetObjectives>},
    {"GetWinObjectiveCount", &ListCount<&Scenario::GetWinObjectives>},
    {"GetWinObjectiveIDFromIndex", &ListIDFromIndex<&Scenario::GetWinObjectives>},
    {"GetLoseObjectiveCount", &ListCount<&Scenario::GetLoseObjectives>},
    {"GetLoseObjectiveIDFromIndex", &ListIDFromIndex<&Scenario::GetLoseObjectives>},
    {"GetShownObjectiveCount", &ListCount<&Scenario::GetShownObjectives>},
    {"GetShownObjectiveIDFromIndex", &ListIDFromIndex<&Scenario::GetShownObjectives>},
    {"GetObjectiveProgress", &ScenarioGetObjectiveProgress},
    {"GetObjectiveDescription", &ObjectiveText<&ScenarioEvent::m_sDescription>},
    {"GetObjectiveImageID", &ObjectiveText<&ScenarioEvent::m_sImage>},
    {"SetObjectiveActive", &ScenarioSetObjectiveActive},
    {"IsObjectiveActive", &ObjectiveFlag<&ScenarioEvent::m_bActive>},
    {"IsObjectiveCurrentlyVisibleInHUD", &ObjectiveFlag<&ScenarioEvent::m_bVisible>},
    {"IsObjectiveShownWithRatioComponents", &ObjectiveFlag<&ScenarioEvent::m_bRatioDisplay>},
    {"IsObjectiveShownAsCountdown", &ObjectiveFlag<&ScenarioEvent::m_bCountdownDisplay>},
    {"IsObjectiveWinCondition", &ObjectiveIsKind<ScenarioEvent::KIND_WIN>},
    {"IsObjectiveLoseCondition", &ObjectiveIsKind<ScenarioEvent::KIND_LOSE>},
    {nullptr, nullptr},
};

extern const luaL_Reg EstateMapInfo_Entries[] = {
    {"GetEstateTriangles", &MapInfoGetEstateTriangles},
    {"GetNumEstates", &MapInfoGetNumEstates},
    {"GetKeepPosition", &MapInfoGetKeepPosition},
    {"CheckEstateHasKeep", &MapInfoCheckEstateHasKeep},
    {"GetDefaultPlayerForEstate", &MapInfoGetDefaultPlayerForEstate},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
