/*
 * Checks how entities join, change and leave estates, and what follows from it for their
 * properties, groups, unique IDs and script events. Ownership runs through the estate: a player
 * owns estates, an entity belongs to one, and the entity's player is that of its estate. The
 * fixture's huts start outside the world and join an estate by being added to the world with it.
 * Their script records each change of estate, so the order of notifications can be compared as a
 * list.
 */
#include "EntityTestSupport.h"

#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "nimbral/PropertyListComponent.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;
using EntityTest::Recorded;

namespace
{
// Records only estate changes, as "estate" or, when the third argument is nil, as "none". Other
// function names leave no trace in the list.
const char* const HUT_SCRIPT = R"(
function DoFunction(self, name, estate)
  if name == "OnEstateChanged" then Record(estate and "estate" or "none") end
end
)";

const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <hut name="Hut"><scripting path="scripts/hut.lua"/></hut>
</definitions>)";

class EstateMembershipTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/hut.lua", HUT_SCRIPT);
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        Recorded().clear();
    }
    void TearDown() override
    {
        // Estates go before the players that own them, and both before the base empties the entity
        // manager.
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }

    // Creates the hut but does not add it to the world, so it has no estate until the test calls
    // AddToWorld.
    GameEntity* Create() { return GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(100, 100, 0), VisVector_cl()); }
    // Reads a number from the entity's property list. IDs are kept there as floats, which is why
    // the tests cast player IDs before comparing; -1 stands for no estate or no player.
    static float Property(GameEntity* pEntity, const char* szName)
    {
        return pEntity->GetComponentOfType<Nimbral::PropertyListComponent>()->GetFloat(szName);
    }
    // The GUID range an entity's ID lies in: the ID divided by the bucket size, rounded down.
    // Signed, to compare with the estate's GetGUIDBucket().
    static int64_t Bucket(const GameEntity* pEntity)
    {
        return static_cast<int64_t>(pEntity->GetUniqueID()) / static_cast<int64_t>(Nimbral::GUIDManager::BUCKET_SIZE);
    }

    Nimbral::ScopedSimulationTick m_Tick;
    EstateManager& m_Estates = EstateManager::sm_instance;
};
} // namespace

TEST_F(EstateMembershipTest, JoiningAndMovingBetweenEstates)
{
    Player* lord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef());
    Estate* a = m_Estates.CreateEstate();
    Estate* b = m_Estates.CreateEstate();
    // Only b gets an owner, so the move from a to b changes the hut's player as well as its
    // estate.
    lord->AddEstate(b);
    GameEntity* hut = Create();

    hut->AddToWorld(a);
    EXPECT_EQ(a, hut->GetEstate());
    EXPECT_TRUE(a->IsMember(hut));
    EXPECT_EQ(a->GetGUIDBucket(), Bucket(hut));
    // The ID property counts from 0 while the group names count from 1: the first estate has ID 0
    // and the group "Estate1".
    EXPECT_EQ(0.0f, Property(hut, "m_iEstateID"));
    EXPECT_EQ(-1.0f, Property(hut, "m_iPlayerID"));
    EXPECT_EQ(1, GameEntityManager::sm_singleton.GetGroup("Estate1")->GetMemberCount());

    // Moving from the estate listing it to another: the script hears none, new, new.
    Recorded().clear();
    // One call does both halves of the move: it takes the hut off a's list and out of its group,
    // then enters it in b's.
    hut->SetEstate(b);
    EXPECT_EQ((std::vector<std::string>{"none", "estate", "estate"}), Recorded());
    EXPECT_EQ(b, hut->GetEstate());
    EXPECT_FALSE(a->IsMember(hut));
    EXPECT_TRUE(b->IsMember(hut));
    EXPECT_EQ(0, GameEntityManager::sm_singleton.GetGroup("Estate1")->GetMemberCount());
    EXPECT_EQ(1, GameEntityManager::sm_singleton.GetGroup("Estate2")->GetMemberCount());
    // The hut's unique ID has to lie in the new estate's bucket after the move, so an ID noted
    // before a move should not be relied on afterwards.
    EXPECT_EQ(b->GetGUIDBucket(), Bucket(hut));
    EXPECT_EQ(1.0f, Property(hut, "m_iEstateID"));
    EXPECT_EQ(static_cast<float>(lord->GetID()), Property(hut, "m_iPlayerID"));
    EXPECT_EQ(lord, hut->GetPlayer());

    // An entity that is not in the world does not join.
    GameEntity* outside = Create();
    // Adding is silently ignored here, since Create alone does not put the hut in the world.
    a->AddEntity(outside);
    EXPECT_FALSE(a->IsMember(outside));

    // Leaving the world leaves the estate.
    hut->RemoveFromWorld();
    // Both sides are cleared: the hut no longer points at the estate, and the estate no longer
    // lists the hut.
    EXPECT_EQ(nullptr, hut->GetEstate());
    EXPECT_EQ(0u, b->GetMemberCount());
}

