#include "../entities/EntityTestSupport.h"
#include "UnitModelSupport.h"

#include "actors/Actor.h"
#include "actors/ActorTicker.h"
#include "actors/ChoreStack.h"
#include "actors/ScriptChore.h"
#include "entities/FlyerComponent.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/SpatialTestInfo.h"
#include "entities/VisionPoseDriver.h"
#include "environment/DayManager.h"
#include "framework/GameFramework.h"
#include "grid/ShroudLayer.h"
#include "nimbral/EntityManager.h"
#include "nimbral/Event.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "os/CRuntime.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VHash64.h"
#include "vision/VisError.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Each unit script records its calls under its own name.
std::string UnitScript(const char* szName)
{
    return std::string("name = \"") + szName + R"("
function DoChore(self, chore, id, phase) Record(name .. " DoChore " .. id .. " " .. phase) return 0 end
function DoFunction(self, what, flag)
  if what == "OnMoving" or what:find("Animation") then Record(name .. " " .. what .. " " .. tostring(flag)) end
end
Actor = {}
function Actor.ResolveChoreName(self, id) return "Work" end
seen = 0
function SetSeen(value) seen = value end
function Actor.IsVisibleToPlayer(self, player) Record(name .. " asked") return seen end
function Actor.OnShroudChanged(self) Record(name .. " shroud") end
function Actor.OnGroundEntityChanged(self, ground) Record(name .. " ground " .. tostring(ground ~= nil)) end
)";
}

const char* const DEFINITIONS = R"(<definitions type="ActorDefinition">
  <unit name="Spearman"><scripting path="scripts/spearman.lua"/></unit>
  <unit name="Archer"><scripting path="scripts/archer.lua"/></unit>
</definitions>)";

// Platforms a unit can stand on: a plane 50 above the ground, and one sunk below it.
const char* const PLATFORMS = R"(<definitions type="GenericEntityDefinition">
  <platform name="Deck">
    <collisionplane><min x="-100" y="-100" z="45"/><max x="100" y="100" z="50"/></collisionplane>
    <selectionboundingbox><min x="-100" y="-100" z="0"/><max x="100" y="100" z="50"/></selectionboundingbox>
  </platform>
  <platform name="Cellar">
    <collisionplane><min x="-100" y="-100" z="-20"/><max x="100" y="100" z="-10"/></collisionplane>
    <selectionboundingbox><min x="-100" y="-100" z="-20"/><max x="100" y="100" z="0"/></selectionboundingbox>
  </platform>
</definitions>)";

class ActorTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/spearman.lua", UnitScript("Spearman"));
        Write("scripts/archer.lua", UnitScript("Archer"));
        Write("definitions/units.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
        UnitModel::Load([this](const std::string& n, const std::string& c) { Write(n, c); });
        Nimbral::SimulationManager::Instance().AddSimulationFrequency("GameUpdateTick", 1);
        Nimbral::SimulationManager::Instance().SetCurrentTick(1200);
        m_pActor = Make("Spearman");
        EntityTest::Recorded().clear();
    }

    void TearDown() override
    {
        EntityFixture::TearDown();
        UnitModel::Unload();
    }

    static Actor* Make(const char* szDefinition)
    {
        return static_cast<Actor*>(
            GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(100, 100, 0), VisVector_cl()));
    }

    std::string Prefix(const char* szLevel) const
    {
        return std::string("[ACTOR ") + szLevel +
               "] (1200)(Spearman UID:" + std::to_string(m_pActor->GetUniqueID()) + ") Work[0:-3] : ";
    }

    Nimbral::ScopedSimulationTick m_Tick;
    Actor* m_pActor = nullptr;
};
} // namespace

