#include "../entities/EntityTestSupport.h"
#include "UnitModelSupport.h"

#include "actors/Actor.h"
#include "actors/ChoreStack.h"
#include "actors/FollowEntityChore.h"
#include "actors/FormationMovementChore.h"
#include "entities/TargetIndicatorComponent.h"
#include "entities/GameEntityManager.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/FormationMovementOrder.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <cmath>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
const char* const SCRIPT = "function DoChore(self, chore, id, phase) return 0 end\n";

const char* const DEFINITIONS = R"(<definitions type="ActorDefinition">
  <unit name="Walker"><scripting path="scripts/walker.lua"/></unit>
</definitions>)";

// Walkers on a flat grid mesh from (-10000, -10000) to (10000, 10000); gait 0 walks at 4 metres
// per second, gait 1 at 6.
class FormationOrderTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/walker.lua", SCRIPT);
        Write("definitions/units.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
        UnitModel::Load([this](const std::string& n, const std::string& c) { Write(n, c); });
        Vision::Error.SetEchoToStderr(false);
        ASSERT_TRUE(PathFindingManager::sm_singleton.Init());
        PathFindingManager::sm_singleton.LoadMesh(VVertex2f(-10000.0f, -10000.0f),
                                                  VVertex2f(10000.0f, 10000.0f));
        TerrainManager::sm_singleton.SetBounds(VVertex2f(-10000.0f, -10000.0f),
                                               VVertex2f(10000.0f, 10000.0f));
        Nimbral::SimulationManager::Instance().AddSimulationFrequency("GameUpdateTick", 1);
        Nimbral::SimulationManager::Instance().SetCurrentTick(100);
    }
    void TearDown() override
    {
        m_Orders.clear();
        PathFindingManager::sm_singleton.Reset();
        EntityFixture::TearDown();
        PathFindingManager::sm_singleton.DeInit();
        UnitModel::Unload();
    }

    Actor* Walker(float x, float y, uint16_t iGait = 0)
    {
        Nimbral::ScopedSimulationTick tick;
        auto* actor = static_cast<Actor*>(
            GameEntityManager::sm_singleton.Create("Walker", VisVector_cl(x, y, 0), VisVector_cl()));
        UnitModel::Give(actor);
        actor->AddGait(UnitModel::Animation("units.walk"), 4.0f, false, false, -1);
        actor->AddGait(UnitModel::Animation("units.walk"), 6.0f, false, false, -1);
        actor->SetGait(iGait, true);
        actor->AddToWorld(nullptr);
        actor->SetStatic(false);
        return actor;
    }
    // An order for the units to the destination, facing yaw, set up as the path finder does.
    FormationMovementOrder* Order(const std::vector<Actor*>& actors, const VisVector_cl& vDestination,
                                  const FormationDefinition_s& definition = FormationDefinition_s{})
    {
        Nimbral::ScopedSimulationTick tick;
        VSmartPtr<Formation> shared = new Formation();
        shared->Setup(uint32_t(actors.size()), definition);
        VSmartPtr<FormationMovementOrder> order =
            new FormationMovementOrder(vDestination, 0, 0.0f, ComputeActorCentroid(actors), shared);
        order->Setup(definition, actors);
        order->SetKeepSlots(definition.m_bFlag);
        m_Orders.push_back(order);
        return order;
    }
    static bool Update(FormationMovementOrder* pOrder)
    {
        Nimbral::ScopedSimulationTick tick;
        return pOrder->Update();
    }
    static void RunTick() { Nimbral::SimulationManager::Instance().RunTick(); }

    std::vector<VSmartPtr<FormationMovementOrder>> m_Orders;
};
} // namespace

