// A unit walking through a gatehouse's passage: it takes the passage as its tunnel while inside
// (its paths then start from the passage's connection, signed by the direction), is off the
// ground there, and the gatehouse's script hears the entry, each new segment and the exit.

#include "../entities/EntityTestSupport.h"
#include "UnitModelSupport.h"

#include "actors/Actor.h"
#include "actors/ChoreStack.h"
#include "actors/GotoPositionChore.h"
#include "entities/GameEntityManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/IntegerPoint2D.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/TunnelComponent.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisError.h"

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// A passage of three nodes through the wall at y = 0, from south to north.
const char* const BUILDINGS = R"(<definitions type="GenericEntityDefinition">
  <gatehouse name="Gatehouse">
    <scripting path="scripts/gatehouse.lua"/>
    <tunnel name="passage" penalty="10" enabled="true">
      <pathnodes>
        <pathnode><position x="0" y="-400" z="0"/></pathnode>
        <pathnode><position x="0" y="0" z="0"/></pathnode>
        <pathnode><position x="0" y="400" z="0"/></pathnode>
      </pathnodes>
    </tunnel>
  </gatehouse>
</definitions>)";

const char* const GATEHOUSE_SCRIPT = R"(
function OnEnterTunnel(self, tunnel, actor, forward)
  Record("enter " .. tostring(forward) .. " " .. tostring(tunnel ~= nil and actor ~= nil))
end
function OnExitTunnel(self, tunnel, actor, forward) Record("exit " .. tostring(forward)) end
function OnTunnelSegmentChanged(self, tunnel, actor, forward, segment)
  Record("segment " .. tostring(forward) .. " " .. segment)
end
)";

class ActorTunnelTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/gatehouse.lua", GATEHOUSE_SCRIPT);
        Write("definitions/buildings.xml", BUILDINGS);
        UnitModel::Load([this](const std::string& path, const std::string& text) { Write(path, text); });
        UnitModel::DefineWalker([this](const std::string& path, const std::string& text) { Write(path, text); });
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/buildings.xml");
        Vision::Error.SetEchoToStderr(false);
        PathFindingManager& finder = PathFindingManager::sm_singleton;
        ASSERT_TRUE(finder.Init());
        finder.LoadMesh(VVertex2f(-10000.0f, -10000.0f), VVertex2f(10000.0f, 10000.0f));
        TerrainManager::sm_singleton.SetBounds(VVertex2f(-10000.0f, -10000.0f),
                                               VVertex2f(10000.0f, 10000.0f));
        // A wall across the whole map: the passage is the only way north.
        const IntegerPoint2D wall[] = {{-10500, -100}, {-10500, 100}, {10500, 100}, {10500, -100}};
        ASSERT_NE(finder.AddObstacle(wall, 4), nullptr);
        Nimbral::SimulationManager::Instance().AddSimulationFrequency("GameUpdateTick", 1);
        Nimbral::SimulationManager::Instance().SetCurrentTick(100);

        Nimbral::ScopedSimulationTick tick;
        m_pGate = GameEntityManager::sm_singleton.Create("Gatehouse", VisVector_cl(0, 0, 0), VisVector_cl());
        ASSERT_NE(m_pGate, nullptr);
        m_pGate->AddToWorld(nullptr);
        m_pPassage = m_pGate->GetTunnelComponentByName("passage");
        ASSERT_NE(m_pPassage, nullptr);
        ASSERT_TRUE(m_pPassage->IsEnabled());
        m_pWalker = static_cast<Actor*>(
            GameEntityManager::sm_singleton.Create("Walker", VisVector_cl(0, -3000, 0), VisVector_cl()));
        UnitModel::Give(m_pWalker);
        m_pWalker->AddGait(UnitModel::Animation("units.walk"), 4.0f, false, false, -1);
        m_pWalker->AddToWorld(nullptr);
        EntityTest::Recorded().clear();
    }

    void TearDown() override
    {
        EntityFixture::TearDown();
        PathFindingManager::sm_singleton.DeInit();
        UnitModel::Unload();
    }

    void Go(float fY)
    {
        Nimbral::ScopedSimulationTick tick;
        m_pWalker->GetChoreStack()->Push(new GotoPositionChore(VisVector_cl(0, fY, 0), 0, false, 1.0f),
                                         Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    }

    // Ticks until the walk ends (or the limit), keeping each change of the unit's tunnel
    // connection and off-ground flag as "<connection> <off ground>".
    std::vector<std::string> Walk(int iLimit)
    {
        std::vector<std::string> states;
        for (int i = 0; i < iLimit && m_pWalker->GetChoreStack()->GetCount() > 1; ++i)
        {
            Nimbral::SimulationManager::Instance().RunTick();
            const std::string state = std::to_string(m_pWalker->GetTunnelConnection()) + " " +
                                      (m_pWalker->IsOffGround() ? "off" : "on");
            if (states.empty() || states.back() != state)
                states.push_back(state);
        }
        return states;
    }

    // Saves the gatehouse and the unit, clears every entity away and loads the two back, as a
    // saved game does.
    void SaveAndLoad()
    {
        VArchive out;
        out.WriteObject(m_pGate);
        out.WriteObject(m_pWalker);
        {
            Nimbral::ScopedSimulationTick tick;
            Nimbral::EntityManager::Instance().Reset();
        }
        Nimbral::GUIDManager::Instance().Reset();
        ASSERT_EQ(PathFindingManager::sm_singleton.GetTunnelCount(), 0);

        Nimbral::ScopedSimulationTick tick;
        VArchive in(out.GetBuffer());
        VSmartPtr<GameEntity> gate = in.ReadObject<GameEntity>();
        VSmartPtr<Actor> walker = in.ReadObject<Actor>();
        ASSERT_TRUE(in.Close());
        Nimbral::EntityManager& entities = Nimbral::EntityManager::Instance();
        ASSERT_TRUE(entities.AddRestoredEntity(gate) && entities.AddRestoredEntity(walker));
        ASSERT_TRUE(entities.InitRestoredEntity(gate) && entities.InitRestoredEntity(walker));
        m_pGate = gate;
        m_pWalker = walker;
        m_pPassage = m_pGate->GetTunnelComponentByName("passage");
        ASSERT_NE(m_pPassage, nullptr);
    }

    GameEntity* m_pGate = nullptr;
    TunnelComponent* m_pPassage = nullptr;
    Actor* m_pWalker = nullptr;
};
} // namespace