// A unit made from a definition carries one bottom script chore, id 0, not yet started; the
// same definition again changes nothing, another one gives a fresh chore and an empty gait table.
TEST_F(ActorTest, SetDefinitionLeavesOneScriptChore)
{
    ChoreStack* stack = m_pActor->GetChoreStack();
    ASSERT_EQ(1u, stack->GetCount());
    ASSERT_TRUE(stack->GetTop()->IsOfType(ScriptChore::GetClassTypeId()));
    const auto* bottom = static_cast<const ScriptChore*>(stack->GetTop());
    // A fresh chore may take the memory of the one it replaces: the old one is known by its life.
    const VWeakPtr<Chore> wpBottom(stack->GetTop());
    EXPECT_EQ(0, bottom->GetChoreID());
    EXPECT_EQ(Chore::PHASE_NOT_STARTED, bottom->GetPhase());

    m_pActor->AddGait(3, 2.0f, false, false, -1);
    m_pActor->SetDefinition(m_pActor->GetDefinition());
    EXPECT_TRUE(wpBottom.IsValid());
    EXPECT_EQ(bottom, stack->GetTop());
    EXPECT_EQ(1u, m_pActor->GetGaitCount());

    m_pActor->SetDefinition(GameEntityManager::sm_singleton.GetDefinition("Archer"));
    ASSERT_EQ(1u, stack->GetCount());
    EXPECT_FALSE(wpBottom.IsValid()) << "the old chore went with the old definition";
    EXPECT_EQ(0, static_cast<const ScriptChore*>(stack->GetTop())->GetChoreID());
    EXPECT_EQ(Chore::PHASE_NOT_STARTED, stack->GetTop()->GetPhase());
    EXPECT_EQ(0u, m_pActor->GetGaitCount());
    EXPECT_EQ((std::vector<std::string>{"Spearman DoChore 0 999"}), EntityTest::Recorded());
}

// Appending, overwriting and refusing, with the refusal's log line character for character.
TEST_F(ActorTest, AddGaitAppendsOverwritesAndRefuses)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(i, m_pActor->AddGait(10 + i, 1.0f, false, false, -1));
    VisLogCapture log;
    EXPECT_EQ(3, m_pActor->AddGait(20, 4.0f, true, true, -1));
    EXPECT_EQ(1, m_pActor->AddGait(21, 5.0f, false, true, 1));
    EXPECT_EQ(-1, m_pActor->AddGait(22, 6.0f, false, false, 4));
    EXPECT_EQ(3, m_pActor->AddGait(23, 7.0f, false, false, 3)) << "the last index inside the table";
    ASSERT_EQ(4u, m_pActor->GetGaitCount());
    const Actor::Gait_s* gait = m_pActor->GetGaitRecord(1);
    EXPECT_EQ(1, gait->m_iID);
    EXPECT_EQ(21, gait->m_iAnimationID);
    EXPECT_EQ(5.0f, gait->m_fSpeed);
    EXPECT_TRUE(gait->m_bReversed);
    EXPECT_EQ((std::vector<std::string>{Prefix("WARNING") + "Invalid gait id: 4"}), log.GetAllTexts());

    // Out of the table: SetGait, GetGaitAnimation and GetGaitSpeed warn; SetIdle is silent.
    VisLogCapture refusals;
    m_pActor->SetGait(4, true);
    EXPECT_EQ(0, m_pActor->GetGaitAnimation(4));
    EXPECT_EQ(0.0f, m_pActor->GetGaitSpeed(4));
    m_pActor->SetIdle(4, true);
    EXPECT_EQ(0, m_pActor->GetGait());
    EXPECT_EQ(0, m_pActor->GetIdle());
    EXPECT_EQ(std::vector<std::string>(3, Prefix("WARNING") + "Invalid gait id: 4"), refusals.GetAllTexts());
}

// "OnMoving" is reported only when the count leaves 0 and when it comes back to it; a release
// at 0 is an error line and no report.
TEST_F(ActorTest, MovementCountReportsOnlyTransitions)
{
    VisLogCapture log;
    m_pActor->FlagToMove(true);
    m_pActor->FlagToMove(true);
    m_pActor->FlagToMove(false);
    EXPECT_TRUE(m_pActor->FlaggedToMove());
    m_pActor->FlagToMove(false);
    EXPECT_FALSE(m_pActor->FlaggedToMove());
    m_pActor->FlagToMove(false);
    EXPECT_EQ(0, m_pActor->GetMovementRefCount());
    EXPECT_EQ((std::vector<std::string>{"Spearman OnMoving true", "Spearman OnMoving false"}),
              EntityTest::Recorded());
    EXPECT_EQ((std::vector<std::string>{Prefix("ERROR") + "Movement ref count is already 0!"}),
              log.GetAllTexts());
}

