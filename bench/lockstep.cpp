// Lockstep figures: the state hash peers exchange every turn frame, over 2,000 buildings, and a
// command batch of 1,000 commands packed as the sender does and read back as every receiver does.
// (The full-state hash of 2,000 entities is bench_savegame's BM_StateHash.)

#include "commands/Action.h"
#include "commands/DeleteAction.h"
#include "commands/PacketBuffer.h"
#include "commands/TauntAction.h"
#include "commands/TradeAction.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GenericEntityDefinition.h"
#include "framework/LibraryStartup.h"
#include "network/NetworkPeerSync.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

using namespace TorvaneBase;

namespace
{
// Fills a grid of 50 columns and 40 rows without a gap. It is also the item count reported per
// iteration, whatever number of entities the sync list really returns.
constexpr int ENTITY_COUNT = 2000;

void BM_SyncHash(benchmark::State& state)
{
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    tinyxml2::XMLDocument doc;
    // The definition is parsed from memory, so no data file is needed. Its name has to match the
    // one passed to Create below.
    doc.Parse(R"(<hut name="Hut"><placement type="2"/></hut>)");
    VSmartPtr<GameEntityDefinition> spDefinition = new GenericEntityDefinition();
    spDefinition->LoadFromXML(doc.RootElement());
    spDefinition->GetGroups().insert("Building");
    GameEntityManager::sm_singleton.AddDefinition(spDefinition);
    int iHashed = 0;
    {
        // The tick scope covers creation and set-up only. It closes with this block, before the
        // timed loop starts.
        Nimbral::ScopedSimulationTick tick;
        for (int i = 0; i < ENTITY_COUNT; ++i)
        {
            // Entities stand 200 units apart, so no two share a position: i = 0 is at (0, 0), i =
            // 51 at (200, 200) and i = 1999 at (9800, 7800).
            GameEntity* pEntity = GameEntityManager::sm_singleton.Create(
                "Hut",
                VisVector_cl(static_cast<float>(i % 50) * 200.0f, static_cast<float>(i / 50) * 200.0f, 0.0f),
                VisVector_cl());
            pEntity->AddToWorld(nullptr);
            // Plain definitions carry no lockstep transform; units and buildings of a game do.
            if (!pEntity->GetLockstep())
                pEntity->AddComponent(new Nimbral::LockstepTransformComponent());
            pEntity->GetLockstep()->SetEnabled(true);
        }
    }
    for (auto _ : state)
    {
        // The list is gathered anew in every iteration, so the figure covers selecting the
        // entities as well as hashing them.
        const std::vector<GameEntity*> entities = NetworkPeerSync::GetSyncEntities(-1, -1);
        iHashed = static_cast<int>(entities.size());
        benchmark::DoNotOptimize(NetworkPeerSync::ComputeEntityHash(entities));
    }
    state.counters["entities"] = iHashed;
    // Hashed once more outside the timing: 1 means the result was not zero, a quick sign that the
    // hash had something to work on.
    state.counters["nonzero"] =
        NetworkPeerSync::ComputeEntityHash(NetworkPeerSync::GetSyncEntities(-1, -1)) != 0;
    state.SetItemsProcessed(state.iterations() * ENTITY_COUNT);
    // The library may call this function several times while it settles the iteration count. These
    // singletons outlive a call, so without the resets the next run would add its 2,000 entities
    // to the old ones.
    Nimbral::EntityManager::Instance().Reset();
    GameEntityManager::sm_singleton.Clear();
    Nimbral::GUIDManager::Instance().Reset();
}
BENCHMARK(BM_SyncHash)->Unit(benchmark::kMicrosecond);

constexpr int BATCH_COMMANDS = 1000;

// The batch of a busy network step: trades, demolitions and taunts in turn.
std::vector<VSmartPtr<Action>> MakeCommands()
{
    // Every value derives from i, so packing and unpacking work on equal batches. For example, i =
    // 9 gives TradeAction(1, 3, 20, false, false) and i = 10 gives DeleteAction(1010).
    std::vector<VSmartPtr<Action>> commands;
    for (int i = 0; i < BATCH_COMMANDS; ++i)
    {
        VSmartPtr<Action> spAction;
        if (i % 3 == 0)
            spAction = new TradeAction(i % 4, 1 + i % 7, 20, false, i % 2 == 0);
        else if (i % 3 == 1)
            spAction = new DeleteAction(1000 + i);
        else
            spAction = new TauntAction(1 + i % 3);
        // Ten neighbouring commands share a tick, which spreads the batch over ticks 1000 to 1099.
        spAction->SetExecuteTick(1000 + i / 10);
        commands.push_back(spAction);
    }
    return commands;
}

void BM_BatchPack(benchmark::State& state)
{
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    const std::vector<VSmartPtr<Action>> commands = MakeCommands();
    int32_t iBytes = 0;
    for (auto _ : state)
    {
        // A new buffer per iteration puts its creation and sizing into the measured time.
        PacketBuffer buffer;
        buffer.Resize(1024);
        // One byte, then the command count as four bytes, then the records. BM_BatchUnpack relies
        // on this order.
        buffer.Write(static_cast<uint8_t>(7));
        buffer.Write(static_cast<int32_t>(commands.size()));
        for (const VSmartPtr<Action>& spAction : commands)
            spAction->Pack(buffer);
        iBytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetData());
    }
    state.counters["bytes"] = iBytes;
    state.SetItemsProcessed(state.iterations() * BATCH_COMMANDS);
}
BENCHMARK(BM_BatchPack)->Unit(benchmark::kMicrosecond);

void BM_BatchUnpack(benchmark::State& state)
{
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    const std::vector<VSmartPtr<Action>> commands = MakeCommands();
    // Packed once before the timing, with the same layout as in BM_BatchPack.
    PacketBuffer packed;
    packed.Resize(1024);
    packed.Write(static_cast<uint8_t>(7));
    packed.Write(static_cast<int32_t>(commands.size()));
    for (const VSmartPtr<Action>& spAction : commands)
        spAction->Pack(packed);
    int iRead = 0;
    for (auto _ : state)
    {
        PacketBuffer buffer;
        buffer.CopyFrom(packed.GetData(), packed.GetSize());
        // Steps over the leading byte, so that the next read starts at the count.
        buffer.SetPosition(1);
        int32_t iCount = 0;
        buffer.Read(iCount);
        iRead = 0;
        // A null record is not counted but does not end the loop, so a "commands" counter below
        // 1000 shows that some records gave no action.
        for (int32_t i = 0; i < iCount; ++i)
            if (VSmartPtr<Action> spAction = Action::ReadRecord(buffer))
                ++iRead;
    }
    state.counters["commands"] = iRead;
    state.SetItemsProcessed(state.iterations() * BATCH_COMMANDS);
}
BENCHMARK(BM_BatchUnpack)->Unit(benchmark::kMicrosecond);
} // namespace
