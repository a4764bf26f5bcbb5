/*
 * Exercises an estate's job board, where entities post requests for units of some definition and
 * listed workers are turned into them. Update makes at most one assignment: it looks at the head
 * request, picks the nearest listed worker within range and changes that worker's definition in
 * place, so the tests recognise a result by Kind on the same pointer. The requester and the worker
 * are each told through their scripts, whose calls land in Recorded(). Membership matters too: an
 * estate's board lists its own members, and leaving the estate withdraws an entity's requests and
 * its listing.
 */
#include "../entities/EntityTestSupport.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/GameEntityBlackboard.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

using namespace TorvaneBase;
using EntityTest::Recorded;

namespace
{
const char* const UNIT_SCRIPT = R"(
function OnJobFilled(self, worker) Record("filled:" .. (worker and "worker" or "nil")) end
function OnJobTaken(self, requester) Record("taken:" .. (requester and "requester" or "nil")) end
)";

const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <hall name="Hall"><scripting path="scripts/unit.lua"/></hall>
  <peasant name="Peasant"><scripting path="scripts/unit.lua"/></peasant>
  <soldier name="Soldier"><scripting path="scripts/unit.lua"/></soldier>
</definitions>)";

// Writes the scripts and definitions before creating the estate, then clears the record so that a
// test sees just its own calls. No player owns this estate.
class JobBoardTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/unit.lua", UNIT_SCRIPT);
        Write("scripts/estate/estate.lua", "");
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        m_pEstate = EstateManager::sm_instance.CreateEstate();
        Recorded().clear();
    }
    void TearDown() override
    {
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }

    GameEntity* Make(const char* szDefinition, float x, float y)
    {
        GameEntity* entity =
            GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, y, 0), VisVector_cl());
        entity->AddToWorld(m_pEstate);
        return entity;
    }
    // Make has to put the entity into the estate first, because the board refuses entities that
    // are not members.
    GameEntity* Worker(float x, float y)
    {
        GameEntity* worker = Make("Peasant", x, y);
        Board().MakeAvailable(worker);
        return worker;
    }
    GameEntityBlackboard& Board() { return m_pEstate->GetJobBoard(); }
    static std::string Kind(const GameEntity* pEntity) { return pEntity->GetDefinition()->GetName(); }
    // Counts posts, not units still wanted: one post for three soldiers adds 1.
    size_t RequestCount() const
    {
        size_t n = 0;
        for (const auto& [key, list] : m_pEstate->GetJobBoard().GetRequests())
            n += list.size();
        return n;
    }

    Nimbral::ScopedSimulationTick m_Tick;
    Estate* m_pEstate = nullptr;
};
} // namespace

// The hall wants two soldiers. Squared distances are 100 for a and 25 for both b and c, so the
// first step takes b by its lower ID, the second takes c and uses up the post, and the third has
// no request left for a.
TEST_F(JobBoardTest, NearestWorkerServesTheHeadRequestOnePerTick)
{
    GameEntity* hall = Make("Hall", 0, 0);
    GameEntity* a = Worker(10, 0);
    GameEntity* b = Worker(0, 5);
    GameEntity* c = Worker(-5, 0);
    ASSERT_LT(b->GetUniqueID(), c->GetUniqueID());
    Board().AddRequest("soldier", 2, hall); // names ignore case

    Board().Update();
    EXPECT_EQ("Soldier", Kind(b)) << "the first of equally near workers in GUID order";
    EXPECT_EQ("Peasant", Kind(c));
    EXPECT_EQ(m_pEstate, b->GetEstate()) << "back in the estate it came from";
    // Turning a worker takes it out of the estate and back in, which is what removes it from the
    // list.
    EXPECT_FALSE(Board().IsAvailable(b));
    EXPECT_EQ((std::vector<std::string>{"filled:worker", "taken:requester"}), Recorded());

    Board().Update();
    EXPECT_EQ("Soldier", Kind(c));
    EXPECT_EQ(0u, RequestCount());
    Board().Update();
    EXPECT_EQ("Peasant", Kind(a));
    EXPECT_TRUE(Board().IsAvailable(a));
}