// A tenth of the remaining turn per simulation tick, the long way round never taken; tiny
// differences are left alone.
TEST_F(ActorTest, TurningTakesTheShortWayAcross180)
{
    struct Case
    {
        float m_fYaw, m_fTarget, m_fAfter;
    };
    const Case cases[] = {
        {170.0f, -170.0f, 172.0f}, // -340 becomes 20
        {0.0f, 180.0f, 18.0f},     // exactly 180 stays 180
        {0.0f, -180.0f, 18.0f},    // exactly -180 becomes 180
        {10.0f, 10.005f, 10.0f},   // below the threshold
        {10.0f, 10.01f, 10.001f},  // the first difference that turns
        {30.0f, 20.0f, 29.0f},
    };
    Nimbral::LockstepTransformComponent* lockstep = m_pActor->GetLockstep();
    ASSERT_NE(nullptr, lockstep);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_fTarget);
        lockstep->SetOrientation(VisVector_cl(c.m_fYaw, 0, 0), false, true);
        m_pActor->SetTargetAngle(c.m_fTarget);
        Nimbral::SimulationTickDataObject data(&Nimbral::FrameworkCallbacks::OnSimulationTick, 1200);
        m_pActor->OnHandleCallback(&data);
        EXPECT_NEAR(c.m_fAfter, lockstep->GetOrientation().x, 1e-4);
        EXPECT_EQ(c.m_fTarget, m_pActor->GetTargetAngle()) << "the target angle survives the turn";
    }
}

// Units tick in GUID order whatever order they were made in; a dying unit runs no chore, and
// the speed follows the playing gait on every "GameUpdateTick".
TEST_F(ActorTest, UnitsTickInGuidOrderAndDyingUnitsRunNoChores)
{
    Actor* archer = Make("Archer");
    auto& entities = Nimbral::EntityManager::Instance();
    const uint64_t first = m_pActor->GetUniqueID();
    ASSERT_TRUE(entities.SetEntityGUID(m_pActor, 5000));
    ASSERT_TRUE(entities.SetEntityGUID(archer, first));
    EntityTest::Recorded().clear();
    Nimbral::SimulationManager::Instance().RunTick();
    EXPECT_EQ((std::vector<std::string>{"Archer DoChore 0 0", "Spearman DoChore 0 0"}),
              EntityTest::Recorded());

    archer->SetHealth(0.0f, true);
    ASSERT_TRUE(archer->IsDying());
    EntityTest::Recorded().clear();
    Nimbral::SimulationManager::Instance().RunTick();
    EXPECT_EQ((std::vector<std::string>{"Spearman DoChore 0 0"}), EntityTest::Recorded());
}

// A "GameUpdateTick" handed to a unit directly, not through the ticker, runs its chores as the
// ticker's does; the simulation tick does not.
TEST_F(ActorTest, AnUpdateTickHandedDirectlyRunsTheChores)
{
    VisCallback_cl* update = &Nimbral::SimulationManager::Instance().GetSimulationFrequency("GameUpdateTick")->m_Callback;
    EntityTest::Recorded().clear();
    Nimbral::ScopedSimulationTick tick;
    Nimbral::SimulationTickDataObject simulation(&Nimbral::FrameworkCallbacks::OnSimulationTick, 1200);
    m_pActor->OnHandleCallback(&simulation);
    EXPECT_TRUE(EntityTest::Recorded().empty());
    Nimbral::SimulationTickDataObject data(update, 1200);
    m_pActor->OnHandleCallback(&data);
    EXPECT_EQ((std::vector<std::string>{"Spearman DoChore 0 0"}), EntityTest::Recorded());
}

// The ticking order follows GUIDs that change between ticks (as a load gives them), in both
// directions, and a unit made between ticks takes its place by GUID.
TEST_F(ActorTest, TickOrderFollowsGuidsChangedAfterATick)
{
    Actor* archer = Make("Archer");
    auto& entities = Nimbral::EntityManager::Instance();
    const auto tick = []
    {
        EntityTest::Recorded().clear();
        Nimbral::SimulationManager::Instance().RunTick();
        return EntityTest::Recorded();
    };
    const uint64_t spearman = m_pActor->GetUniqueID(), archerID = archer->GetUniqueID();
    ASSERT_LT(spearman, archerID);
    EXPECT_EQ((std::vector<std::string>{"Spearman DoChore 0 0", "Archer DoChore 0 0"}), tick());
    ASSERT_TRUE(entities.SetEntityGUID(m_pActor, 9000));
    EXPECT_EQ((std::vector<std::string>{"Archer DoChore 0 0", "Spearman DoChore 0 0"}), tick());
    ASSERT_TRUE(entities.SetEntityGUID(archer, 9500));
    EXPECT_EQ((std::vector<std::string>{"Spearman DoChore 0 0", "Archer DoChore 0 0"}), tick());
    Actor* second = Make("Archer");
    ASSERT_TRUE(entities.SetEntityGUID(second, 9200));
    EXPECT_EQ((std::vector<std::string>{"Spearman DoChore 0 0", "Archer DoChore 0 0", "Archer DoChore 0 0"}),
              tick());
    const std::vector<Actor*> order = ActorTicker::Instance().GetActorsInOrder();
    EXPECT_EQ((std::vector<Actor*>{m_pActor, second, archer}), order);
}

