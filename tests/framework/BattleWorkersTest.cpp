#include "framework/GameFramework.h"
#include "framework/WorkerPool.h"
#include "entities/Scan.h"
#include "entities/ScanBatch.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/SimulationManager.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include "BattleSetup.h"
#include "ChildProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

using namespace TorvaneBase;

namespace
{
constexpr int PER_SIDE = 250;
constexpr uint32_t TICKS = 100;
// Each side stands in 45 % of the map's height: the archers see the enemy from their first scan.
constexpr float PARTS = 2.2f;

struct Played
{
    // The state hash after each tick, one line each.
    std::string m_sHashes;
    uint64_t m_iCallbacks = 0;
    uint64_t m_iServed = 0;
};

// The battle the benchmark plays, smaller, on the workers given: a hash after every tick.
Played Play(int iWorkers)
{
    Played played;
    Vision::Error.SetEchoToStderr(false);
    TestSupport::TempDir user;
    Nimbral::FileManager::Instance().SetDataDirectory(std::string(TORVANE_SOURCE_DIR) + "/game");
    Nimbral::FileManager::Instance().SetUserDirectory((user.Path() / "user").string());
    Nimbral::LocaleManager::Instance().LoadLanguage("en");
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    manager.SetSceneFunctions(&Nimbral::MapArchive::LoadMapScene, &VSceneFile::Unload);
    Nimbral::FrameworkParams params;
    if (!GameFramework::Instance().Init(params) || !BattleSetup::SetUpBattle(PER_SIDE, true, PARTS))
        return played;
    WorkerPool::Instance().SetWorkerCount(iWorkers);
    // A skirmish this small would gather in its turns by default.
    ScanBatch::Instance().SetLeastBatch(16);
    const uint64_t iCallbacksBefore = Scan::GetCallbackCount();
    const uint64_t iServedBefore = ScanBatch::Instance().GetServedCount();
    for (uint32_t i = 0; i < TICKS; ++i)
    {
        Vision::Timer.AdvanceTime(Nimbral::SimulationManager::TICK_SECONDS);
        if (!GameFramework::Instance().Run())
            break;
        char szLine[40];
        std::snprintf(szLine, sizeof(szLine), "%u %016" PRIx64 "\n", i, manager.HashGameState());
        played.m_sHashes += szLine;
    }
    played.m_iCallbacks = Scan::GetCallbackCount() - iCallbacksBefore;
    played.m_iServed = ScanBatch::Instance().GetServedCount() - iServedBefore;
    // Ended as a game ends, so that no thread of it (the obstacle sets' worker) outlives it.
    GameFramework::Instance().DeInit();
    return played;
}

// Each count plays in a child process of its own, so that both start from the same process
// state (the GUID counter, the generators), as two runners would.
Played PlayApart(int iWorkers)
{
    const std::optional<std::string> sOut = TestSupport::RunInChild(
        [iWorkers]
        {
            const Played played = Play(iWorkers);
            return std::to_string(played.m_iCallbacks) + " " + std::to_string(played.m_iServed) + "\n" +
                   played.m_sHashes;
        });
    Played played;
    unsigned long long iCallbacks = 0, iServed = 0;
    const size_t iLine = sOut ? sOut->find('\n') : std::string::npos;
    const bool bRead = iLine != std::string::npos && std::sscanf(sOut->c_str(), "%llu %llu", &iCallbacks, &iServed) == 2;
    EXPECT_TRUE(bRead) << "the child that played did not end well";
    if (!bRead)
        return played;
    played.m_iCallbacks = iCallbacks;
    played.m_iServed = iServed;
    played.m_sHashes = sOut->substr(iLine + 1);
    return played;
}
} // namespace

// The battle's state is the same after every tick with one worker and with three, while the
// scans of the three-worker run are gathered ahead on the pool.
TEST(BattleWorkersTest, EveryTickHashesTheSameWithOneAndThreeWorkers)
{
    const Played one = PlayApart(1);
    const Played three = PlayApart(3);
    ASSERT_EQ(std::count(one.m_sHashes.begin(), one.m_sHashes.end(), '\n'), static_cast<long>(TICKS));
    EXPECT_GT(one.m_iCallbacks, 0u);
    EXPECT_EQ(one.m_iServed, 0u);
    EXPECT_GT(three.m_iServed, 0u);
    EXPECT_EQ(one.m_iCallbacks, three.m_iCallbacks);
    EXPECT_EQ(TestSupport::FirstLineApart(one.m_sHashes, three.m_sHashes), "");
}

// The comparison the battle's records go through tells the first line apart, and only when
// there is one: a helper that always answered "the same" would let every record through.
TEST(BattleWorkersTest, RecordsAreToldApartAtTheirFirstDifferentLine)
{
    struct Case_s
    {
        const char* szOne;
        const char* szOther;
        const char* szApart;
    };
    const Case_s cases[] = {
        {"0 aa\n1 bb\n", "0 aa\n1 bb\n", ""},
        {"0 aa\n1 bb\n2 cc\n", "0 aa\n1 bX\n2 cc\n", "line 2: '1 bb' against '1 bX'"},
        {"0 aa\n1 bb\n", "0 aa\n", "line 2: '1 bb' against '(none)'"},
        {"", "0 aa\n", "line 1: '(none)' against '0 aa'"},
        {"0 aa\n1 bb", "0 aa\n1 bb\n", ""},
    };
    for (const Case_s& c : cases)
        EXPECT_EQ(TestSupport::FirstLineApart(c.szOne, c.szOther), c.szApart) << c.szOne << "|" << c.szOther;
}