TEST_F(JobBoardTest, TheHeadRequestBlocksTheRestAndFarWorkersAreNeverChosen)
{
    // The squared horizontal distance must stay below 1.0e9: 31622 is the last whole distance
    // accepted, 31623 the first refused.
    struct Case
    {
        float m_fDistance;
        bool m_bAssigned;
    };
    // 31622 squared is 999,950,884, just below the limit; 31623 squared is 1,000,014,129, just
    // above it.
    for (const Case& c : {Case{31622.0f, true}, Case{31623.0f, false}})
    {
        GameEntity* hall = Make("Hall", 0, 0);
        GameEntity* worker = Worker(0, c.m_fDistance);
        Board().AddRequest("Soldier", 1, hall);
        Board().Update();
        EXPECT_EQ(c.m_bAssigned ? "Soldier" : "Peasant", Kind(worker)) << c.m_fDistance;
        // The refused request would otherwise stay at the head and claim the worker made at (1, 1)
        // further down.
        Board().ClearOwnerRequests(hall);
        Board().MakeUnavailable(worker);
    }

    // Request A waits for a worker near A; the worker near B is not used meanwhile.
    GameEntity* far = Make("Hall", 100000, 0);
    GameEntity* near = Make("Hall", 0, 0);
    // About 99,999 away from far, whose squared distance of roughly 1.0e10 is over the limit, but
    // right next to near.
    GameEntity* worker = Worker(1, 1);
    Board().AddRequest("Soldier", 1, far);
    Board().AddRequest("Soldier", 1, near);
    for (int i = 0; i < 3; ++i)
        Board().Update();
    EXPECT_EQ("Peasant", Kind(worker));
    EXPECT_EQ(2u, RequestCount());
    Board().RemoveRequest("Soldier", 1, far);
    Board().Update();
    EXPECT_EQ("Soldier", Kind(worker));
    EXPECT_EQ(0u, RequestCount());
}

TEST_F(JobBoardTest, ARequesterIsNeverItsOwnWorker)
{
    // The requester is itself listed as a worker at distance 0, yet the worker 300 away is taken.
    GameEntity* hall = Worker(0, 0);
    GameEntity* other = Worker(300, 0);
    Board().AddRequest("Soldier", 1, hall);
    Board().Update();
    EXPECT_EQ("Peasant", Kind(hall));
    EXPECT_EQ("Soldier", Kind(other));
    EXPECT_EQ(0u, RequestCount());
}

TEST_F(JobBoardTest, PostingAndWithdrawing)
{
    GameEntity* hall = Make("Hall", 0, 0);
    GameEntity* keep = Make("Hall", 50, 0);

    // Refused posts.
    Board().AddRequest("Nobody", 1, hall);
    Board().AddRequest("Soldier", 0, hall);
    Board().AddRequest("Soldier", 1, nullptr);
    EXPECT_EQ(0u, RequestCount());
    EXPECT_FALSE(Board().RemoveRequest("Soldier", 1, hall));
    // The map itself is empty, so refused posts leave no empty list behind under their key.
    EXPECT_TRUE(Board().GetRequests().empty());

    // Posts are never merged; removal lowers the first one, n >= count removes it.
    Board().AddRequest("Soldier", 3, hall);
    Board().AddRequest("Soldier", 1, hall);
    EXPECT_EQ(2u, RequestCount());
    EXPECT_TRUE(Board().RemoveRequest("Soldier", 2, hall));
    EXPECT_EQ(1, Board().GetRequests().at(0).front().m_iCount);
    // The first post is down to 3 - 2 = 1, so asking for 5 removes it; the surplus of 4 is not
    // taken from the second post, which the next call still finds.
    EXPECT_TRUE(Board().RemoveRequest("Soldier", 5, hall));
    EXPECT_TRUE(Board().RemoveRequest("Soldier", 1, hall));
    EXPECT_FALSE(Board().RemoveRequest("Soldier", 1, hall));
    EXPECT_FALSE(Board().RemoveRequest("Nobody", 1, hall));
    EXPECT_TRUE(Board().GetRequests().empty());

    // Clearing an owner's requests, under every key, leaves the others.
    Board().AddRequest("Soldier", 1, hall);
    Board().AddRequest("Peasant", 2, keep);
    Board().AddRequest("Peasant", 1, hall);
    // Takes both of the hall's posts in one call and reports whether anything was removed, hence
    // false the second time.
    EXPECT_TRUE(Board().ClearOwnerRequests(hall));
    EXPECT_FALSE(Board().ClearOwnerRequests(hall));
    EXPECT_EQ(1u, RequestCount());

    // Leaving the estate withdraws requests and availability at once.
    Board().MakeAvailable(keep);
    Board().MakeAvailable(keep);
    EXPECT_EQ(1u, Board().GetAvailable().size());
    keep->RemoveFromWorld();
    EXPECT_TRUE(Board().GetRequests().empty());
    EXPECT_TRUE(Board().GetAvailable().empty());
    EXPECT_FALSE(Board().MakeUnavailable(keep));
}

