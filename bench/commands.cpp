// The cost of commands on the wire and on the tick: packing and unpacking a batch of 100,000
// command records (head plus a small payload, as a move order carries), and one simulation
// tick executing 1,000 due commands from eight players (the sort by issuer and the walk).
#include "commands/Action.h"
#include "commands/ActionManager.h"
#include "commands/PacketBuffer.h"
#include "nimbral/SimulationManager.h"
#include "players/PlayerManager.h"
#include "vision/VType.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

#include <vector>

using TorvaneBase::Action;

namespace
{
// MakeAction supplies the commands for all three benchmarks, and Setup must run before it, because
// it registers the class and its type id and creates the issuing players. Packing and unpacking
// work on a PacketBuffer alone, and Unpack has to mirror Pack. The tick benchmark bypasses the
// buffer: it puts commands straight into the shared ActionManager's execution list, sets the
// current tick to theirs and lets the manager run them.
constinit VModule g_BenchModule("CommandBench", "bench", "command benchmark classes", 1);

class BenchAction : public TorvaneBase::Action
{
    V_DECLARE_DYNCREATE(BenchAction)

public:
    // Pack writes this id at the head of a record and Setup registers the class under it, which is
    // how ReadRecord gets from bytes to a BenchAction.
    static constexpr int16_t TYPE_ID = 2000;

    void Execute() override { ++s_iExecuted; }
    // The chain of && stops at the first write that fails and returns false, so later fields are
    // not attempted.
    bool Pack(TorvaneBase::PacketBuffer& buffer) const override
    {
        return buffer.Write(TYPE_ID) && Action::Pack(buffer) && buffer.Write(m_iGUID) &&
               buffer.WriteVector(m_vTarget) && buffer.Write(m_iValue);
    }
    // The type id is not read here: ReadRecord has already taken it to choose the class. The
    // remaining fields follow in Pack's order.
    bool Unpack(TorvaneBase::PacketBuffer& buffer) override
    {
        return Action::Unpack(buffer) && buffer.Read(m_iGUID) && buffer.ReadVector(m_vTarget) &&
               buffer.Read(m_iValue);
    }

    int64_t m_iGUID = 0;
    VisVector_cl m_vTarget;
    int32_t m_iValue = 0;
    static inline int64_t s_iExecuted = 0;
};
V_IMPLEMENT_DYNCREATE(BenchAction, Action, &g_BenchModule)

void Setup()
{
    // A static initialised by a lambda runs once per process, so later benchmarks do not register
    // again or add eight more players.
    static const bool s_bDone = []
    {
        Vision::Error.SetEchoToStderr(false);
        Vision::GetTypeManager().RegisterModule(&g_BenchModule);
        TorvaneBase::Action::RegisterTypeID(BenchAction::TYPE_ID, BenchAction::GetClassTypeId());
        for (int i = 0; i < 8; ++i)
            TorvaneBase::PlayerManager::sm_singleton.CreatePlayer("bench", VColorRef(255, 255, 255, 255));
        return true;
    }();
    (void)s_bDone;
}

// For i = 10 the GUID is 1010, the target (10, 20, 0), the value 10 and the issuer the player at
// index 2.
BenchAction* MakeAction(int i)
{
    BenchAction* pAction = new BenchAction();
    pAction->m_iGUID = 1000 + i;
    pAction->m_vTarget = VisVector_cl(static_cast<float>(i), 2.0f * static_cast<float>(i), 0.0f);
    pAction->m_iValue = i;
    pAction->SetIssuer(
        TorvaneBase::PlayerManager::sm_singleton.GetPlayerByIndex(static_cast<uint32_t>(i % 8)));
    return pAction;
}

constexpr int RECORD_COUNT = 100000;
constexpr int DUE_COUNT = 1000;

void BM_PackRecords(benchmark::State& state)
{
    Setup();
    std::vector<VSmartPtr<BenchAction>> actions;
    for (int i = 0; i < RECORD_COUNT; ++i)
        actions.emplace_back(MakeAction(i));
    for (auto _ : state)
    {
        // Each iteration starts from a small buffer that cannot hold 100,000 records, so its
        // growth is part of the measured time.
        TorvaneBase::PacketBuffer buffer;
        buffer.Resize(1024);
        for (const VSmartPtr<BenchAction>& spAction : actions)
            spAction->Pack(buffer);
        benchmark::DoNotOptimize(buffer.GetData());
        state.counters["bytes"] = buffer.GetSize();
    }
    state.SetItemsProcessed(state.iterations() * RECORD_COUNT);
}
BENCHMARK(BM_PackRecords)->Unit(benchmark::kMillisecond);

void BM_UnpackRecords(benchmark::State& state)
{
    Setup();
    TorvaneBase::PacketBuffer packed;
    packed.Resize(1024);
    for (int i = 0; i < RECORD_COUNT; ++i)
    {
        const VSmartPtr<BenchAction> spAction = MakeAction(i);
        spAction->Pack(packed);
    }
    for (auto _ : state)
    {
        TorvaneBase::PacketBuffer buffer;
        // Reading uses up the buffer, so every iteration takes a new copy of the packed bytes; the
        // copy is timed too.
        buffer.CopyFrom(packed.GetData(), packed.GetSize());
        int iRead = 0;
        while (buffer.GetBytesLeft() > 0)
        {
            const VSmartPtr<TorvaneBase::Action> spAction = TorvaneBase::Action::ReadRecord(buffer);
            // Without this break, a record that cannot be read might leave bytes behind and keep
            // the loop running.
            if (!spAction)
                break;
            ++iRead;
        }
        if (iRead != RECORD_COUNT)
            state.SkipWithError("records lost");
    }
    state.SetItemsProcessed(state.iterations() * RECORD_COUNT);
}
BENCHMARK(BM_UnpackRecords)->Unit(benchmark::kMillisecond);

void BM_TickExecutingDueCommands(benchmark::State& state)
{
    Setup();
    TorvaneBase::ActionManager& manager = TorvaneBase::ActionManager::Instance();
    Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    uint32_t iTick = 1000;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < DUE_COUNT; ++i)
        {
            BenchAction* pAction = MakeAction(i);
            // All 1,000 commands are due on the tick about to run. Issuers alternate from one
            // command to the next, 125 each, so the sort has real work to do.
            pAction->SetExecuteTick(static_cast<int32_t>(iTick));
            manager.GetExecutionList().Add(pAction);
        }
        simulation.SetCurrentTick(iTick);
        state.ResumeTiming();

        manager.RunSimulationTick();

        state.PauseTiming();
        // Leftovers would add to the next iteration's batch and distort its time, so they are
        // reported as an error.
        if (!manager.GetExecutionList().IsEmpty())
            state.SkipWithError("commands left over");
        ++iTick;
        // The timer must be running again when the loop turns, because the next pass begins by
        // pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * DUE_COUNT);
}
BENCHMARK(BM_TickExecutingDueCommands)->Unit(benchmark::kMicrosecond);
} // namespace
