// A stranger's map whose scenario text tries to escape the scripts' limits (finalisers, pattern
// matching in C): the text is refused with a warning naming the map, and the runner plays on and
// ends as usual.

#include "RunnerProcesses.h"

#include "nimbral/MapArchive.h"
#include "vision/VByteStream.h"
#include "vision/VSceneChunkDataObject.h"
#include "vision/VSceneFile.h"

namespace
{
using namespace RunnerProcesses;

// The bundled castle map with another scenario text, written as "Maps/<name>.trmap" of the user
// folder. The text is the last field of the scene's "SCNR" chunk (uint32 length, the bytes).
void WriteMapWithScenarioText(const fs::path& userDir, const std::string& name, const std::string& text)
{
    Nimbral::MapArchive map;
    ASSERT_TRUE(map.LoadFromFile((TestSupport::SourceDir() + "/game/Maps/castle.trmap").c_str()));
    const std::vector<uint8_t> scene = *map.GetEntry(Nimbral::MapArchive::SCENE_ENTRY);
    ASSERT_GE(scene.size(), 12u);
    std::vector<uint8_t> out(scene.begin(), scene.begin() + 12); // magic, version, chunk count
    bool bFound = false;
    for (size_t at = 12; at < scene.size();)
    {
        ASSERT_LE(at + 12, scene.size());
        const uint32_t iID = VReadU32LE(scene.data() + at);
        const uint32_t iLength = VReadU32LE(scene.data() + at + 4);
        ASSERT_LE(at + 12 + iLength, scene.size());
        std::vector<uint8_t> payload(scene.begin() + at + 12, scene.begin() + at + 12 + iLength);
        at += 12 + iLength;
        if (iID == VSceneChunkDataObject_cl::MakeChunkID("SCNR"))
        {
            // The castle's own text opens with its name; its length stands just before it.
            const std::string opening = "-- The castle map";
            auto it = std::search(payload.begin(), payload.end(), opening.begin(), opening.end());
            ASSERT_NE(it, payload.end());
            const size_t iText = static_cast<size_t>(it - payload.begin());
            ASSERT_EQ(iText + VReadU32LE(payload.data() + iText - 4), payload.size()) << "the last field";
            payload.resize(iText - 4);
            VAppendU32LE(payload, static_cast<uint32_t>(text.size()));
            payload.insert(payload.end(), text.begin(), text.end());
            bFound = true;
        }
        VAppendU32LE(out, iID);
        VAppendU32LE(out, static_cast<uint32_t>(payload.size()));
        VAppendU32LE(out, VSceneFile::Checksum(payload.data(), payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    ASSERT_TRUE(bFound);
    map.SetEntry(Nimbral::MapArchive::SCENE_ENTRY, out);
    fs::create_directories(userDir / "Maps");
    ASSERT_TRUE(map.SaveToFile((userDir / "Maps" / (name + ".trmap")).c_str()));
}

// The runner on the map, for a few ticks; its exit code (-1 when it had to be killed) and output.
std::pair<int, std::string> PlayMap(const TestSupport::TempDir& dir, const std::string& name)
{
    Process runner({TestSupport::RunnerPath(), "--user-dir", (dir.Path() / "user").string(), "--map", name,
                    "--ticks", "100"},
                   dir.Path() / (name + ".out"), dir.Path() / ("run-" + name));
    const int iExit = runner.Wait(std::chrono::seconds(60));
    return {iExit, runner.Output()};
}

// The map with the scenario text is played: the runner refuses the text, failed with the error,
// and plays on to its usual end.
void ExpectTextRefusedAndPlayedOn(const TestSupport::TempDir& dir, const char* szName, const char* szText,
                                  const std::string& sError)
{
    SCOPED_TRACE(szName);
    WriteMapWithScenarioText(dir.Path() / "user", szName, szText);
    const auto [iExit, output] = PlayMap(dir, szName);
    EXPECT_EQ(0, iExit) << output;
    EXPECT_NE(output.find(std::string("The scenario script of the map '") + szName +
                          "' is refused, it failed: " + sError),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("ticks 100,"), std::string::npos) << output;
}

// A finaliser a script put on the game's values would run at some later collection: outside any
// protected call (an error ends the process) and with the instruction count off (a loop never
// ends). No script reaches a metatable to put one there.
TEST(HostileScriptRunnerTest, AScenarioTextSettingFinalisersIsRefusedAndTheGamePlaysOn)
{
    TestSupport::TempDir dir;
    const struct
    {
        const char* m_szName;
        const char* m_szText;
    } CASES[] = {
        {"failing_finaliser", "local mt = getmetatable(Vector3(0, 0, 0))\n"
                              "mt.__gc = function() error('a finaliser that fails') end\n"},
        {"endless_finaliser", "local mt = getmetatable(Location(1, 1))\n"
                              "mt.__gc = function() while true do end end\n"},
    };
    for (const auto& c : CASES)
        ExpectTextRefusedAndPlayedOn(dir, c.m_szName, c.m_szText, "scenario:2: attempt to index local 'mt'");
}

// Pattern matching runs in C: counted toward the budget, so a pattern that backtracks without
// end, or walks a long set at every character, meets it, and recursing no deeper than its limit,
// so a pattern of two million optional items is an error, not a crash. The scenario text is
// refused; the runner plays on.
TEST(HostileScriptRunnerTest, AScenarioTextWithEndlessOrDeepPatternsIsRefusedAndTheGamePlaysOn)
{
    TestSupport::TempDir dir;
    const struct
    {
        const char* m_szName;
        const char* m_szText;
        const char* m_szError;
    } CASES[] = {
        {"backtracking_pattern", "string.find(string.rep('a', 200), string.rep('.-', 6) .. 'b')\n",
         "scenario:1: the script ran past its budget of 10000000 instructions"},
        {"deep_pattern", "string.find(string.rep('a', 2000000), string.rep('a?', 2000000))\n",
         "scenario:1: pattern too complex"},
        // A set walked at every character tried: 2,000 characters against a set of 100,000.
        {"long_set", "string.find(string.rep('a', 2000), '[' .. string.rep('b', 100000) .. 'a]*c')\n",
         "scenario:1: the script ran past its budget of 10000000 instructions"},
        // A frontier of a million characters, walked twice at every place tried.
        {"long_frontier", "string.find(string.rep('c', 100), '%f[' .. string.rep('b', 1000000) .. 'a]')\n",
         "scenario:1: the script ran past its budget of 10000000 instructions"},
    };
    for (const auto& c : CASES)
        ExpectTextRefusedAndPlayedOn(dir, c.m_szName, c.m_szText, c.m_szError);
}
} // namespace
