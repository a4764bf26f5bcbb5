/*
 * Builds scenario chunks, estate records and map archives field by field, then checks from Lua
 * what the script bindings answer for them. Chunk writes the objectives, StartScenario passes them
 * through ScenarioManager and publishes the result as the Lua global scenario, and a Lua check
 * that fails comes back from Run as a non-empty string. The scenario and game managers are shared
 * singletons, so TearDown clears what a test loaded or mounted. The writers must keep the readers'
 * field order and widths, or the values checked from Lua no longer line up.
 */
#include "ScriptTestSupport.h"

#include "TestSupport.h"

#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/SimulationManager.h"
#include "scenario/EstateMapInfo.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
// One objective as a test states it. Chunk writes the members by name in its own order, but the
// brace lists in the tests depend on the order here.
struct Objective
{
    const char* m_szDescription;
    const char* m_szImage;
    bool m_bActive;
    // 0 is a win condition and 1 a lose condition; 2 is neither, so that objective is in neither
    // list but still in the total count.
    int32_t m_iKind;
    // Puts the objective in the shown list, which is not the same as being visible: objective 7
    // sets it and IsObjectiveCurrentlyVisibleInHUD still answers false.
    bool m_bShown;
    int32_t m_iID;
    bool m_bRatio;
    bool m_bCountdown;
};

void WriteText(VArchive& ar, const std::string& sText)
{
    ar << static_cast<uint32_t>(sText.size());
    for (char c : sText)
        ar << static_cast<uint8_t>(c);
}

// A "SCNR" chunk of version-8 objectives, each with one progress function, and one event that
// is no objective; details of a freebuild map.
std::vector<uint8_t> Chunk(const std::vector<Objective>& objectives)
{
    VArchive ar;
    // The third number counts the plain event at the end as well, so three objectives give 4.
    ar << int32_t(1) << int32_t(0) << static_cast<int32_t>(objectives.size() + 1);
    for (const Objective& o : objectives)
    {
        ar << int32_t(8);
        ar.WriteStringBinary("objective");
        ar << uint32_t(1);
        ar.WriteStringBinary("Progress");
        ar.WriteStringBinary("Done");
        // The true marks an objective and makes the two texts and the active, kind and shown
        // fields follow. The plain event writes false and goes straight on to its id.
        ar << int32_t(0) << true;
        WriteText(ar, o.m_szDescription);
        WriteText(ar, o.m_szImage);
        ar << o.m_bActive << o.m_iKind << o.m_bShown;
        ar << o.m_iID << -1.0f << uint32_t(0) << int32_t(5) << o.m_bRatio << o.m_bCountdown;
    }
    // This event must not show up in the script's totals: with three objectives the chunk holds
    // four events and GetObjectiveCount still answers 3.
    ar << int32_t(8);
    ar.WriteStringBinary("plain");
    ar << uint32_t(0);
    ar.WriteStringBinary("Done");
    ar << int32_t(0) << false << int32_t(-1) << -1.0f << uint32_t(0) << int32_t(5) << false << false;
    // The 2 is the map type, read back in the first test as FREEBUILD. The fields have the same
    // order as in the details helper of the map file test.
    ar << int32_t(4) << int32_t(2) << int32_t(0) << false << int32_t(0) << false << int32_t(6);
    ar << uint32_t(0);
    return ar.GetBuffer();
}

class ScenarioScriptTest : public ScriptTest::Fixture
{
protected:
    void TearDown() override
    {
        // Both the fixture and the manager let go of the scenario while the Lua state still
        // exists. Fixture::TearDown comes last because it resets the resource manager that the
        // state belongs to.
        m_spScenario = nullptr;
        ScenarioManager::sm_singleton.SetScenario(nullptr);
        ScenarioManager::sm_singleton.ClearMapData();
        Nimbral::GameManager::Instance().UnmountMap();
        Fixture::TearDown();
    }

    // The chunk is read first because the new scenario is handed no data of its own when
    // RegisterEvents runs. A failed ASSERT leaves only this function, so the calling test would go
    // on without the scenario global.
    void StartScenario(const std::vector<Objective>& objectives)
    {
        const std::vector<uint8_t> chunk = Chunk(objectives);
        VArchive in(chunk);
        ASSERT_TRUE(ScenarioManager::sm_singleton.ReadChunk(in));
        m_spScenario = new Scenario();
        m_spScenario->RegisterEvents();
        ScenarioManager::sm_singleton.SetScenario(m_spScenario);
        SetGlobal("scenario", m_spScenario);
    }