// North through the passage and back south: inside, the unit's connection is the passage's, negated
// on the way back; the gatehouse hears entry, the middle node and the exit, each with the direction.
TEST_F(ActorTunnelTest, AWalkThroughThePassageIsReportedBothWays)
{
    const int32_t id = m_pPassage->GetConnectionId();
    ASSERT_GE(id, 2);

    Go(3000.0f);
    EXPECT_EQ(Walk(2000), (std::vector<std::string>{"-1 on", std::to_string(id) + " off", "-1 on"}));
    EXPECT_EQ(m_pWalker->GetChoreStack()->GetCount(), 1u) << "arrived";
    EXPECT_GT(m_pWalker->GetLockstepPosition().y, 2000.0f);
    EXPECT_EQ(EntityTest::Recorded(),
              (std::vector<std::string>{"enter true true", "segment true 1", "exit true"}));

    EntityTest::Recorded().clear();
    Go(-3000.0f);
    EXPECT_EQ(Walk(2000), (std::vector<std::string>{"-1 on", std::to_string(-id) + " off", "-1 on"}));
    EXPECT_LT(m_pWalker->GetLockstepPosition().y, -2000.0f);
    EXPECT_EQ(EntityTest::Recorded(),
              (std::vector<std::string>{"enter false true", "segment false 1", "exit false"}));
    EXPECT_EQ(m_pWalker->GetTunnel(), nullptr);
}

// The passage closed while the unit is inside carries it out: the exit is reported with the
// unit's direction and it stands on the ground again.
TEST_F(ActorTunnelTest, APassageClosedAroundTheUnitLetsItOut)
{
    Go(3000.0f);
    for (int i = 0; i < 1000 && !m_pWalker->GetTunnel(); ++i)
        Nimbral::SimulationManager::Instance().RunTick();
    ASSERT_EQ(m_pWalker->GetTunnel(), m_pPassage);
    EntityTest::Recorded().clear();

    Nimbral::ScopedSimulationTick tick;
    m_pPassage->SetEnabled(false);
    EXPECT_EQ(m_pWalker->GetTunnel(), nullptr);
    EXPECT_EQ(m_pWalker->GetTunnelConnection(), -1);
    EXPECT_FALSE(m_pWalker->IsOffGround());
    ASSERT_FALSE(EntityTest::Recorded().empty());
    EXPECT_EQ(EntityTest::Recorded().front(), "exit true");
}

// Listening is not saved: a unit saved on its way to the passage still takes it after loading,
// and one saved inside it is still let out when the passage closes.
TEST_F(ActorTunnelTest, AUnitSavedOnItsWayStillTakesThePassage)
{
    Go(3000.0f);
    for (int i = 0; i < 100; ++i)
        Nimbral::SimulationManager::Instance().RunTick();
    ASSERT_EQ(m_pWalker->GetTunnel(), nullptr);
    SaveAndLoad();
    EntityTest::Recorded().clear();
    const int32_t id = m_pPassage->GetConnectionId();
    EXPECT_EQ(Walk(2000), (std::vector<std::string>{"-1 on", std::to_string(id) + " off", "-1 on"}));
    EXPECT_EQ(EntityTest::Recorded(),
              (std::vector<std::string>{"enter true true", "segment true 1", "exit true"}));

    Go(-3000.0f);
    for (int i = 0; i < 1000 && !m_pWalker->GetTunnel(); ++i)
        Nimbral::SimulationManager::Instance().RunTick();
    ASSERT_NE(m_pWalker->GetTunnel(), nullptr);
    SaveAndLoad();
    EXPECT_EQ(m_pWalker->GetTunnel(), m_pPassage);
    EXPECT_EQ(m_pWalker->GetTunnelConnection(), -m_pPassage->GetConnectionId());
    EntityTest::Recorded().clear();
    Nimbral::ScopedSimulationTick tick;
    m_pPassage->SetEnabled(false);
    EXPECT_EQ(m_pWalker->GetTunnel(), nullptr);
    ASSERT_FALSE(EntityTest::Recorded().empty());
    EXPECT_EQ(EntityTest::Recorded().front(), "exit false");
}
