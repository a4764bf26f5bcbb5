// A battle at scale on the bundled map: N soldiers a side, spearmen and archers in turn, the
// defender's in the southern third and the attacker's in the northern third, each with the
// runner's gaits and sent on foot to the mirrored point in the other third, so the two armies
// cross the river into each other. Run walking alone and walking with the sample game's scans
// (archers: every enemy soldier within 3,000 units, entering, leaving and staying, every half
// second; spearmen: the nearest soldier of another lord within 1,500 units, every quarter
// second). The first tick, where every path is found, is timed apart; then 800 ticks, each
// timed in wall-clock time, as a player waits for it: the tick's reading is shared by the
// pool's workers (--workers N, default one per core; each battle runs in a process of its own).
// Reported per run: ms per tick (mean, 99th percentile, longest), us per unit-tick, scan
// callbacks per tick, the share of scan executions gathered ahead, and the state hash at the end
// (in the label), so that a speed-up that changes the game shows.

#include "actors/Actor.h"
#include "actors/ActorTicker.h"
#include "actors/ChoreStack.h"
#include "actors/GotoPositionChore.h"
#include "assets/AnimationManager.h"
#include "entities/ConditionManager.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "entities/Scan.h"
#include "entities/ScanBatch.h"
#include "entities/ScannerComponent.h"
#include "framework/WorkerPool.h"
#include "nimbral/EntityManager.h"
#include "nimbral/SimulationManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/TeamManager.h"
#include "players/Team.h"
#include "terrain/TerrainManager.h"
#include "vision/VisionEngine.h"

#include "BenchGame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace TorvaneBase;

constexpr uint32_t MEASURED_TICKS = 800;

// The ticks played after the first: BENCH_BATTLE_TICKS in the environment shortens the run for a
// profiler (callgrind over two lengths, the difference per tick); the recorded hashes are those
// of the full 800.
uint32_t MeasuredTicks()
{
    const char* szTicks = std::getenv("BENCH_BATTLE_TICKS");
    const long iTicks = szTicks ? std::strtol(szTicks, nullptr, 10) : 0;
    return iTicks > 0 && iTicks <= static_cast<long>(MEASURED_TICKS) ? static_cast<uint32_t>(iTicks)
                                                                    : MEASURED_TICKS;
}

double WallMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// As the runner arms a soldier (its script will once scripts make scans).
void ArmSoldier(GameEntity* pEntity)
{
    Player* pOwner = pEntity->GetPlayer();
    ScannerComponent* pScanner = pEntity->GetScanner();
    if (!pOwner || !pScanner)
        return;
    const bool bArcher = pEntity->IsInGroup("Ranged");
    VSmartPtr<Scan> spScan = new Scan(bArcher ? "EnemiesInRange" : "Intruders");
    spScan->SetFunction(bArcher ? "OnEnemyInRange" : "OnIntruder");
    spScan->SetMaxRange(bArcher ? 3000.0f : 1500.0f);
    spScan->SetTestTypes(static_cast<int32_t>(bArcher ? Scan::ON_ENTER | Scan::ON_EXIT | Scan::ON_STAY
                                                      : Scan::ON_ENTER | Scan::ON_EXIT));
    spScan->AddGroupFilter("Soldier", bArcher ? GameEntityManager::ALL : GameEntityManager::CLOSEST);
    const std::string sCondition = "NOT_OWNED_BY(" + std::to_string(pOwner->GetID()) + ")";
    spScan->SetCondition(ConditionManager::sm_singleton.CreateCondition(sCondition.c_str()));
    pScanner->AddScan(spScan, bArcher ? 20 : 10);
    pScanner->SetScansEnabled(true);
}