// The first update forms up some way down the leading path: a path of 600 at its end (the order
// then advances), of 4000 at 1000 (a fifth, raised to the lower bound), of 18000 at 2500 (a
// fifth, cut to the upper bound).
TEST_F(FormationOrderTest, FormUpDistanceInItsThreeRanges)
{
    struct Case
    {
        float m_fStartX, m_fLength, m_fFormUp;
        uint8_t m_iState;
    };
    const Case cases[] = {
        {0.0f, 600.0f, 600.0f, FormationMovementOrder::STATE_ADVANCING},
        {0.0f, 4000.0f, 1000.0f, FormationMovementOrder::STATE_MOVING_TO_SLOTS},
        {-9000.0f, 18000.0f, 2500.0f, FormationMovementOrder::STATE_MOVING_TO_SLOTS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_fLength);
        Actor* actor = Walker(c.m_fStartX, 0.0f);
        FormationMovementOrder* order = Order({actor}, VisVector_cl(c.m_fStartX + c.m_fLength, 0, 0));
        EXPECT_EQ(FormationMovementOrder::STATE_NEW, order->GetState());
        EXPECT_TRUE(Update(order));
        EXPECT_FLOAT_EQ(c.m_fLength, order->GetLeadingPath()->GetLength());
        EXPECT_FLOAT_EQ(c.m_fFormUp, order->GetLeadingPath()->GetTravelled());
        EXPECT_EQ(c.m_iState, order->GetState());
        EXPECT_FLOAT_EQ(c.m_fStartX + c.m_fFormUp, order->GetPlacement().GetTranslation().x);
        EXPECT_FLOAT_EQ(10.0f, order->GetSpeed()) << "4 m/s: 10 units per update";
    }
}

// Speed factors: each member's distance to its slot over the smallest, at most 2; a member
// already on its slot (smallest distance 0) leaves every factor at 1.
TEST_F(FormationOrderTest, SpeedFactorsAtTheCapAndOnTheSlot)
{
    // The leader at the origin walks to (0, -8000): form-up 1600 along, slots at x -60 and 60.
    struct Case
    {
        float m_fX, m_fY;
        float m_fFirst, m_fSecond;
    };
    const float near = std::sqrt(60.0f * 60.0f + 1600.0f * 1600.0f);
    const Case cases[] = {
        {0.0f, 1000.0f, 1.0f, std::sqrt(60.0f * 60.0f + 2600.0f * 2600.0f) / near},
        {0.0f, 3000.0f, 1.0f, 2.0f},
        {60.0f, -1600.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_fY);
        Actor* leader = Walker(0.0f, 0.0f);
        Actor* other = Walker(c.m_fX, c.m_fY);
        FormationMovementOrder* order = Order({leader, other}, VisVector_cl(0, -8000, 0));
        ASSERT_TRUE(Update(order));
        ASSERT_FLOAT_EQ(1600.0f, order->GetLeadingPath()->GetTravelled());
        EXPECT_FLOAT_EQ(c.m_fFirst, order->GetMember(0)->m_fSpeedFactor);
        EXPECT_FLOAT_EQ(c.m_fSecond, order->GetMember(1)->m_fSpeedFactor);
    }
}

// An order whose central member stands at the destination forms up in place around the group's
// centre with the order's yaw and ends once the members stand on their slots.
TEST_F(FormationOrderTest, FormsUpInPlaceAndEnds)
{
    Actor* a = Walker(1000.0f, 1000.0f);
    Actor* b = Walker(1300.0f, 1000.0f);
    FormationMovementOrder* order = Order({a, b}, VisVector_cl(1000, 1000, 0));
    ASSERT_TRUE(Update(order));
    EXPECT_EQ(FormationMovementOrder::STATE_MOVING_TO_SLOTS, order->GetState());
    EXPECT_FLOAT_EQ(1150.0f, order->GetDestination().x) << "the members' centre";
    EXPECT_EQ(order->GetSharedFormation(), order->GetOwnFormation());
    bool bActive = true;
    for (int i = 0; i < 200 && bActive; ++i)
    {
        RunTick();
        bActive = Update(order);
    }
    EXPECT_FALSE(bActive);
    EXPECT_NEAR(1090.0f, a->GetLockstepPosition().x, 0.01f);
    EXPECT_NEAR(1210.0f, b->GetLockstepPosition().x, 0.01f);
}

