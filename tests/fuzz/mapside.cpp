// A map's side files and its scenario chunk, each read by the reader the game reads it with;
// the first byte picks which ("map_settings.dat", "briefing_text.dat", "world.sob",
// "estate_map_info.dat", the "SCNR" chunk), the rest is the file. The bundled castle map is
// loaded as a game of two lords first, so estate IDs can resolve.
// Promised: a refused file leaves what it was read into as it was (the details, the briefing,
// the scenario's events, details, script text and the global functions of the events already
// held) or empty (the objective lists, the estate entries); an accepted estate map info writes
// back to bytes that read again and write the same.

#include "FuzzSupport.h"

#include "nimbral/ScriptTools.h"
#include "scenario/EstateMapInfo.h"
#include "scenario/MapSettings.h"
#include "scenario/ScenarioManager.h"
#include "vision/VArchive.h"
#include "vision/VScriptResourceManager.h"

#include <lua.hpp>

using namespace TorvaneBase;

namespace
{
constexpr const char* TARGET = "mapside";

bool SameDetails(const MapDetails_s& a, const MapDetails_s& b)
{
    return a.m_iMapType == b.m_iMapType && a.m_iMissionType == b.m_iMissionType &&
           a.m_iGameType == b.m_iGameType && a.m_bBalanced == b.m_bBalanced &&
           a.m_bSecondFlag == b.m_bSecondFlag && a.m_iMaxPlayers == b.m_iMaxPlayers;
}

MapDetails_s MarkedDetails()
{
    MapDetails_s details;
    details.m_iMapType = 7;
    details.m_iMissionType = -3;
    details.m_iGameType = 11;
    details.m_bBalanced = true;
    details.m_iMaxPlayers = 5;
    return details;
}

void MapSettingsFile(const std::vector<uint8_t>& file)
{
    MapDetails_s details = MarkedDetails();
    VArchive ar(file.data(), file.size());
    details.Serialize(ar);
    if (ar.IsFailed())
        FUZZ_CHECK(TARGET, SameDetails(details, MarkedDetails()));
}

void BriefingFile(const std::vector<uint8_t>& file)
{
    std::string sText = "the briefing before";
    if (!MapSettings_s::ParseMissionBriefing(file, sText))
    {
        FUZZ_CHECK(TARGET, sText == "the briefing before");
        return;
    }
    FUZZ_CHECK(TARGET, sText.find('\0') == std::string::npos);
    FUZZ_CHECK(TARGET, sText == "the briefing before" || sText.size() + 4 <= file.size());
}

void ObjectivesFile(const std::vector<uint8_t>& file)
{
    MapSettings_s::ObjectiveLists lists;
    lists[0].push_back("an objective before");
    const bool bRead = MapSettings_s::ParseObjectives(file, lists);
    size_t iTexts = 0;
    for (const std::vector<std::string>& list : lists)
    {
        FUZZ_CHECK(TARGET, bRead || list.empty());
        iTexts += list.size();
        for (const std::string& text : list)
            FUZZ_CHECK(TARGET, text.find('\0') == std::string::npos);
    }
    // Every entry takes at least its 4-byte length after the 8-byte head.
    FUZZ_CHECK(TARGET, iTexts == 0 || 8 + 4 * iTexts <= file.size());
}

std::vector<uint8_t> Written(EstateMapInfo& info)
{
    VArchive ar;
    info.Serialize(ar);
    return ar.GetBuffer();
}

void EstateMapInfoFile(const std::vector<uint8_t>& file)
{
    EstateMapInfo info;
    VArchive ar(file.data(), file.size());
    info.Serialize(ar);
    if (!ar.Close())
    {
        FUZZ_CHECK(TARGET, info.GetEntries().empty());
        return;
    }
    const std::vector<uint8_t> once = Written(info);
    EstateMapInfo again;
    VArchive reread(once.data(), once.size());
    again.Serialize(reread);
    FUZZ_CHECK(TARGET, reread.Close() && reread.GetBytesLeft() == 0);
    FUZZ_CHECK(TARGET, again.GetEntries().size() == info.GetEntries().size());
    FuzzSupport::ExpectSameBytes(TARGET, "estate map info written again", once, Written(again));
}

bool HeldProgressDefined()
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    lua_getglobal(L, "HeldProgress");
    const bool bFunction = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return bFunction;
}

void ScenarioChunk(const std::vector<uint8_t>& file)
{
    ScenarioManager& scenarios = ScenarioManager::sm_singleton;
    scenarios.ClearMapData();
    {
        const std::vector<uint8_t> held = FuzzSupport::ScenarioChunkOfOneEvent();
        VArchive ar(held.data(), held.size());
        FUZZ_CHECK(TARGET, scenarios.ReadChunk(ar));
    }
    FUZZ_CHECK(TARGET, Nimbral::ScriptTools::DoGlobalLuaString("function HeldProgress() return 0 end"));
    const std::vector<VSmartPtr<ScenarioEvent>> events = scenarios.GetEvents();
    const std::string sScript = scenarios.GetScriptText();
    const MapDetails_s details = scenarios.GetMapDetails();
    VArchive ar(file.data(), file.size());
    if (!scenarios.ReadChunk(ar))
    {
        FUZZ_CHECK(TARGET, scenarios.GetEvents() == events);
        FUZZ_CHECK(TARGET, scenarios.GetScriptText() == sScript);
        FUZZ_CHECK(TARGET, SameDetails(scenarios.GetMapDetails(), details));
        FUZZ_CHECK(TARGET, HeldProgressDefined());
    }
    else
    {
        FUZZ_CHECK(TARGET, scenarios.GetEvents().size() >= events.size());
        FUZZ_CHECK(TARGET, std::equal(events.begin(), events.end(), scenarios.GetEvents().begin()));
        FUZZ_CHECK(TARGET, scenarios.GetScriptText().find('\0') == std::string::npos);
    }
    ar.Close();
    scenarios.ClearMapData();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::StartBundledMatch(TARGET);
    const uint8_t iSelector = FuzzSupport::TakeSelector(pData, iSize);
    const std::vector<uint8_t> file(pData, pData + iSize);
    switch (iSelector % 5)
    {
    case 0:
        MapSettingsFile(file);
        break;
    case 1:
        BriefingFile(file);
        break;
    case 2:
        ObjectivesFile(file);
        break;
    case 3:
        EstateMapInfoFile(file);
        break;
    default:
        ScenarioChunk(file);
        break;
    }
    return 0;
}