// As the runner gives a soldier its gaits and a march: walking on its kind's walk, standing on
// its idle, and a go-to chore that counts as arrived within 50 units.
void MarchSoldier(Actor* pActor, const VisVector_cl& vTarget)
{
    const std::string sPrefix = "Units." + pActor->GetDefinition()->GetName() + ".";
    AnimationManager& animations = AnimationManager::sm_singleton;
    pActor->AddGait(static_cast<int32_t>(animations.GetDefinitionID((sPrefix + "Walk").c_str())), 1.2f, false,
                    false, -1);
    pActor->AddGait(static_cast<int32_t>(animations.GetDefinitionID((sPrefix + "Idle").c_str())), 0.0f, false,
                    false, -1);
    pActor->SetGait(0, false);
    pActor->SetIdle(1, false);
    VSmartPtr<GotoPositionChore> spMarch = new GotoPositionChore(vTarget, 0, true, 50.0f);
    pActor->GetChoreStack()->Push(spMarch, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
}

// The map, the two lords in their teams with an estate each, the runner's buildings, and the
// soldiers: row by row over each side's third, a grid as dense as the count asks.
bool SetUpBattle(int iPerSide, bool bScans)
{
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    if (!BenchGame::Start() || !manager.LoadWorld("castle"))
        return false;
    Player* pDefender = PlayerManager::sm_singleton.CreatePlayer("Defender", VColorRef(0, 0, 255));
    Player* pAttacker = PlayerManager::sm_singleton.CreatePlayer("Attacker", VColorRef(255, 0, 0));
    TeamManager::sm_singleton.CreateTeam("Defenders")->AddMember(pDefender);
    TeamManager::sm_singleton.CreateTeam("Attackers")->AddMember(pAttacker);
    Estate* pCastle = EstateManager::sm_instance.CreateEstate();
    Estate* pCamp = EstateManager::sm_instance.CreateEstate();
    pDefender->AddEstate(pCastle);
    pAttacker->AddEstate(pCamp);
    manager.SetFirstStateFlag(true);
    struct Placement
    {
        const char* m_szDefinition;
        float m_fX, m_fY;
        Estate* m_pEstate;
    };
    const Placement buildings[] = {
        {"Keep", 3200, 2600, pCastle},          {"Stockpile", 2400, 2000, pCastle}, {"Farm", 4200, 1800, pCastle},
        {"WoodcuttersHut", 2000, 3400, pCastle}, {"Barracks", 9600, 10400, pCamp},  {"Stockpile", 10200, 10900, pCamp},
        {"Gatehouse", 3200, 1500, pCastle},
    };
    TerrainManager& terrain = TerrainManager::sm_singleton;
    for (const Placement& p : buildings)
    {
        VisVector_cl vPosition(p.m_fX, p.m_fY, 0.0f);
        vPosition.z = terrain.GetHeightAtPosition(vPosition);
        if (GameEntity* pEntity = GameEntityManager::sm_singleton.Create(p.m_szDefinition, vPosition, VisVector_cl()))
            pEntity->AddToWorld(p.m_pEstate);
    }
    // Each side's third, less the margin a unit keeps from the map's edge.
    const float fMinX = terrain.GetMin().x + Actor::WORLD_MARGIN, fMaxX = terrain.GetMax().x - Actor::WORLD_MARGIN;
    const float fHeight = terrain.GetMax().y - terrain.GetMin().y;
    const float fMinY = terrain.GetMin().y + Actor::WORLD_MARGIN;
    const float fMaxY = terrain.GetMin().y + fHeight / 3.0f;
    const float fSpacing = std::sqrt((fMaxX - fMinX) * (fMaxY - fMinY) / static_cast<float>(iPerSide));
    const int iColumns = std::max(1, static_cast<int>((fMaxX - fMinX) / fSpacing));
    for (int i = 0; i < iPerSide; ++i)
        for (int iSide = 0; iSide < 2; ++iSide)
        {
            const float fX = fMinX + fSpacing * (0.5f + static_cast<float>(i % iColumns));
            const float fY = fMinY + fSpacing * (0.5f + static_cast<float>(i / iColumns));
            // The attacker's soldiers mirror the defender's across the map's middle.
            const float fMirrorY = terrain.GetMax().y - (fY - terrain.GetMin().y);
            VisVector_cl vPosition(fX, iSide == 0 ? fY : fMirrorY, 0.0f);
            vPosition.z = terrain.GetHeightAtPosition(vPosition);
            const char* szKind = i % 2 == 0 ? "Spearman" : "Archer";
            GameEntity* pEntity = GameEntityManager::sm_singleton.Create(szKind, vPosition, VisVector_cl());
            if (!pEntity || !pEntity->IsOfType(Actor::GetClassTypeId()))
            {
                std::fprintf(stderr, "bench_battle: soldier %d of side %d could not be made\n", i, iSide);
                return false;
            }
            pEntity->AddToWorld(iSide == 0 ? pCastle : pCamp);
            pEntity->SetStatic(false);
            if (bScans)
                ArmSoldier(pEntity);
            MarchSoldier(static_cast<Actor*>(pEntity), VisVector_cl(fX, iSide == 0 ? fMirrorY : fY, 0.0f));
        }
    manager.SetFirstStateFlag(false);
    return manager.NewGame();
}

// One frame of one tick, as the runner plays.
bool PlayTick()
{
    Vision::Timer.AdvanceTime(Nimbral::SimulationManager::TICK_SECONDS);
    return GameFramework::Instance().Run();
}

struct Result_s
{
    bool m_bOk = false;
    double m_fFirstMs = 0.0, m_fMean = 0.0, m_fP99 = 0.0, m_fMax = 0.0, m_fCallbacksPerTick = 0.0;
    double m_fAheadPerTick = 0.0;
    int m_iMoving = 0;
    uint64_t m_iHash = 0;
};

// The whole battle, from the map's load to the hash at the end.
Result_s RunBattle(int iPerSide, bool bScans)
{
    Result_s result;
    if (!SetUpBattle(iPerSide, bScans))
    {
        std::fprintf(stderr, "bench_battle: the battle could not be set up: %s\n",
                     Nimbral::GameManager::Instance().GetLastError().c_str());
        return result;
    }
    const double fFirstStart = WallMs();
    PlayTick(); // the paths are found here
    result.m_fFirstMs = WallMs() - fFirstStart;
    const uint64_t iCallbacksBefore = Scan::GetCallbackCount();
    const uint64_t iAheadBefore = ScanBatch::Instance().GetServedCount();
    std::vector<double> ticks;
    const uint32_t iTicks = MeasuredTicks();
    ticks.reserve(iTicks);
    for (uint32_t i = 0; i < iTicks; ++i)
    {
        const double fStart = WallMs();
        if (!PlayTick())
        {
            std::fprintf(stderr, "bench_battle: the game stopped on tick %u\n", i);
            return result;
        }
        ticks.push_back(WallMs() - fStart);
    }
    result.m_fCallbacksPerTick =
        static_cast<double>(Scan::GetCallbackCount() - iCallbacksBefore) / static_cast<double>(ticks.size());
    result.m_fAheadPerTick =
        static_cast<double>(ScanBatch::Instance().GetServedCount() - iAheadBefore) / static_cast<double>(ticks.size());
    for (const Actor* pActor : ActorTicker::Instance().GetActorsInOrder())
        result.m_iMoving += pActor->IsMoving(0.0001f) ? 1 : 0;
    result.m_iHash = Nimbral::GameManager::Instance().HashGameState();
    std::vector<double> sorted = ticks;
    std::sort(sorted.begin(), sorted.end());
    double fTotal = 0.0;
    for (double f : ticks)
        fTotal += f;
    result.m_fMean = fTotal / static_cast<double>(ticks.size());
    // The tick that 99 % of ticks do not exceed.
    result.m_fP99 = sorted[static_cast<size_t>(std::ceil(0.99 * static_cast<double>(sorted.size()))) - 1];
    result.m_fMax = sorted.back();
    result.m_bOk = true;
    return result;
}

// Each battle runs in a process of its own, forked before any game starts: the process-wide
// managers (the GUID counter, the generators) then begin every battle alike, so its hash does
// not depend on which battles ran before it.
Result_s RunBattleApart(int iPerSide, bool bScans)
{
    Result_s result;
    // The folder is made here, so that the parent removes it when it ends.
    BenchFolder::Path();
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(fds[0]);
        const Result_s own = RunBattle(iPerSide, bScans);
        const ssize_t written = ::write(fds[1], &own, sizeof(own));
        ::_exit(written == static_cast<ssize_t>(sizeof(own)) ? 0 : 1);
    }
    ::close(fds[1]);
    if (child > 0)
    {
        size_t iRead = 0;
        auto* pBytes = reinterpret_cast<char*>(&result);
        while (iRead < sizeof(result))
        {
            const ssize_t n = ::read(fds[0], pBytes + iRead, sizeof(result) - iRead);
            if (n <= 0)
                break;
            iRead += static_cast<size_t>(n);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (iRead != sizeof(result))
            result = Result_s();
    }
    ::close(fds[0]);
    return result;
}

void BM_Battle(benchmark::State& state)
{
    const int iPerSide = static_cast<int>(state.range(0));
    const bool bScans = state.range(1) != 0;
    for (auto _ : state)
    {
        const Result_s result = RunBattleApart(iPerSide, bScans);
        if (!result.m_bOk)
        {
            state.SkipWithError("the battle could not be set up or stopped early");
            return;
        }
        state.SetIterationTime(result.m_fMean * MeasuredTicks() / 1000.0);
        state.counters["units"] = 2.0 * iPerSide;
        state.counters["first_tick_ms"] = result.m_fFirstMs;
        state.counters["ms_mean"] = result.m_fMean;
        state.counters["ms_p99"] = result.m_fP99;
        state.counters["ms_max"] = result.m_fMax;
        state.counters["us_per_unit_tick"] = result.m_fMean * 1000.0 / (2.0 * iPerSide);
        state.counters["callbacks_per_tick"] = result.m_fCallbacksPerTick;
        // Scan executions per tick that took what the workers gathered ahead.
        state.counters["ahead_per_tick"] = result.m_fAheadPerTick;
        state.counters["moving_at_end"] = result.m_iMoving;
        char szLabel[64];
        std::snprintf(szLabel, sizeof(szLabel), "hash %016" PRIx64 ", %d workers", result.m_iHash,
                      WorkerPool::Instance().GetWorkerCount());
        state.SetLabel(szLabel);
    }
}
// Arguments: soldiers per side, scans (0 walking alone, 1 walking and scanning).
BENCHMARK(BM_Battle)
    ->ArgsProduct({{250, 500, 1000, 2000, 4000}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