// In place only when the central member stands on the destination in both x and y: a destination
// sharing one coordinate with it is walked to along a leading path.
TEST_F(FormationOrderTest, InPlaceOnlyOnTheDestinationItself)
{
    struct Case
    {
        float m_fX, m_fY;
        bool m_bInPlace;
    };
    const Case cases[] = {{1000.0f, 1000.0f, true}, {1000.0f, 4000.0f, false}, {4000.0f, 1000.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_fX << "," << c.m_fY);
        Actor* a = Walker(1000.0f, 1000.0f); // the central member (the first of two at 150)
        Actor* b = Walker(1300.0f, 1000.0f);
        FormationMovementOrder* order = Order({a, b}, VisVector_cl(c.m_fX, c.m_fY, 0));
        ASSERT_TRUE(Update(order));
        if (c.m_bInPlace)
        {
            EXPECT_FLOAT_EQ(1150.0f, order->GetDestination().x) << "the members' centre";
            EXPECT_FLOAT_EQ(0.0f, order->GetLeadingPath()->GetLength());
        }
        else
        {
            EXPECT_FLOAT_EQ(c.m_fX, order->GetDestination().x);
            EXPECT_FLOAT_EQ(c.m_fY, order->GetDestination().y);
            EXPECT_FLOAT_EQ(3000.0f, order->GetLeadingPath()->GetLength());
        }
    }
}

// The order's states along a walk: forming up (1), advancing (2), the final form-up (1), then
// done; the members end at the destination, each chore ends with 1.
TEST_F(FormationOrderTest, StateChangesAlongTheWalk)
{
    Actor* a = Walker(0.0f, 0.0f);
    Actor* b = Walker(200.0f, 0.0f);
    a->SetSpeed(4.0f);
    b->SetSpeed(4.0f);
    FormationMovementOrder* order = Order({a, b}, VisVector_cl(100, -3000, 0));
    std::vector<int> states;
    bool bActive = true;
    for (int i = 0; i < 2000 && bActive; ++i)
    {
        bActive = Update(order);
        if (states.empty() || states.back() != order->GetState())
            states.push_back(order->GetState());
        RunTick();
    }
    EXPECT_FALSE(bActive);
    EXPECT_EQ((std::vector<int>{1, 2, 1}), states);
    EXPECT_NEAR(-3000.0f, a->GetLockstepPosition().y, 1.0f);
    EXPECT_NEAR(-3000.0f, b->GetLockstepPosition().y, 1.0f);
    EXPECT_EQ(0u, order->GetLiveMemberCount());
}

// At the final form-up a unit that shows a target marker shows it at the slot it is sent to, on
// the ground there; its member chore hides the marker (visibility mask 0) when the unit arrives.
// A unit without the marker gets none.
TEST_F(FormationOrderTest, TheFinalFormUpShowsTheMarkerAndArrivalHidesIt)
{
    Actor* a = Walker(0.0f, 0.0f);
    Actor* b = Walker(200.0f, 0.0f);
    a->SetSpeed(4.0f);
    b->SetSpeed(4.0f);
    // The order's preview left a marker at the order's point.
    VSmartPtr<TargetIndicatorComponent> spIndicator = new TargetIndicatorComponent();
    ASSERT_TRUE(a->AddComponent(spIndicator));
    spIndicator->SetTarget(VisVector_cl(100, -3000, 0));
    FormationMovementOrder* order = Order({a, b}, VisVector_cl(100, -3000, 0));
    bool bActive = true;
    bool bFormedUp = false;
    for (int i = 0; i < 2000 && bActive; ++i)
    {
        const uint8_t iBefore = order->GetState();
        bActive = Update(order);
        if (iBefore == 2 && order->GetState() == 1)
        {
            bFormedUp = true;
            const VisVector_cl& slot = order->GetMember(0)->m_vTarget;
            EXPECT_EQ(slot.x, spIndicator->GetTarget().x);
            EXPECT_EQ(slot.y, spIndicator->GetTarget().y);
            EXPECT_EQ(TerrainManager::sm_singleton.GetHeightAtPosition(slot), spIndicator->GetTarget().z);
            EXPECT_NE(100.0f, slot.x) << "a slot of the formation, not the order's point";
            ASSERT_NE(nullptr, spIndicator->GetMarker());
            EXPECT_EQ(0xFFFFFFFFu, spIndicator->GetMarker()->GetVisibleBitmask());
            EXPECT_EQ(nullptr, b->GetComponentOfType<TargetIndicatorComponent>());
        }
        RunTick();
    }
    ASSERT_TRUE(bFormedUp);
    for (int i = 0; i < 5; ++i)
        RunTick();
    EXPECT_EQ(1, a->GetChoreStack()->GetCount()) << "arrived: only the script chore is left";
    EXPECT_NEAR(spIndicator->GetTarget().x, a->GetLockstepPosition().x, 1.0f);
    EXPECT_NEAR(spIndicator->GetTarget().y, a->GetLockstepPosition().y, 1.0f);
    ASSERT_NE(nullptr, spIndicator->GetMarker());
    EXPECT_EQ(0u, spIndicator->GetMarker()->GetVisibleBitmask());
}

