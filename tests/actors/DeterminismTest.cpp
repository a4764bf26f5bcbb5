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
const char* const DEFINITIONS = R"(<definitions type="ActorDefinition">
  <unit name="Walker"><scripting path="scripts/walker.lua"/></unit>
</definitions>)";

class DeterminismTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/walker.lua", "function DoChore(self, chore, id, phase) return 0 end\n");
        Write("definitions/units.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
        UnitModel::Load([this](const std::string& n, const std::string& c) { Write(n, c); });
        Vision::Error.SetEchoToStderr(false);
        ASSERT_TRUE(PathFindingManager::sm_singleton.Init());
        TerrainManager::sm_singleton.SetBounds(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f));
        Nimbral::SimulationManager::Instance().AddSimulationFrequency("GameUpdateTick", 1);
    }

    void TearDown() override
    {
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

    // 200 units walk among 60 buildings for 2,000 ticks, each to a point drawn from its own
    // number, a new order whenever one ends; the state after tick 1,000 and at the end.
    static std::pair<uint32_t, uint32_t> Play()
    {
        PathFindingManager& finder = PathFindingManager::sm_singleton;
        finder.LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f));
        for (int i = 0; i < 60; ++i)
        {
            const int32_t x = 2000 + (i % 10) * 1700, y = 2000 + (i / 10) * 2700, h = 250;
            const IntegerPoint2D square[] = {{x - h, y - h}, {x - h, y + h}, {x + h, y + h}, {x + h, y - h}};
            finder.AddObstacle(square, 4);
        }
        Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
        simulation.SetCurrentTick(0);
        std::vector<Actor*> units;
        {
            Nimbral::ScopedSimulationTick tick;
            for (int i = 0; i < 200; ++i)
            {
                const float x = 1500.0f + float((i * 7919) % 17000),
                            y = 1500.0f + float((i * 104729) % 17000);
                auto* actor = static_cast<Actor*>(
                    GameEntityManager::sm_singleton.Create("Walker", VisVector_cl(x, y, 0), VisVector_cl()));
                UnitModel::Give(actor);
                actor->AddGait(UnitModel::Animation("units.walk"), 2.0f + float(i % 5), false, false, -1);
                actor->AddToWorld(nullptr);
                units.push_back(actor);
            }
        }
        std::pair<uint32_t, uint32_t> hashes;
        for (uint32_t t = 0; t < 2000; ++t)
        {
            for (size_t i = 0; i < units.size(); ++i)
            {
                ChoreStack* stack = units[i]->GetChoreStack();
                if (stack->GetCount() > 1)
                    continue;
                const uint32_t n = uint32_t(i) * 31u + t;
                const VisVector_cl target(1500.0f + float((n * 2654435761u) % 17000u),
                                          1500.0f + float((n * 40503u) % 17000u), 0.0f);
                Nimbral::ScopedSimulationTick tick;
                stack->Push(new GotoPositionChore(target, 0, false, 1.0f), Chore::PHASE_KEEP,
                            Chore::DEFAULT_FLAGS);
            }
            simulation.RunTick();
            if (t == 999)
                hashes.first = UnitState();
        }
        hashes.second = UnitState();
        {
            Nimbral::ScopedSimulationTick tick;
            Nimbral::EntityManager::Instance().Reset();
        }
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