// The ticking order kept between ticks is the one a fresh sort by GUID gives after every way a
// GUID is written: by the manager, when a unit is listed (written without the manager's notice),
// by a load, and when units come and go.
TEST_F(ActorTest, TickOrderIsAFreshSortAfterEveryGuidWrite)
{
    auto& entities = Nimbral::EntityManager::Instance();
    Actor* archer = Make("Archer");
    VSmartPtr<Actor> unlisted = new Actor();
    unlisted->SetUniqueIDInternal(3);
    VSmartPtr<Actor> donor = new Actor();
    donor->SetUniqueIDInternal(9800);
    VSmartPtr<Actor> loaded;
    const auto guids = [](const std::vector<Actor*>& units)
    {
        std::vector<uint64_t> ids;
        for (const Actor* unit : units)
            ids.push_back(unit->GetUniqueID());
        return ids;
    };
    struct Case
    {
        const char* m_szWhat;
        std::function<void()> m_Change;
    } const CASES[] = {
        {"nothing", [] {}},
        {"the manager gives a GUID", [&] { ASSERT_TRUE(entities.SetEntityGUID(m_pActor, 9000)); }},
        {"the manager moves another past it", [&] { ASSERT_TRUE(entities.SetEntityGUID(archer, 9100)); }},
        {"the manager moves it past that one", [&] { ASSERT_TRUE(entities.SetEntityGUID(m_pActor, 9200)); }},
        {"a unit is listed", [&] { unlisted->SetUniqueIDInternal(9500); }},
        {"a listed unit is listed again lower", [&] { unlisted->SetUniqueIDInternal(1); }},
        {"a unit is read back", [&]
         {
             VArchive out;
             out.WriteObject(archer);
             VArchive in(out.GetBuffer());
             loaded = in.ReadObject<Actor>();
             ASSERT_TRUE(loaded);
         }},
        {"a read-back unit's GUID moves", [&] { loaded->SetUniqueIDInternal(9700); }},
        {"an entity record is read into a unit", [&]
         {
             VArchive out;
             donor->VisBaseEntity_cl::Serialize(out);
             VArchive in(out.GetBuffer());
             unlisted->VisBaseEntity_cl::Serialize(in);
             ASSERT_EQ(9800u, unlisted->GetUniqueID());
         }},
        {"a unit is made", [&] { Make("Spearman"); }},
        {"a unit goes", [&] { unlisted = nullptr; }},
    };
    for (const Case& c : CASES)
    {
        c.m_Change();
        const std::vector<Actor*> kept = ActorTicker::Instance().GetActorsInOrder();
        std::vector<Actor*> fresh = kept;
        std::stable_sort(fresh.begin(), fresh.end(),
                         [](const Actor* a, const Actor* b) { return a->GetUniqueID() < b->GetUniqueID(); });
        EXPECT_EQ(guids(fresh), guids(kept)) << c.m_szWhat;
        EXPECT_EQ(kept, ActorTicker::Instance().GetActorsInOrder()) << c.m_szWhat;
        EXPECT_EQ(size_t(ActorTicker::Instance().GetActorCount()), kept.size()) << c.m_szWhat;
    }
    if (loaded)
    {
        loaded->RemoveFromWorld();
        loaded->DeInit();
    }
}