// A member whose path is walked waits (0) until the leading path is walked too; a suspended
// order in phase 1 warns and goes back to phase 0; interrupting resets the member's path and
// resuming makes it anew; twice interrupted changes nothing the second time.
TEST_F(FormationOrderTest, MemberChoreWaitsSuspendsAndResumes)
{
    Actor* a = Walker(0.0f, 0.0f);
    FormationMovementOrder* order = Order({a}, VisVector_cl(0, -5000, 0));
    ASSERT_TRUE(Update(order));
    auto* chore = static_cast<FormationMovementChore*>(a->GetChoreStack()->GetTop());
    ASSERT_TRUE(chore && chore->IsOfType(FormationMovementChore::GetClassTypeId()));
    RunTick(); // phase 0 -> 1
    EXPECT_EQ(1, chore->GetPhase());

    // The member path walked while the leader still has 4000 to go.
    Path* path = order->GetMemberPath(0);
    path->Advance(path->GetLength());
    RunTick();
    EXPECT_EQ(Chore::RESULT_RUNNING, chore->GetResult());
    EXPECT_EQ(chore, a->GetChoreStack()->GetTop());

    order->SetSuspended(true);
    VisLogCapture log;
    RunTick();
    EXPECT_TRUE(
        log.Contains("FormationMovementChore::Run : Order is suspended in Phase 1!  Something has gone very "
                     "wrong.  Returning to phase 0."));
    EXPECT_EQ(0, chore->GetPhase());
    RunTick();
    EXPECT_FALSE(order->IsSuspended()) << "phase 0 clears the suspension";

    {
        Nimbral::ScopedSimulationTick tick;
        order->GeneratePath(VisVector_cl(0, -2000, 0), -1, 0);
        ASSERT_GT(path->GetLength(), 0.0f);
        chore->OnInterrupted(true);
        EXPECT_TRUE(order->GetMember(0)->m_bInterrupted);
        EXPECT_EQ(0.0f, path->GetLength()) << "reset";
        chore->OnInterrupted(true);
        chore->OnInterrupted(false);
        EXPECT_FALSE(order->GetMember(0)->m_bInterrupted);
        EXPECT_FLOAT_EQ(1000.0f, path->GetLength()) << "made anew to the stored target";
    }
    VString text;
    chore->Describe(text);
    EXPECT_STREQ("FormationMovementChore(), phase: 1, res: 0", text.AsChar());
}