TEST_F(JobBoardTest, OutsideATickTheStepWarnsAndGoesOn)
{
    GameEntity* hall = Make("Hall", 0, 0);
    GameEntity* worker = Worker(10, 0);
    Board().AddRequest("Soldier", 1, hall);
    VisLogCapture log;
    // Lifts the in-tick state just for this one step and restores it straight after, before the
    // expectations run.
    Nimbral::SimulationManager::Instance().SetInSimulationTick(false);
    Board().Update();
    Nimbral::SimulationManager::Instance().SetInSimulationTick(true);
    EXPECT_TRUE(log.Contains(
        "void __thiscall TorvaneBase::GameEntityBlackboard::Update(void) : Not in a simulation tick!"));
    EXPECT_EQ("Soldier", Kind(worker));
}

TEST_F(JobBoardTest, RecordRoundTripAndOtherVersionsSkipped)
{
    // Entities outside any estate keep the record to the board's own fields.
    auto loose = [](const char* szDefinition, float x)
    {
        GameEntity* entity =
            GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, 0, 0), VisVector_cl());
        entity->AddToWorld(nullptr);
        return entity;
    };
    GameEntity* hall = loose("Hall", 0);
    GameEntity* worker = loose("Peasant", 40);
    // A board that belongs to no estate, so it accepts entities without one, which an estate's
    // board refuses.
    GameEntityBlackboard board;
    board.AddRequest("Soldier", 2, hall);
    board.AddRequest("Peasant", 1, worker);
    board.MakeAvailable(worker);
    board.MakeAvailable(hall);

    VArchive out;
    board.Serialize(out);
    const std::vector<uint8_t> bytes = out.GetBuffer();
    {
        GameEntityBlackboard loaded;
        VArchive in(bytes);
        loaded.Serialize(in);
        ASSERT_TRUE(in.Close());
        loaded.SortAvailable();
        ASSERT_EQ(1u, loaded.GetRequests().size());
        const GameEntityBlackboard::RequestList& list = loaded.GetRequests().at(0);
        ASSERT_EQ(2u, list.size());
        EXPECT_EQ(2, list.front().m_iCount);
        EXPECT_EQ("Soldier", list.front().m_spDefinition->GetName());
        ASSERT_EQ(2u, loaded.GetAvailable().size());
        EXPECT_EQ(hall->GetUniqueID(), loaded.GetAvailable()[0]->GetUniqueID()) << "GUID order";
        // The hall is both requester and listed worker, and both references have to resolve to one
        // loaded object, not two copies.
        EXPECT_EQ(list.front().m_Requester.Get(), loaded.GetAvailable()[0].GetPtr());
        VArchive again;
        loaded.Serialize(again);
        EXPECT_EQ(bytes, again.GetBuffer());
        // The copies' groups came with them and hold them back.
        for (const VSmartPtr<GameEntity>& copy : loaded.GetAvailable())
            copy->RemoveFromAllGroups();
    }

    // A request whose definition is gone is dropped; the rest reads on.
    VArchive stale;
    // Version 1, one key, key 0, two posts. Each post is a count of 1, a null requester in one
    // byte and a definition name; the closing 0 is the number of listed workers.
    stale << int32_t(1) << uint32_t(1) << int32_t(0) << uint32_t(2);
    stale << int32_t(1) << uint8_t(0);
    stale.WriteStringBinary("Dragon");
    stale << int32_t(1) << uint8_t(0);
    stale.WriteStringBinary("Soldier");
    stale << uint32_t(0);
    {
        GameEntityBlackboard loaded;
        VArchive in(stale.GetBuffer());
        loaded.Serialize(in);
        EXPECT_TRUE(in.Close());
        EXPECT_TRUE(loaded.GetRequests().empty()) << "no definition, or no requester";
    }

    // Version 2 stops after the version and leaves the board as it was; a count beyond the
    // bytes left fails the archive.
    VArchive other;
    // Four 32-bit values follow the version; leaving all of them unread gives the 16 bytes checked
    // below.
    other << int32_t(2) << uint32_t(1) << int32_t(0) << uint32_t(0) << uint32_t(0);
    {
        VArchive in(other.GetBuffer());
        board.Serialize(in);
        EXPECT_EQ(2u, board.GetRequests().at(0).size());
        EXPECT_EQ(16u, in.GetBytesLeft());
    }
    VArchive huge;
    // Claims 268,435,456 keys with no bytes behind the number.
    huge << int32_t(1) << uint32_t(0x10000000);
    {
        GameEntityBlackboard loaded;
        VArchive in(huge.GetBuffer());
        loaded.Serialize(in);
        EXPECT_TRUE(in.IsFailed());
        EXPECT_TRUE(loaded.GetRequests().empty());
    }
}