// A flyer component is the unit's flyer: each simulation tick flies it; removed, it stops. A
// restored unit finds its flyer among its saved components.
TEST_F(ActorTest, AFlyerFliesOnEverySimulationTick)
{
    m_pActor->AddToWorld(nullptr);
    VSmartPtr<FlyerComponent> flyer = new FlyerComponent();
    ASSERT_TRUE(m_pActor->AddComponent(flyer));
    EXPECT_EQ(m_pActor->GetFlyer(), flyer.GetPtr());
    VisVector_cl before = m_pActor->GetPosition();
    Nimbral::SimulationManager::Instance().RunTick();
    EXPECT_NEAR((m_pActor->GetPosition() - before).GetLength(), 600.0f * 0.025f, 3.0f);

    VArchive out;
    out.WriteObject(m_pActor);
    VArchive in(out.GetBuffer());
    VSmartPtr<Actor> loaded = in.ReadObject<Actor>();
    ASSERT_TRUE(loaded);
    ASSERT_NE(loaded->GetFlyer(), nullptr);
    EXPECT_NE(loaded->GetFlyer(), flyer.GetPtr());
    loaded->RemoveFromWorld();
    loaded->DeInit();

    ASSERT_TRUE(m_pActor->RemoveComponent(flyer));
    EXPECT_EQ(m_pActor->GetFlyer(), nullptr);
    before = m_pActor->GetPosition();
    Nimbral::SimulationManager::Instance().RunTick();
    EXPECT_EQ(m_pActor->GetPosition(), before);
}

// A gait's speed becomes the unit's speed; an animation that is no gait's stops the unit.
TEST_F(ActorTest, GaitSpeedAndForeignAnimations)
{
    UnitModel::Give(m_pActor);
    m_pActor->AddGait(UnitModel::Animation("units.walk"), 3.0f, false, false, -1);
    m_pActor->AddGait(UnitModel::Animation("units.idle"), 0.0f, false, false, -1);
    EXPECT_FALSE(m_pActor->IsMoving(0.0001f));
    m_pActor->SetIdle(1, false);
    m_pActor->SetGait(0, true);
    EXPECT_EQ(3.0f, m_pActor->GetSpeed()) << "at once through SetGait with play";
    EXPECT_TRUE(m_pActor->IsMoving(0.0001f));
    EXPECT_FALSE(m_pActor->IsIdle());
    EXPECT_TRUE(m_pActor->PlayIdleAnimation());
    EXPECT_TRUE(m_pActor->IsIdle());
    EXPECT_EQ(3.0f, m_pActor->GetSpeed()) << "until the next game-update tick";
    Nimbral::SimulationManager::Instance().RunTick();
    EXPECT_EQ(0.0f, m_pActor->GetSpeed());

    m_pActor->PlayGaitAnimation();
    Nimbral::SimulationManager::Instance().RunTick();
    EXPECT_EQ(3.0f, m_pActor->GetSpeed());
    GameEntity::AnimationRequest other;
    other.m_iAnimationID = static_cast<uint32_t>(UnitModel::Animation("units.run"));
    m_pActor->PlayAnimation(other);
    EXPECT_EQ(0.0f, m_pActor->GetSpeed());
    EXPECT_EQ(0.0f, m_pActor->GetCurrentGaitSpeed());
    EXPECT_FALSE(m_pActor->IsIdle());
    EXPECT_EQ((std::vector<std::string>{"Spearman OnPlayGaitAnimation nil",
                                        "Spearman OnPlayIdleAnimation nil", "Spearman DoChore 0 0",
                                        "Spearman OnPlayGaitAnimation nil", "Spearman DoChore 0 0"}),
              EntityTest::Recorded());

    // Without a mesh no gait plays, silently.
    m_pActor->SetMesh(nullptr);
    VisLogCapture log;
    EXPECT_FALSE(m_pActor->PlayGaitAnimation());
    EXPECT_TRUE(log.GetAllTexts().empty());
}

namespace
{
// Hears every event of an object and notes the tick of each animation loop event.
class LoopEventRecorder : public VisTypedEngineObject_cl
{
public:
    std::vector<uint32_t> m_Ticks;
    void MessageFunction(int iID, intptr_t iParamA, intptr_t) override
    {
        auto* pEvent = reinterpret_cast<Nimbral::Event*>(iParamA);
        if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT && pEvent &&
            pEvent->GetEventID() == GameFramework::s_iEventOnAnimCompleteTick)
            m_Ticks.push_back(Nimbral::SimulationManager::Instance().GetCurrentTick());
    }
};
} // namespace