// The order's and the chore's records read back.
TEST_F(FormationOrderTest, ArchiveRoundTrips)
{
    Actor* a = Walker(0.0f, 0.0f);
    Actor* b = Walker(200.0f, 0.0f);
    FormationMovementOrder* order = Order({a, b}, VisVector_cl(0, -4000, 0));
    order->SetID(7);
    ASSERT_TRUE(Update(order));
    VArchive out;
    out.WriteObject(order);
    out.WriteObject(a->GetChoreStack()->GetTop());
    VArchive in(out.GetBuffer());
    VSmartPtr<FormationMovementOrder> read = in.ReadObject<FormationMovementOrder>();
    VSmartPtr<FormationMovementChore> chore = in.ReadObject<FormationMovementChore>();
    ASSERT_TRUE(read && chore);
    EXPECT_EQ(7u, read->GetID());
    EXPECT_EQ(order->GetState(), read->GetState());
    EXPECT_EQ(order->GetSpeed(), read->GetSpeed());
    EXPECT_EQ(order->GetLeadingPath()->GetTravelled(), read->GetLeadingPath()->GetTravelled());
    EXPECT_TRUE(order->GetPlacement() == read->GetPlacement());
    ASSERT_EQ(2u, read->GetMemberCount());
    EXPECT_EQ(order->GetMember(1)->m_iSlot, read->GetMember(1)->m_iSlot);
    EXPECT_EQ(order->GetMember(1)->m_vTarget.y, read->GetMember(1)->m_vTarget.y);
    EXPECT_EQ(order->GetMember(1)->m_fSpeedFactor, read->GetMember(1)->m_fSpeedFactor);
    EXPECT_EQ(read.GetPtr(), chore->GetOrder());
    EXPECT_EQ(0u, chore->GetMemberIndex());
    std::vector<VSmartPtr<Actor>> loaded;
    for (uint32_t i = 0; i < read->GetMemberCount(); ++i)
        loaded.emplace_back(read->GetMember(i)->m_spActor);
    ASSERT_TRUE(in.Close());
    for (VSmartPtr<Actor>& actor : loaded)
    {
        read->RemoveMember(actor, false);
        actor->DeInit();
    }
}