// A worker of another estate would stay listed through its own assignment (only leaving the
// board's estate takes a worker off) and fill request after request: the board takes members
// only.
TEST_F(JobBoardTest, OnlyMembersOfTheEstateAreListedAsWorkers)
{
    Estate* pOther = EstateManager::sm_instance.CreateEstate();
    GameEntity* hall = Make("Hall", 0, 0);
    GameEntity* member = Make("Peasant", 500, 0);
    // Both outsiders stand closer to the hall than the member does, 10 and 20 against 500, so
    // either would be picked first if it were listed.
    GameEntity* stranger =
        GameEntityManager::sm_singleton.Create("Peasant", VisVector_cl(10, 0, 0), VisVector_cl());
    stranger->AddToWorld(pOther);
    GameEntity* loose = GameEntityManager::sm_singleton.Create("Peasant", VisVector_cl(20, 0, 0), VisVector_cl());
    loose->AddToWorld(nullptr);

    VisLogCapture log;
    EXPECT_FALSE(Board().MakeAvailable(stranger));
    EXPECT_FALSE(Board().MakeAvailable(loose));
    EXPECT_FALSE(Board().MakeAvailable(nullptr));
    // One warning each for the stranger and the loose entity; null is refused silently.
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 2u);
    EXPECT_TRUE(Board().MakeAvailable(member));
    EXPECT_TRUE(Board().MakeAvailable(member));
    EXPECT_EQ(Board().GetAvailable().size(), 1u);

    // Three soldiers wanted, one member listed: the first step turns the member and the other two
    // find nobody, so the same post stays with 2 to go.
    Board().AddRequest("Soldier", 3, hall);
    for (int i = 0; i < 3; ++i)
        Board().Update();
    EXPECT_EQ("Peasant", Kind(stranger));
    EXPECT_EQ("Soldier", Kind(member));
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"filled:worker", "taken:requester"}));
    EXPECT_EQ(1u, RequestCount()) << "two soldiers still wanted";
}