    VSmartPtr<Scenario> m_spScenario;
};
} // namespace

TEST_F(ScenarioScriptTest, ObjectiveListsAndTheirFlags)
{
    EXPECT_EQ("", Run("eq(GameLib.GetScenario(), nil, 'no scenario')"));
    // Win takes 7, lose takes 8, shown takes 7 and 8, and 9 is in none of these lists. Objective 8
    // starts inactive and is still listed, so the active flag does not filter them.
    StartScenario({
        {"Hold the keep", "keep", true, 0, true, 7, false, true},
        {"Lose the keep", "ruin", false, 1, true, 8, true, false},
        {"Count the sheep", "", true, 2, false, 9, false, false},
    });
    // An integer id that matches nothing gives a nil description, while a value that is no integer
    // gives the fixed INVALID text. SetObjectiveActive raises an error instead, and names argument
    // 3 for the id although it is the second value passed. The last calls use a dot so that nil
    // can take the scenario's place.
    EXPECT_EQ("", Run(R"(
        local s = GameLib.GetScenario()
        eq(s, scenario, "GetScenario")
        eq(GameLib.GetCurrentMapType(), GameLib.MapTypes.FREEBUILD, "map type of the chunk's details")
        eq(s:GetObjectiveCount(), 3, "objectives")
        eq(s:GetObjectiveIDFromIndex(0), 7, "first")
        eq(s:GetObjectiveIDFromIndex(2), 9, "last")
        eq(s:GetObjectiveIDFromIndex(3), -1, "the count is outside")
        eq(s:GetObjectiveIDFromIndex(-1), -1, "-1 is outside")
        eq(s:GetWinObjectiveCount(), 1, "win") eq(s:GetWinObjectiveIDFromIndex(0), 7, "win id")
        eq(s:GetLoseObjectiveCount(), 1, "lose") eq(s:GetLoseObjectiveIDFromIndex(0), 8, "lose id")
        eq(s:GetShownObjectiveCount(), 2, "shown") eq(s:GetShownObjectiveIDFromIndex(1), 8, "shown id")
        eq(s:GetObjectiveDescription(8), "Lose the keep", "description")
        eq(s:GetObjectiveImageID(7), "keep", "image")
        eq(s:GetObjectiveDescription(99), nil, "no such objective")
        eq(s:GetObjectiveDescription("seven"), "INVALID OBJECTIVE DESCRIPTION!", "not an id")
        eq(s:GetObjectiveImageID(), "INVALID OBJECTIVE DESCRIPTION!", "no id")
        eq(s:IsObjectiveShownAsCountdown(7), true, "countdown")
        eq(s:IsObjectiveShownWithRatioComponents(7), false, "no ratio")
        eq(s:IsObjectiveShownWithRatioComponents(8), true, "ratio")
        eq(s:IsObjectiveWinCondition(7), true, "win kind")
        eq(s:IsObjectiveLoseCondition(8), true, "lose kind")
        eq(s:IsObjectiveWinCondition(9) or s:IsObjectiveLoseCondition(9), false, "kind 2 is neither")
        eq(s:IsObjectiveCurrentlyVisibleInHUD(7), false, "not yet shown")
        local progress, current, target = s:GetObjectiveProgress(7)
        eq(progress, 0, "progress") eq(current, 0, "current") eq(target, 1, "target")
        eq(select("#", s:GetObjectiveProgress("x")), 1, "a bad id gives one value")
        eq(s:IsObjectiveActive(8), false, "inactive")
        s:SetObjectiveActive(8, true)
        eq(s:IsObjectiveActive(8), true, "activated")
        expect_error(3, "Expected int", s.SetObjectiveActive, s, "8", true)
        -- On anything but a scenario the getters still answer.
        eq(s.GetObjectiveCount(nil), 0, "count of nothing")
        eq(s.GetObjectiveIDFromIndex(nil, 0), -1, "id of nothing")
        eq(s.IsObjectiveActive(nil, 8), false, "flag of nothing")
        eq(s.GetObjectiveDescription(nil, 8), "INVALID OBJECTIVE DESCRIPTION!", "text of nothing")
    )"));
}

// Every row of the two tables: what it answers (the count of values and their kinds) and what
// it refuses. The scenario's getters answer a bad argument with their fixed values; the record's
// entries refuse a bad record, and an index outside the record (-1, the count, the largest int)
// reads nothing: nil, false for the keep check.
TEST_F(ScenarioScriptTest, EveryRowAnswersAndRefusesAsItsTableSays)
{
    StartScenario({
        {"Hold the keep", "keep", true, 0, true, 7, false, true},
        {"Count the sheep", "", false, 2, false, 9, false, false},
    });
    // Two entries: one with a keep and two triangle groups, one without either.
    VArchive record;
    // The 2 is the entry count: GetNumEstates returns it, indices 0 and 1 are read and 2 is
    // outside.
    record << int32_t(1) << int32_t(2);
    // The true announces a keep, so its position follows; the second entry writes false and leaves
    // the position out. The 3 is what GetDefaultPlayerForEstate returns for index 0.
    record << uint32_t(0) << true << VisVector_cl(0.25f, 0.5f, 0.0f) << uint32_t(3);
    record << int32_t(1) << int32_t(2);
    // A group is a point count and that many x, y pairs. Two groups of three points give 2 * 3 * 2
    // = 12 numbers in one flat list, hence table(12) below.
    record << int32_t(3) << 0.5f << 1.25f << 0.0f << 0.0f << 1.0f << 0.0f;
    record << int32_t(3) << 0.0f << 0.0f << 0.0f << 1.0f << 1.0f << 1.0f;
    record << uint32_t(5) << false << uint32_t(0) << int32_t(1) << int32_t(0);
    VArchive in(record.GetBuffer());
    VSmartPtr<EstateMapInfo> info = new EstateMapInfo();
    info->Serialize(in);
    ASSERT_FALSE(in.IsFailed());
    SetGlobal("info", info);
    const char* const INFO = "#1 Expected native object of type EstateMapInfo*";
    const char* const INVALID = "1:INVALID OBJECTIVE DESCRIPTION!";
    // The rows run in order on one scenario, so a row that changes a flag affects those below it.
    // An outcome of "0:" means no value at all, "1:nil" a single nil. GetEstateTriangles answers
    // nil for an index that is no integer, whereas the other indexed entries of the record refuse
    // it with "#3 Expected int".
    const struct
    {
        const char* m_szCall;
        const char* m_szOutcome;
    } rows[] = {
        {"scenario.GetObjectiveCount(scenario)", "1:2"},
        {"scenario.GetObjectiveCount(info)", "1:0"},
        {"scenario.GetObjectiveIDFromIndex(scenario, 1)", "1:9"},
        {"scenario.GetObjectiveIDFromIndex(scenario, 2)", "1:-1"},
        {"scenario.GetObjectiveIDFromIndex(scenario, -1)", "1:-1"},
        {"scenario.GetObjectiveIDFromIndex(scenario, 'x')", "1:-1"},
        {"scenario.GetObjectiveIDFromIndex(nil, 0)", "1:-1"},
        {"scenario.GetWinObjectiveCount(scenario)", "1:1"},
        {"scenario.GetWinObjectiveIDFromIndex(scenario, 0)", "1:7"},
        {"scenario.GetLoseObjectiveCount(scenario)", "1:0"},
        {"scenario.GetLoseObjectiveIDFromIndex(scenario, 0)", "1:-1"},
        {"scenario.GetShownObjectiveCount(nil)", "1:0"},
        {"scenario.GetShownObjectiveIDFromIndex(scenario, 0)", "1:7"},
        {"scenario.GetObjectiveProgress(scenario, 7)", "3:0,0,1"},
        {"scenario.GetObjectiveProgress(scenario, 7, true)", "3:0,0,1"},
        {"scenario.GetObjectiveProgress(scenario, 'x')", "1:0"},
        {"scenario.GetObjectiveProgress(info, 7)", "1:0"},
        {"scenario.GetObjectiveDescription(scenario, 9)", "1:Count the sheep"},
        {"scenario.GetObjectiveDescription(scenario, 99)", "1:nil"},
        {"scenario.GetObjectiveDescription(scenario, 'seven')", INVALID},
        {"scenario.GetObjectiveImageID(scenario, 7)", "1:keep"},
        {"scenario.GetObjectiveImageID(nil, 7)", INVALID},
        {"scenario.SetObjectiveActive(scenario, 9, false)", "0:"},
        {"scenario.SetObjectiveActive(scenario, '9', true)", "#3 Expected int"},
        {"scenario.SetObjectiveActive(scenario, 9, 1)", "#4 Expected bool"},
        {"scenario.SetObjectiveActive(info, 9, true)", "#1 Expected native object of type Scenario*"},
        {"scenario.IsObjectiveActive(scenario, 7)", "1:true"},
        {"scenario.IsObjectiveActive(scenario, 9)", "1:false"},
        {"scenario.IsObjectiveActive(scenario)", "1:false"},
        {"scenario.IsObjectiveCurrentlyVisibleInHUD(nil, 7)", "1:false"},
        {"scenario.IsObjectiveShownWithRatioComponents(scenario, 7)", "1:false"},
        {"scenario.IsObjectiveShownAsCountdown(scenario, 7)", "1:true"},
        {"scenario.IsObjectiveShownAsCountdown(scenario, '7')", "1:false"},
        {"scenario.IsObjectiveWinCondition(scenario, 7)", "1:true"},
        {"scenario.IsObjectiveWinCondition(scenario, 9)", "1:false"},
        {"scenario.IsObjectiveLoseCondition(scenario, 9)", "1:false"},
        {"scenario.IsObjectiveLoseCondition(info, 7)", "1:false"},
        {"info.GetEstateTriangles(info, 0)", "1:table(12)"},
        {"info.GetEstateTriangles(info, 1)", "1:table(0)"},
        {"info.GetEstateTriangles(info, -1)", "1:nil"},
        {"info.GetEstateTriangles(info, 2)", "1:nil"},
        {"info.GetEstateTriangles(info, 2147483647)", "1:nil"},
        {"info.GetEstateTriangles(info, '0')", "1:nil"},
        {"info.GetEstateTriangles({}, 0)", INFO},
        {"info.GetEstateTriangles(scenario, 0)", INFO},
        {"info.GetNumEstates(info)", "1:2"},
        {"info.GetNumEstates({})", INFO},
        {"info.GetKeepPosition(info, 0)", "1:vector"},
        {"info.GetKeepPosition(info, -1)", "1:nil"},
        {"info.GetKeepPosition(info, 2)", "1:nil"},
        {"info.GetKeepPosition(info, '0')", "#3 Expected int"},
        {"info.GetKeepPosition(nil, 0)", INFO},
        {"info.CheckEstateHasKeep(info, 0)", "1:true"},
        {"info.CheckEstateHasKeep(info, 1)", "1:false"},
        {"info.CheckEstateHasKeep(info, -1)", "1:false"},
        {"info.CheckEstateHasKeep(info, 2)", "1:false"},
        {"info.CheckEstateHasKeep(info, 2147483647)", "1:false"},
        {"info.CheckEstateHasKeep(info, '0')", "#3 Expected int"},
        {"info.CheckEstateHasKeep(scenario, 0)", INFO},
        {"info.GetDefaultPlayerForEstate(info, 0)", "1:3"},
        {"info.GetDefaultPlayerForEstate(info, 2)", "1:nil"},
        {"info.GetDefaultPlayerForEstate(info, nil)", "#3 Expected int"},
        {"info.GetDefaultPlayerForEstate({}, 0)", INFO},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ScriptTest::Outcome(L, row.m_szCall), row.m_szOutcome) << row.m_szCall;
    // Triangle coordinates come back multiplied by 256, so 0.5 gives 128 and 1.25 gives 320, while
    // the keep position stays unscaled.
    EXPECT_EQ("", Run(R"(
        local t = info:GetEstateTriangles(0)
        eq(t[1], 128, "x * 256") eq(t[2], 320, "y * 256") eq(t[12], 256, "last y")
        local keep = info:GetKeepPosition(0)
        eq(keep.x, 0.25, "keep x") eq(keep.y, 0.5, "keep y")
    )"));
}

TEST_F(ScenarioScriptTest, MapFilesOfTheMountedMapAndOfOtherMaps)
{
    TestSupport::TempDir data;
    Nimbral::FileManager::Instance().SetDataDirectory(data.Path().string());
    std::filesystem::create_directories(data.Path() / "Maps");
    auto write =
        [&](const char* szName, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries)
    {
        Nimbral::MapArchive map;
        for (const auto& [name, bytes] : entries)
            map.SetEntry(name, bytes);
        const std::string path = (data.Path() / "Maps" / szName).string();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The full path
        // goes back for MountMap; GetMapDetails is given bare names instead.
        EXPECT_TRUE(map.SaveToFile(path.c_str()));
        return path;
    };
    auto details = [](int32_t iType, int32_t iMission, int32_t iGame, bool bBalanced)
    {
        VArchive ar;
        // bBalanced goes in before iGame, unlike the parameter order. Written with (1, 0, 2,
        // true), the script gets 1, 2, 6, true: map type, game type, the trailing 6 and the flag.
        ar << int32_t(4) << iType << iMission << bBalanced << iGame << false << int32_t(6);
        return ar.GetBuffer();
    };
    // The plain side files: bare little-endian fields.
    auto text = [](std::vector<uint8_t> out, const std::string& sText)
    {
        // Shifts of 0, 8, 16 and 24 put the lowest byte first on any host. "Hold the ford" has 13
        // characters, so its prefix is 13, 0, 0, 0.
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(sText.size() >> (8 * i)));
        out.insert(out.end(), sText.begin(), sText.end());
        return out;
    };
    const std::vector<uint8_t> briefing = text({}, "Hold the ford");
    // Three 32-bit numbers: 1, then 2 for the entries that follow, then the 1 that opens the first
    // entry. Each entry is that 1 and a text, and both texts come back under LOSE.
    std::vector<uint8_t> objectives = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    objectives = text(objectives, "The ford is lost");
    objectives.insert(objectives.end(), {1, 0, 0, 0});
    objectives = text(objectives, "The bridge burns");
    const std::string lose = write("lose.trmap", {{"briefing_text.dat", briefing},
                                                  {"world.sob", objectives},
                                                  {"map_settings.dat", details(1, 0, 2, true)}});
    write("free.trmap", {{"map_settings.dat", details(2, 0, 0, false)}});
    write("mission.trmap", {{"map_settings.dat", details(0, 1, 0, false)}});
    write("bare.trmap", {});
    // One byte short, the last 32-bit field cannot be read whole, so the settings are refused
    // altogether and the script gets -1, not a partly filled answer.
    std::vector<uint8_t> cut = details(2, 0, 0, false);
    cut.pop_back();
    write("cut.trmap", {{"map_settings.dat", cut}});

    // A missing briefing is an empty string, but missing objective texts are no value at all,
    // which only the select count can tell from nil.
    EXPECT_EQ("", Run(R"(
        eq(GameLib.ReadMissionDescriptionFile(), "", "nothing mounted")
        eq(select("#", GameLib.ReadObjectivesInfoFile()), 0, "no texts: no values")
    )"));
    ASSERT_TRUE(Nimbral::GameManager::Instance().MountMap(lose.c_str()));
    VisLogCapture log;
    // Asking about another map must not lose the mounted one, so the last check reads the briefing
    // again after the lookups, failed ones included. "../Maps/free" leads to an archive that
    // exists, so its -1 comes from the name being refused.
    EXPECT_EQ("", Run(R"(
        eq(GameLib.ReadMissionDescriptionFile(), "Hold the ford", "briefing")
        local texts = GameLib.ReadObjectivesInfoFile()
        eq(keys(texts), "LOSE", "only the lose list")
        eq(texts.LOSE[1], "The ford is lost", "first") eq(texts.LOSE[2], "The bridge burns", "second")

        local function all(...)
            local values, n = {...}, select("#", ...)
            for i = 1, n do values[i] = tostring(values[i]) end
            return table.concat(values, " ", 1, n)
        end
        eq(all(GameLib.GetMapDetails("lose")), "1 2 6 true", "multiplayer: game type")
        eq(all(GameLib.GetMapDetails("mission.trmap")), "0 1 6 false", "mission: mission type")
        eq(all(GameLib.GetMapDetails("free")), "2 6 false", "freebuild: three values")
        eq(all(GameLib.GetMapDetails("bare")), "-1", "no settings")
        eq(all(GameLib.GetMapDetails("cut")), "-1", "settings that end before their record")
        eq(all(GameLib.GetMapDetails("missing")), "-1", "no such map")
        eq(all(GameLib.GetMapDetails("../Maps/free")), "-1", "not a plain name")
        expect_error(2, "Expected const char*", GameLib.GetMapDetails, {})
        eq(GameLib.ReadMissionDescriptionFile(), "Hold the ford", "the mounted map is mounted again")
    )"));
    // The messages are labelled GetMapType although the script calls GetMapDetails. A missing map
    // and a refused name share one wording; the cut settings have their own.
    EXPECT_TRUE(log.Contains("GameLib.GetMapType : Failed to mount map 'missing'"));
    EXPECT_TRUE(log.Contains("GameLib.GetMapType : Failed to mount map '../Maps/free'"));
    EXPECT_TRUE(
        log.Contains("GameLib.GetMapType : Refused 'map_settings.dat' of map 'cut': it ends before its "
                     "record does"));
}

TEST_F(ScenarioScriptTest, TheCurrentFrameIsTheSimulationTick)
{
    // Setting the tick directly means that no simulation step has to run.
    Nimbral::SimulationManager::Instance().SetCurrentTick(4321);
    EXPECT_EQ("", Run("eq(GameLib.GetCurrentFrame(), 4321, 'tick')"));
}
