/*
 * Plays one crowd of walking units twice and compares checksums of what the units are, so a
 * difference in position, heading or chores fails a test. Play builds the whole world, runs it to
 * tick 2,000 and takes it down again, returning one hash from halfway and one from the end. One
 * test repeats the play from the start; the other starts the second play from units that the first
 * one saved halfway. Orders come from arithmetic on unit index and tick, not from a random source,
 * so two plays can differ only through the simulation or the save.
 */
#include "../entities/EntityTestSupport.h"
#include "UnitModelSupport.h"

#include "actors/Actor.h"
#include "actors/ActorTicker.h"
#include "actors/ChoreStack.h"
#include "actors/GotoPositionChore.h"
#include "entities/GameEntityManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/PathFindingManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"

#include <cstring>
#include <vector>

using namespace TorvaneBase;

namespace
{
class DeterminismTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        UnitModel::DefineWalker([this](const std::string& n, const std::string& c) { Write(n, c); });
        UnitModel::Load([this](const std::string& n, const std::string& c) { Write(n, c); });
        Vision::Error.SetEchoToStderr(false);
        ASSERT_TRUE(PathFindingManager::sm_singleton.Init());
        TerrainManager::sm_singleton.SetBounds(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f));
        Nimbral::SimulationManager::Instance().AddSimulationFrequency("GameUpdateTick", 1);
    }

    void TearDown() override
    {
        // The base fixture goes down first, while the path finder and the model are still up;
        // those two then follow in reverse of their set-up.
        EntityFixture::TearDown();
        PathFindingManager::sm_singleton.DeInit();
        UnitModel::Unload();
    }

    // What the units are: position, heading and the description of every chore, hashed.
    static uint32_t UnitState()
    {
        VArchive state;
        for (const Actor* actor : ActorTicker::Instance().GetActorsInOrder())
        {
            // Ids and raw values go in unrounded and in ticker order, so the hash also changes
            // when the same units are listed in another order.
            state << uint32_t(actor->GetUniqueID()) << actor->GetLockstepPosition()
                  << actor->GetLockstep()->GetOrientation().x << actor->GetTargetAngle();
            const ChoreStack* stack = actor->GetChoreStack();
            for (uint32_t i = 0; i < stack->GetCount(); ++i)
            {
                VString text;
                stack->GetChore(i)->Describe(text);
                state.WriteStringBinary(text.AsChar());
            }
        }
        return VSceneFile::Checksum(state.GetBuffer().data(), state.GetBuffer().size());
    }

    static std::vector<uint8_t> SaveUnits()
    {
        VArchive out;
        const std::vector<Actor*> units = ActorTicker::Instance().GetActorsInOrder();
        // The count goes first because LoadUnits reads it to know how many objects follow.
        out << uint32_t(units.size());
        for (Actor* actor : units)
            out.WriteObject(actor);
        return out.GetBuffer();
    }

    // As a saved game is loaded: every unit read, then registered, then initialised.
    static bool LoadUnits(const std::vector<uint8_t>& bytes)
    {
        VArchive in(bytes);
        uint32_t count = 0;
        in >> count;
        std::vector<VSmartPtr<Actor>> units;
        for (uint32_t i = 0; i < count; ++i)
            units.push_back(in.ReadObject<Actor>());
        // The archive is checked before the first unit is registered, so a bad save adds nothing
        // to the entity manager.
        if (!in.Close())
            return false;
        Nimbral::EntityManager& entities = Nimbral::EntityManager::Instance();
        for (Actor* actor : units)
            if (!entities.AddRestoredEntity(actor))
                return false;
        // A second pass, so that the other units are already registered when one initialises.
        for (Actor* actor : units)
            if (!entities.InitRestoredEntity(actor))
                return false;
        return true;
    }

    // 200 units walk among 60 buildings for 2,000 ticks, each to a point drawn from its own
    // number, a new order whenever one ends; the state after tick 1,000 and at the end. A play
    // may keep the units as saved after tick 1,000, or start there from such a save.
    static std::pair<uint32_t, uint32_t> Play(std::vector<uint8_t>* pSaveAt1000 = nullptr,
                                              const std::vector<uint8_t>* pLoad = nullptr)
    {
        PathFindingManager& finder = PathFindingManager::sm_singleton;
        finder.LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f));
        for (int i = 0; i < 60; ++i)
        {
            // A grid of ten by six squares, 500 wide: the first is centred on (2000, 2000), the
            // last on (17300, 15500).
            const int32_t x = 2000 + (i % 10) * 1700, y = 2000 + (i / 10) * 2700, h = 250;
            const IntegerPoint2D square[] = {{x - h, y - h}, {x - h, y + h}, {x + h, y + h}, {x + h, y - h}};
            finder.AddObstacle(square, 4);
        }
        Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
        std::pair<uint32_t, uint32_t> hashes;
        uint32_t first = 0;
        if (pLoad)
        {
            // The obstacles above are laid for a loaded play too, as SaveUnits writes only units;
            // the clock must then stand where the saving play left it.
            simulation.SetCurrentTick(1000);
            Nimbral::ScopedSimulationTick tick;
            EXPECT_TRUE(LoadUnits(*pLoad));
            hashes.first = UnitState();
            first = 1000;
        }
        else
        {
            simulation.SetCurrentTick(0);
            Nimbral::ScopedSimulationTick tick;
            for (int i = 0; i < 200; ++i)
            {
                // Starts are spread over 1500 to 18499 on both axes; unit 3 stands at (8257,
                // 9687).
                const float x = 1500.0f + float((i * 7919) % 17000),
                            y = 1500.0f + float((i * 104729) % 17000);
                auto* actor = static_cast<Actor*>(
                    GameEntityManager::sm_singleton.Create("Walker", VisVector_cl(x, y, 0), VisVector_cl()));
                UnitModel::Give(actor);
                actor->AddGait(UnitModel::Animation("units.walk"), 2.0f + float(i % 5), false, false, -1);
                actor->AddToWorld(nullptr);
            }
        }
        // The index in this list seeds the orders below, so a load must give the units back in the
        // same order or they get other targets.
        const std::vector<Actor*> units = ActorTicker::Instance().GetActorsInOrder();
        for (uint32_t t = first; t < 2000; ++t)
        {
            for (size_t i = 0; i < units.size(); ++i)
            {
                ChoreStack* stack = units[i]->GetChoreStack();
                // One chore is the unit's base; a second means that its walk is still running.
                if (stack->GetCount() > 1)
                    continue;
                // Unsigned products wrap, which is well defined, so targets repeat exactly. Unit 2
                // at tick 0 has n = 62 and walks to (5434, 13686).
                const uint32_t n = uint32_t(i) * 31u + t;
                const VisVector_cl target(1500.0f + float((n * 2654435761u) % 17000u),
                                          1500.0f + float((n * 40503u) % 17000u), 0.0f);
                Nimbral::ScopedSimulationTick tick;
                stack->Push(new GotoPositionChore(target, 0, false, 1.0f), Chore::PHASE_KEEP,
                            Chore::DEFAULT_FLAGS);
            }
            simulation.RunTick();
            // This is the end of the thousandth tick. A loaded play starts at t = 1000 and never
            // gets here, so it keeps the hash taken right after loading.
            if (t == 999)
            {
                hashes.first = UnitState();
                if (pSaveAt1000)
                    *pSaveAt1000 = SaveUnits();
            }
        }
        hashes.second = UnitState();
        {
            Nimbral::ScopedSimulationTick tick;
            Nimbral::EntityManager::Instance().Reset();
        }
        // Ids are part of the hash, so the next play in this process must not carry on from this
        // one's.
        Nimbral::GUIDManager::Instance().Reset();
        finder.UnloadMesh();
        return hashes;
    }
};
} // namespace

// Two plays of the same orders give the same units, bit for bit, halfway and at the end.
TEST_F(DeterminismTest, TheSameOrdersGiveTheSameUnitsOnEveryRun)
{
    const auto first = Play();
    const auto second = Play();
    EXPECT_EQ(first.first, second.first);
    EXPECT_EQ(first.second, second.second);
    EXPECT_NE(first.first, first.second) << "the units moved on";
}

// Units saved after tick 1,000 load back with the same positions, headings and chores, and walk
// on to the same end as the units that were never saved.
TEST_F(DeterminismTest, UnitsSavedHalfwayLoadBackAndEndTheSame)
{
    std::vector<uint8_t> save;
    const auto straight = Play(&save);
    ASSERT_FALSE(save.empty());
    const auto loaded = Play(nullptr, &save);
    // Compares the units just loaded with those just saved; the end hash below also catches lost
    // state that UnitState leaves out but that steers later movement.
    EXPECT_EQ(straight.first, loaded.first);
    EXPECT_EQ(straight.second, loaded.second);
}