// Following: within the follow distance the chore ends at once without a path; the shortening
// of a longer path as a table.
TEST_F(FormationOrderTest, FollowEntityEndsWithinItsDistanceAndShortensItsPath)
{
    Actor* follower = Walker(0.0f, 0.0f);
    Actor* target = Walker(99.0f, 0.0f);
    VSmartPtr<FollowEntityChore> chore = new FollowEntityChore(target, 100.0f, 0);
    {
        Nimbral::ScopedSimulationTick tick;
        follower->GetChoreStack()->Push(chore, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    }
    RunTick();
    EXPECT_EQ(Chore::RESULT_DONE, chore->GetResult());
    EXPECT_EQ(0.0f, chore->GetPath() ? chore->GetPath()->GetLength() : 0.0f);

    struct Case
    {
        float m_fLength, m_fDistance, m_fFirst, m_fSecond;
    };
    const Case cases[] = {
        {1000.0f, 100.0f, 500.0f, 100.0f}, // beyond 700: half, then the distance
        {701.0f, 100.0f, 350.5f, 100.0f},  {700.0f, 100.0f, 200.0f, 0.0f}, // not beyond 700, at least 300
        {500.0f, 100.0f, 200.0f, 0.0f},    {300.0f, 100.0f, 200.0f, 0.0f},
        {299.0f, 100.0f, 0.0f, 0.0f}, // walked whole
        {250.0f, 100.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        float second = -1.0f;
        EXPECT_FLOAT_EQ(c.m_fFirst, FollowEntityChore::ShorteningFor(c.m_fLength, c.m_fDistance, second))
            << c.m_fLength;
        EXPECT_FLOAT_EQ(c.m_fSecond, second) << c.m_fLength;
    }
}

// Following a target that stands still 1000 away: the chore walks 400 (1000 cut by 500 and
// 100), paths again, and ends within the follow distance.
TEST_F(FormationOrderTest, FollowEntityWalksToTheTarget)
{
    Actor* follower = Walker(0.0f, 0.0f);
    follower->SetSpeed(4.0f);
    Actor* target = Walker(1000.0f, 0.0f);
    VSmartPtr<FollowEntityChore> chore = new FollowEntityChore(target, 100.0f, 0);
    {
        Nimbral::ScopedSimulationTick tick;
        follower->GetChoreStack()->Push(chore, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    }
    RunTick();
    ASSERT_NE(nullptr, chore->GetPath());
    EXPECT_FLOAT_EQ(400.0f, chore->GetPath()->GetLength());
    for (int i = 0; i < 400 && chore->GetResult() == Chore::RESULT_RUNNING; ++i)
        RunTick();
    EXPECT_EQ(Chore::RESULT_DONE, chore->GetResult());
    const float dx = target->GetLockstepPosition().x - follower->GetLockstepPosition().x;
    EXPECT_LE(dx, 100.0f);
}

// Requests: the same destination, formation, flags and owner merge (the first heading kept);
// a unit without a path-finding shape is refused.
TEST_F(FormationOrderTest, RequestsMergeKeepingTheFirstHeading)
{
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    Actor* a = Walker(0.0f, 0.0f);
    Actor* b = Walker(100.0f, 0.0f);
    Actor* c = Walker(200.0f, 0.0f);
    EXPECT_TRUE(finder.RequestFormationPosition(a, VisVector_cl(1000, 0, 0), 30.0f, 0, false, false));
    EXPECT_TRUE(finder.RequestFormationPosition(b, VisVector_cl(1000, 0, 0), 90.0f, 0, false, false));
    EXPECT_TRUE(finder.RequestFormationPosition(c, VisVector_cl(1000, 0, 0), 30.0f, 0, true, false));
    EXPECT_FALSE(finder.RequestFormationPosition(nullptr, VisVector_cl(), 0.0f, 0, false, false));
    ASSERT_EQ(2u, finder.GetFormationRequestCount());
    EXPECT_EQ(2u, finder.GetFormationRequest(0)->m_Actors.size());
    EXPECT_EQ(30.0f, finder.GetFormationRequest(0)->m_fHeading);
    EXPECT_TRUE(a->FlaggedToMove());
    {
        Nimbral::ScopedSimulationTick tick;
        finder.Update();
    }
    EXPECT_EQ(0u, finder.GetFormationRequestCount());
    EXPECT_EQ(2u, finder.GetActiveOrders().size());
}

// Grouping: units of gait speeds 4, 4, 6 in one request become two orders (by gait speed); with
// the together flag one.
TEST_F(FormationOrderTest, GroupingByGaitSpeed)
{
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    for (bool together : {false, true})
    {
        SCOPED_TRACE(together);
        finder.Reset();
        Actor* fast = Walker(200.0f, 0.0f, 1);
        Actor* a = Walker(0.0f, 0.0f);
        Actor* b = Walker(100.0f, 0.0f);
        for (Actor* actor : {fast, a, b})
            finder.RequestFormationPosition(actor, VisVector_cl(2000, 0, 0), 0.0f, 0, together, false);
        {
            Nimbral::ScopedSimulationTick tick;
            finder.Update();
        }
        const std::vector<uint32_t> active = finder.GetActiveOrders();
        ASSERT_EQ(together ? 1u : 2u, active.size());
        const FormationMovementOrder* first = finder.GetOrderInSlot(active[0]);
        EXPECT_EQ(together ? 3u : 2u, first->GetMemberCount());
        EXPECT_EQ(a, first->GetMember(0)->m_spActor.GetPtr()) << "slower first, then by GUID";
        if (!together)
        {
            EXPECT_EQ(fast, finder.GetOrderInSlot(active[1])->GetMember(0)->m_spActor.GetPtr());
            EXPECT_FLOAT_EQ(15.0f, finder.GetOrderInSlot(active[1])->GetSpeed());
        }
        for (Actor* actor : {fast, a, b})
            actor->GetChoreStack()->Clear();
    }
}

// Orders fill the first free slot, the table growing by 5; a saved list with ids 3 and 7 loads
// into slots 2 and 6 with the active list [2, 6].
TEST_F(FormationOrderTest, OrderSlotsAndSparseIdsLoaded)
{
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    finder.Reset();
    std::vector<VSmartPtr<FormationMovementOrder>> orders;
    for (int i = 0; i < 6; ++i)
    {
        orders.push_back(new FormationMovementOrder());
        EXPECT_EQ(uint32_t(i + 1), finder.AddFormationOrder(orders.back()));
    }
    EXPECT_EQ(10u, finder.GetOrderSlotCount());

    VSmartPtr<FormationMovementOrder> three = new FormationMovementOrder();
    three->SetID(3);
    VSmartPtr<FormationMovementOrder> seven = new FormationMovementOrder();
    seven->SetID(7);
    VArchive out;
    out << int32_t(1) << int32_t(2);
    out.WriteObject(three);
    out.WriteObject(seven);
    finder.Reset();
    VArchive in(out.GetBuffer());
    finder.Serialize(in);
    ASSERT_FALSE(in.IsFailed());
    EXPECT_EQ((std::vector<uint32_t>{2, 6}), finder.GetActiveOrders());
    EXPECT_EQ(3u, finder.GetOrderInSlot(2)->GetID());
    EXPECT_EQ(7u, finder.GetOrderInSlot(6)->GetID());
    EXPECT_EQ(nullptr, finder.GetOrderInSlot(0));

    // Two orders naming one slot are refused.
    VArchive twice;
    twice << int32_t(1) << int32_t(2);
    twice.WriteObject(three);
    VSmartPtr<FormationMovementOrder> again = new FormationMovementOrder();
    again->SetID(3);
    twice.WriteObject(again);
    VArchive bad(twice.GetBuffer());
    VisLogCapture log;
    finder.Serialize(bad);
    EXPECT_TRUE(bad.IsFailed());
    EXPECT_TRUE(finder.GetActiveOrders().empty());
}

// Sixty units of two gait speeds asked to one place make two formation orders; played twice from
// the same start they end on the same positions and headings, unit for unit in GUID order.
TEST_F(FormationOrderTest, SixtyUnitsInTwoFormationsMoveTheSameOnEveryRun)
{
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    auto play = [&]() -> std::vector<float>
    {
        finder.Reset();
        std::vector<Actor*> units;
        for (int i = 0; i < 60; ++i)
            units.push_back(Walker(-3000.0f + float(i % 10) * 150.0f, -3000.0f + float(i / 10) * 150.0f,
                                   uint16_t(i % 2)));
        for (Actor* unit : units)
            finder.RequestFormationPosition(unit, VisVector_cl(2000, 1500, 0), 45.0f, 0, false, false);
        {
            Nimbral::ScopedSimulationTick tick;
            finder.Update();
        }
        EXPECT_EQ(2u, finder.GetActiveOrders().size());
        for (int t = 0; t < 1500 && !finder.GetActiveOrders().empty(); ++t)
        {
            RunTick();
            Nimbral::ScopedSimulationTick tick;
            finder.Tick(Nimbral::SimulationManager::Instance().GetCurrentTick());
        }
        EXPECT_TRUE(finder.GetActiveOrders().empty()) << "both formations arrived";
        std::vector<float> state;
        for (Actor* unit : units)
        {
            const VisVector_cl p = unit->GetLockstepPosition();
            state.insert(state.end(), {p.x, p.y, unit->GetTargetAngle()});
        }
        for (Actor* unit : units)
        {
            Nimbral::ScopedSimulationTick tick;
            unit->GetChoreStack()->Clear();
            unit->RemoveFromWorld();
        }
        return state;
    };
    const std::vector<float> first = play();
    const std::vector<float> second = play();
    ASSERT_EQ(180u, first.size());
    EXPECT_EQ(first, second);
    // They stand near the destination, not where they started.
    EXPECT_NEAR(2000.0f, first[0], 1000.0f);
}