// A gait played through SetGait starts the animation counter on its real length; the loop event
// comes every length in ticks from there; a reversed gait turns the driver round where it is.
TEST_F(ActorTest, GaitsStartTheAnimationCounterMarkEachLoopAndPlayReversed)
{
    UnitModel::Give(m_pActor);
    m_pActor->AddGait(UnitModel::Animation("units.walk"), 3.0f, false, false, -1);
    m_pActor->AddGait(UnitModel::Animation("units.run"), 6.0f, false, true, -1);
    auto* events = m_pActor->GetComponentOfType<Nimbral::EventHandlerComponent>();
    ASSERT_NE(nullptr, events);
    VSmartPtr<LoopEventRecorder> recorder = new LoopEventRecorder();
    events->AddListener(recorder);

    m_pActor->SetGait(0, true);
    EXPECT_EQ(1200, m_pActor->GetAnimationStartTick());
    EXPECT_EQ(40, m_pActor->GetAnimationTickLength()); // the walk: 1.0 s
    ASSERT_NE(nullptr, m_pActor->GetAnimationDriver());
    EXPECT_FALSE(m_pActor->GetAnimationDriver()->IsReversed());
    for (int i = 0; i < 81; ++i)
        Nimbral::SimulationManager::Instance().RunTick();
    EXPECT_EQ((std::vector<uint32_t>{1200, 1240, 1280}), recorder->m_Ticks);

    // SetGait without play leaves the counter alone.
    m_pActor->SetGait(1, false);
    EXPECT_EQ(1200, m_pActor->GetAnimationStartTick());
    m_pActor->SetGait(1, true);
    EXPECT_EQ(1281, m_pActor->GetAnimationStartTick());
    EXPECT_EQ(20, m_pActor->GetAnimationTickLength()); // the run: 0.5 s
    EXPECT_TRUE(m_pActor->GetAnimationDriver()->IsReversed());
    EXPECT_FALSE(m_pActor->GetAnimationDriver()->IsShared()) << "a pool driver turns round for no one";
    EXPECT_EQ(6.0f, m_pActor->GetSpeed());
    // Forward again on the walk.
    m_pActor->SetGait(0, true);
    EXPECT_FALSE(m_pActor->GetAnimationDriver()->IsReversed());
}

namespace
{
// The unit's record of a version, written by hand: gait 2, idle 1, speeds, an empty stack, count
// 3, ignoring, no cluster, ground dirty off, off ground on, no ground entity, then the
// version's tail.
std::vector<uint8_t> OldRecord(int32_t iVersion)
{
    VArchive out;
    out << iVersion;
    if (iVersion >= 1)
    {
        out << uint16_t(2) << uint16_t(1) << 1.5f << 2.5f << 0.5f << 1.0f;
        out << int32_t(1) << uint8_t(0) << false << uint8_t(0) << uint32_t(0) << int32_t(-1);
        out << uint8_t(3) << true << uint8_t(0) << false << true << uint8_t(0);
        if (iVersion <= 3)
            out << int32_t(77);
        if (iVersion >= 3)
            out << true;
        if (iVersion >= 4)
            out << uint8_t(0) << false;
    }
    return out.GetBuffer();
}
} // namespace

// Versions 1 to 4 read with their gates; a newer record is refused with a warning and nothing
// read into the unit.
TEST_F(ActorTest, ArchiveVersionsOneToFourAndNewerRefused)
{
    for (int32_t version : {1, 2, 3, 4})
    {
        SCOPED_TRACE(version);
        Actor* actor = Make("Spearman");
        VArchive in(OldRecord(version));
        actor->SerializeActorRecord(in);
        EXPECT_FALSE(in.IsFailed());
        EXPECT_EQ(0u, in.GetBytesLeft());
        EXPECT_EQ(2, actor->GetGait());
        EXPECT_EQ(1, actor->GetIdle());
        EXPECT_EQ(1.5f, actor->GetSpeed());
        EXPECT_EQ(0.5f, actor->GetGaitAcceleration());
        EXPECT_EQ(3, actor->GetMovementRefCount());
        EXPECT_TRUE(actor->IsIgnoringPathObstacles());
        EXPECT_TRUE(actor->IsOffGround());
        EXPECT_FALSE(actor->IsGroundDirty());
        EXPECT_EQ(version >= 3, actor->IsIdle());
        EXPECT_EQ(0u, actor->GetChoreStack()->GetCount());
        EXPECT_EQ(version < 4, actor->GetTunnelDirection());
    }

    Actor* actor = Make("Spearman");
    VArchive in(OldRecord(5));
    VisLogCapture log;
    actor->SerializeActorRecord(in);
    EXPECT_TRUE(in.IsFailed());
    EXPECT_EQ(0, actor->GetGait());
    EXPECT_EQ(0.0f, actor->GetSpeed());
    EXPECT_EQ(1u, actor->GetChoreStack()->GetCount()) << "the stack is left as it was";
    EXPECT_EQ((std::vector<std::string>{
                  "Actor::Serialize : Unit " + std::to_string(actor->GetUniqueID()) +
                      " has a record of version 5, newer than 4; it is not read",
                  "VArchive : Archive refused: actor record of an unknown version (at byte 12 of 56)"}),
              log.GetAllTexts());
}