TEST_F(EstateMembershipTest, RemovedEstatesHandTheirMembersToTheNeutralPrimaryEstate)
{
    Player* neutral = PlayerManager::sm_singleton.CreatePlayer("Neutral", VColorRef());
    PlayerManager::sm_singleton.SetNeutralPlayer(neutral);
    Estate* village = m_Estates.CreateEstate();
    // The village is the neutral player's only estate and so its primary one. It has to exist
    // before the castle is removed, to receive the castle's members.
    neutral->AddEstate(village);
    Estate* castle = m_Estates.CreateEstate();
    GameEntity* first = Create();
    GameEntity* second = Create();
    first->AddToWorld(castle);
    second->AddToWorld(castle);

    // Both huts are handed over by this one call, and their player property follows to the neutral
    // player.
    m_Estates.RemoveEstate(castle);
    EXPECT_EQ(village, first->GetEstate());
    EXPECT_EQ(village, second->GetEstate());
    EXPECT_EQ(2u, village->GetMemberCount());
    EXPECT_EQ(static_cast<float>(neutral->GetID()), Property(first, "m_iPlayerID"));

    // Removing the neutral primary estate itself leaves its members without estate.
    m_Estates.RemoveEstate(village);
    // The neutral player has no other estate to take them, so the huts end with a null estate and
    // the ID property back at -1.
    EXPECT_EQ(nullptr, first->GetEstate());
    EXPECT_EQ(-1.0f, Property(first, "m_iEstateID"));
}

TEST_F(EstateMembershipTest, OwnershipSetsThePlayerOfEveryMemberAndEliminationRemovesThem)
{
    Player* lord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef());
    Estate* estate = m_Estates.CreateEstate();
    GameEntity* hut = Create();
    hut->AddToWorld(estate);
    // An estate without an owner gives its members no player either.
    EXPECT_EQ(-1.0f, Property(hut, "m_iPlayerID"));
    // The hut joined before the estate had an owner, so gaining one has to update the members
    // already listed.
    lord->AddEstate(estate);
    EXPECT_EQ(static_cast<float>(lord->GetID()), Property(hut, "m_iPlayerID"));

    // A weak pointer, because the hut is expected to be destroyed below and a plain pointer could
    // not tell.
    VWeakPtr<GameEntity> weak = hut;
    lord->Eliminate();
    EXPECT_TRUE(lord->IsDead());
    // Elimination takes the members but not the estate, which the dead player still owns.
    EXPECT_EQ(1u, lord->GetNumEstates());
    // The weak pointer is checked only after the removed entities have been freed.
    Vision::FreeRemovedEntities();
    Vision::FreeRemovedEntities();
    EXPECT_FALSE(weak.IsValid());
}

// An estate lists its members in the order they joined: one leaving from the middle or the
// front keeps the others' order, one coming back joins at the end, and each is a member
// exactly while listed.
TEST_F(EstateMembershipTest, MembersStayInTheOrderTheyJoined)
{
    Estate* castle = m_Estates.CreateEstate();
    Estate* camp = m_Estates.CreateEstate();
    std::vector<GameEntity*> huts;
    for (int i = 0; i < 4; ++i)
    {
        huts.push_back(Create());
        huts.back()->AddToWorld(castle);
    }
    // Fetches the list anew on each call, so every comparison sees the order after the latest
    // move.
    const auto members = [castle] { return castle->GetMembers(); };
    huts[1]->SetEstate(camp);
    EXPECT_EQ((std::vector<GameEntity*>{huts[0], huts[2], huts[3]}), members());
    huts[0]->SetEstate(camp);
    EXPECT_EQ((std::vector<GameEntity*>{huts[2], huts[3]}), members());
    // huts[1] was second at first but returns behind huts[3]: its old place is not remembered.
    huts[1]->SetEstate(castle);
    EXPECT_EQ((std::vector<GameEntity*>{huts[2], huts[3], huts[1]}), members());
    EXPECT_EQ(3u, castle->GetMemberCount());
    for (size_t i = 0; i < huts.size(); ++i)
    {
        // Only huts[0] is still in the camp by now, so each hut is a member of exactly one of the
        // two estates.
        EXPECT_EQ(i != 0, castle->IsMember(huts[i])) << i;
        EXPECT_EQ(i == 0, camp->IsMember(huts[i])) << i;
    }
    // Adding a member again lists it once.
    castle->AddEntity(huts[2]);
    EXPECT_EQ(3u, castle->GetMemberCount());
    // An entity never listed is no member, and asking does not list it.
    GameEntity* outside = Create();
    EXPECT_FALSE(castle->IsMember(outside));
    // A null pointer is a valid question and simply no member.
    EXPECT_FALSE(castle->IsMember(nullptr));
    EXPECT_EQ(3u, castle->GetMemberCount());
}