// The ground snap: of two platforms hit at the same distance the one the query returns later
// becomes the ground, and the unit stands on its plane; a plane below the terrain is ignored and
// the unit stands on the terrain with no ground entity.
TEST_F(ActorTest, GroundSnapTakesTheLaterOfEqualHitsAndIgnoresPlanesBelowTheTerrain)
{
    Write("definitions/platforms.xml", PLATFORMS);
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/platforms.xml");
    TerrainManager::sm_singleton.SetBounds(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f));
    GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 20000.0f, 20000.0f);
    struct Case
    {
        std::vector<const char*> m_Platforms;
        bool m_bGround;
        float m_fZ;
    };
    const Case cases[] = {
        {{"Deck", "Deck"}, true, 50.0f},
        {{"Cellar"}, false, 0.0f},
        {{"Cellar", "Deck"}, true, 50.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Platforms.size());
        std::vector<GameEntity*> platforms;
        for (const char* name : c.m_Platforms)
        {
            GameEntity* platform =
                GameEntityManager::sm_singleton.Create(name, VisVector_cl(1000, 1000, 0), VisVector_cl());
            platform->AddToWorld(nullptr);
            platforms.push_back(platform);
        }
        // The order the snap's query returns them in.
        std::vector<GameEntity*> found;
        SpatialTestInfo info;
        info.m_vPoint = VisVector_cl(1000, 1000, 0);
        info.m_bTestBoundingBox = true;
        info.SetMaxRange(1.0f);
        GameEntityTest test;
        test.m_bCollisionPlanesOnly = true;
        GameEntityManager::sm_singleton.GetEntitiesSpatial(found, "GameEntity", info, test,
                                                           GameEntityManager::ALL);
        ASSERT_EQ(platforms.size(), found.size());

        Actor* actor = Make("Spearman");
        EntityTest::Recorded().clear();
        actor->AddToWorld(nullptr);
        // The last deck returned: cellars never count.
        GameEntity* expected = nullptr;
        for (GameEntity* entity : found)
            if (entity->GetDefinition()->GetName() == "Deck")
                expected = entity;
        EXPECT_EQ(expected, actor->GetGroundEntity());
        EXPECT_EQ(c.m_bGround, expected != nullptr);
        EXPECT_NEAR(c.m_fZ, actor->GetLockstepPosition().z, 1e-3);
        EXPECT_FALSE(actor->IsGroundDirty());
        EXPECT_EQ(c.m_bGround ? std::vector<std::string>{"Spearman ground true"} : std::vector<std::string>{},
                  EntityTest::Recorded());
        actor->RemoveFromWorld();
        for (GameEntity* platform : platforms)
            platform->RemoveFromWorld();
    }
    GameEntityManager::sm_singleton.FreeQuadTree();
}

// Visibility to the local player: a unit of no player is left alone; the local player's own
// units and every unit by day are shown; at night another player's unit shows as its script says.
TEST_F(ActorTest, VisibilityFollowsOwnerNightAndScript)
{
    Player* local = PlayerManager::sm_singleton.CreatePlayer("Local", VColorRef(0, 0, 255));
    Player* other = PlayerManager::sm_singleton.CreatePlayer("Other", VColorRef(255, 0, 0));
    PlayerManager::sm_singleton.SetLocalPlayer(local);
    Estate* mine = EstateManager::sm_instance.CreateEstate();
    Estate* theirs = EstateManager::sm_instance.CreateEstate();
    local->AddEstate(mine);
    other->AddEstate(theirs);
    struct Case
    {
        Estate* m_pEstate;
        bool m_bNight;
        int m_iSeen;
        bool m_bVisible, m_bAsked;
    };
    const Case cases[] = {
        {nullptr, true, 0, true, false}, {mine, true, 0, true, false},  {theirs, false, 0, true, false},
        {theirs, true, 0, false, true},  {theirs, true, 1, true, true},
    };
    int iCase = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(iCase++);
        Actor* actor = Make("Spearman");
        actor->AddToWorld(c.m_pEstate);
        actor->GetScriptInstance()->CallFunction("SetSeen", "i", c.m_iSeen);
        DayManager::ms_instance.SetNight(c.m_bNight);
        EntityTest::Recorded().clear();
        actor->UpdateVisibility();
        EXPECT_EQ(c.m_bVisible, actor->IsFadeVisible());
        EXPECT_EQ(c.m_bAsked, !EntityTest::Recorded().empty());
    }
}

// The shroud flag follows the shroud layer at the unit's cell when the layer reports changes,
// only at night, and the script hears only real changes; world entry takes the flag silently.
TEST_F(ActorTest, ShroudChangesAreReportedAtNightOnly)
{
    TerrainManager& terrain = TerrainManager::sm_singleton;
    terrain.SetBounds(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f));
    terrain.CreateLayers();
    ShroudLayer* shroud = terrain.GetShroudLayer();
    ASSERT_NE(nullptr, shroud);
    Actor* actor = Make("Spearman");
    const Location cell = Location(VisVector_cl(1000, 1000, 0));
    shroud->Set(cell, 1, false, false);
    actor->AddToWorld(nullptr);
    ASSERT_EQ(cell, actor->GetLocation());
    EXPECT_TRUE(actor->GetShroudFlag()) << "taken at world entry";
    EntityTest::Recorded().clear();

    struct Step
    {
        bool m_bNight;
        int64_t m_iValue;
        bool m_bFlag, m_bReported;
    };
    const Step steps[] = {
        {false, 0, true, false}, // by day nothing changes
        {true, 0, false, true},  // at night the change is taken and reported
        {true, 0, false, false}, // no change, no report
        {true, 5, true, true},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.m_iValue);
        DayManager::ms_instance.SetNight(step.m_bNight);
        EntityTest::Recorded().clear();
        shroud->Set(cell, step.m_iValue, true, false);
        shroud->DispatchChanges();
        EXPECT_EQ(step.m_bFlag, actor->GetShroudFlag());
        EXPECT_EQ(step.m_bReported ? std::vector<std::string>{"Spearman shroud"} : std::vector<std::string>{},
                  EntityTest::Recorded());
    }
}

namespace
{
// The unit's state as peers compare it: its record written in the comparing mode, hashed.
uint64_t ComparedHash(const Actor* pActor)
{
    VHash64 hash;
    {
        VArchive ar(hash);
        ar.SetComparing(true);
        ar.WriteObject(pActor);
    }
    return hash.Digest();
}
} // namespace

// A flyer is what this machine shows: flying it leaves the numbers scripts and the weather draw
// from the shared generator where they were, and the unit's compared state (what the state hash
// holds) is that of the unit standing where it stood, without a flyer.
TEST_F(ActorTest, AFlyerShiftsNoSharedNumbersAndNoComparedState)
{
    m_pActor->AddToWorld(nullptr);
    const VisVector_cl ground = m_pActor->GetPosition(), groundOrientation = m_pActor->GetOrientation();
    OS::SRand(99);
    OS::Rand();
    const int expected = OS::Rand();
    OS::SRand(99);
    VSmartPtr<FlyerComponent> flyer = new FlyerComponent();
    ASSERT_TRUE(m_pActor->AddComponent(flyer));
    for (int i = 0; i < 300; ++i)
        Nimbral::SimulationManager::Instance().RunTick();
    EXPECT_GT((m_pActor->GetPosition() - ground).GetLength(), 100.0f) << "it flew";
    OS::Rand();
    EXPECT_EQ(expected, OS::Rand()) << "the flyer drew from the shared generator";
    const uint64_t flying = ComparedHash(m_pActor);
    ASSERT_TRUE(m_pActor->RemoveComponent(flyer));
    m_pActor->SetPosition(ground);
    m_pActor->SetOrientation(groundOrientation);
    EXPECT_EQ(ComparedHash(m_pActor), flying);
}
