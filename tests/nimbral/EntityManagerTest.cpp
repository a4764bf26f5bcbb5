/*
 * Checks how entities are created by class name, found by GUID, moved between GUID buckets and
 * freed at the frame step or by a reset. The probe class writes its lifecycle steps to static
 * lists that outlive it, so a test can read them after an entity is gone. The fixture empties
 * those lists before a test and resets the entity and GUID managers after it, which is why tests
 * can expect GUIDs to start at 1. The tokenizer, string, hash and bounding box tests need no
 * fixture.
 */
#include "nimbral/EntityManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/Hash.h"
#include "nimbral/HeavyEntity.h"
#include "nimbral/OrientedBoundingBox.h"
#include "nimbral/StringUtils.h"
#include "nimbral/Tokenizer.h"
#include "vision/VType.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// constinit makes the module constant-initialised, so it is ready before any dynamic initialiser
// runs, whatever the order between source files.
constinit VModule g_EntityTestModule("EntityManagerTest", "tests", "entity manager test classes", 1);

// Records its lifecycle steps.
class ProbeEntity : public Nimbral::HeavyEntity
{
    V_DECLARE_DYNCREATE(ProbeEntity)

public:
    // Noted apart from DeInit, because a reference can keep a freed entity in memory: DeInit then
    // comes at the frame step and this only when the last holder lets go.
    ~ProbeEntity() override { Steps().push_back("deleted"); }
    bool BaseInit() override
    {
        Steps().push_back("BaseInit");
        return HeavyEntity::BaseInit();
    }
    void PostInit() override { Steps().push_back("PostInit"); }
    void DeInit() override
    {
        Steps().push_back("DeInit");
        Freed().push_back(GetUniqueID());
        HeldAtDeInit().push_back(Nimbral::GameManager::Instance().GetSecondStateFlag());
        // Asks for a removal from inside a running free, so the set of entities to remove changes
        // while it is being worked through. Only the reset test sets the pointer.
        if (m_pTakesAlong)
            Nimbral::EntityManager::Instance().RemoveEntity(m_pTakesAlong, 0);
        HeavyEntity::DeInit();
    }
    static std::vector<std::string>& Steps()
    {
        static std::vector<std::string> s_steps;
        return s_steps;
    }
    // The GUIDs of the entities freed, in turn.
    static std::vector<uint64_t>& Freed()
    {
        static std::vector<uint64_t> s_freed;
        return s_freed;
    }
    // The game manager's second state flag as each DeInit saw it.
    static std::vector<bool>& HeldAtDeInit()
    {
        static std::vector<bool> s_held;
        return s_held;
    }
    // Removed when this entity is freed.
    VisBaseEntity_cl* m_pTakesAlong = nullptr;
};
V_IMPLEMENT_DYNCREATE(ProbeEntity, HeavyEntity, &g_EntityTestModule)

class EntityManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vision::GetTypeManager().RegisterModule(&g_EntityTestModule);
        ProbeEntity::Steps().clear();
        ProbeEntity::Freed().clear();
        ProbeEntity::HeldAtDeInit().clear();
    }
    void TearDown() override
    {
        // The entities go first, so that those a test left behind are freed before the GUID
        // numbering restarts and before their class's module is withdrawn.
        Nimbral::EntityManager::Instance().Reset();
        Nimbral::GUIDManager::Instance().Reset();
        Vision::GetTypeManager().UnregisterModule(&g_EntityTestModule);
    }
    Nimbral::EntityManager& Entities() { return Nimbral::EntityManager::Instance(); }
};

TEST_F(EntityManagerTest, CreatesByClassNameInitialisesAndIndexesByGuid)
{
    VisBaseEntity_cl* pEntity = Entities().CreateEntity("ProbeEntity", VisVector_cl(1, 2, 3));
    ASSERT_NE(pEntity, nullptr);
    EXPECT_EQ(ProbeEntity::Steps(), (std::vector<std::string>{"BaseInit", "PostInit"}));
    EXPECT_EQ(pEntity->GetPosition(), VisVector_cl(1, 2, 3));
    // Bucket 0 starts at 1, since 0 is not accepted as an id.
    EXPECT_EQ(pEntity->GetUniqueID(), 1u);
    EXPECT_EQ(Entities().SearchEntityByGUID(1), pEntity);
    EXPECT_EQ(Entities().CreateEntity("ProbeEntity", VisVector_cl())->GetUniqueID(), 2u);
    EXPECT_EQ(Entities().CreateEntity("NoSuchClass", VisVector_cl()), nullptr);
    // Only entities: a component class is refused.
    EXPECT_EQ(Entities().CreateEntity("PropertyListComponent", VisVector_cl()), nullptr);
    EXPECT_EQ(Entities().GetEntityCount(), 2);
}

TEST_F(EntityManagerTest, RemovalIsDeferredToTheFrameStepAndHonoursTheDelay)
{
    VisBaseEntity_cl* pNow = Entities().CreateEntity("ProbeEntity", VisVector_cl());
    VisBaseEntity_cl* pLater = Entities().CreateEntity("ProbeEntity", VisVector_cl());
    // Weak pointers show whether an entity is gone without touching its memory.
    VWeakPtr<VisBaseEntity_cl> wpNow(pNow), wpLater(pLater);
    ProbeEntity::Steps().clear();
    Entities().RemoveEntity(pNow, 0);
    Entities().RemoveEntity(pLater, 2);
    Entities().RemoveEntity(pNow, 5); // the first removal stands
    EXPECT_TRUE(wpNow.IsValid());
    // The delay of 0 is due at the first step. The delay of 2 lets pLater outlive this step and
    // the next, so it goes at the third.
    Vision::FreeRemovedEntities();
    EXPECT_FALSE(wpNow.IsValid());
    EXPECT_EQ(ProbeEntity::Steps(), (std::vector<std::string>{"DeInit", "deleted"}));
    Vision::FreeRemovedEntities();
    EXPECT_TRUE(wpLater.IsValid());
    Vision::FreeRemovedEntities();
    EXPECT_FALSE(wpLater.IsValid());
    EXPECT_EQ(Entities().GetEntityCount(), 0);
}

// Freeing is the frame step's own work: the game manager's second state flag is held while an
// entity is freed (the tick guard keeps quiet there), then put back as it was, also when a hold
// outside was already standing.
TEST_F(EntityManagerTest, FreeingHoldsTheSecondStateFlagAndPutsItBack)
{
    Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    for (const bool bBefore : {false, true})
    {
        SCOPED_TRACE(bBefore);
        ProbeEntity::HeldAtDeInit().clear();
        game.SetSecondStateFlag(bBefore);
        Entities().RemoveEntity(Entities().CreateEntity("ProbeEntity", VisVector_cl()), 0);
        Vision::FreeRemovedEntities();
        EXPECT_EQ(ProbeEntity::HeldAtDeInit(), std::vector<bool>{true});
        EXPECT_EQ(game.GetSecondStateFlag(), bBefore);
        EXPECT_FALSE(game.GetFirstStateFlag()) << "the first flag steers the frame loop: not touched";
    }
    // The last pass ends with the flag at true, and TearDown does not reset the game manager, so
    // it is lowered here for later tests.
    game.SetSecondStateFlag(false);
}

TEST_F(EntityManagerTest, ReferencesKeepAFreedEntityAliveAndACountOfZeroDoesNotKillAListedOne)
{
    VisBaseEntity_cl* pEntity = Entities().CreateEntity("ProbeEntity", VisVector_cl());
    {
        // Its release at the end of the scope brings the count back to where it stood, which must
        // not delete the entity.
        VSmartPtr<VisBaseEntity_cl> spTemporary = pEntity;
    }
    // Listed entities belong to the engine whatever their count.
    EXPECT_EQ(Entities().SearchEntityByGUID(1), pEntity);
    VSmartPtr<VisBaseEntity_cl> spHolder = pEntity;
    Entities().RemoveEntity(pEntity, 0);
    Vision::FreeRemovedEntities();
    // Out of the index although spHolder still keeps the object in memory: freeing and deleting
    // are separate steps.
    EXPECT_EQ(Entities().SearchEntityByGUID(1), nullptr);
    EXPECT_EQ(ProbeEntity::Steps().back(), "DeInit");
    spHolder = nullptr;
    EXPECT_EQ(ProbeEntity::Steps().back(), "deleted");
}

TEST_F(EntityManagerTest, GuidBucketsHandOutIdsInOrderAndMoveEntities)
{
    auto& guids = Nimbral::GUIDManager::Instance();
    // A bucket spans 1048576 ids, and a GUID's bucket is the GUID divided by that: 1048575 /
    // 1048576 = 0, 1048576 / 1048576 = 1.
    EXPECT_EQ(Nimbral::GUIDManager::GetBucket(1048575), 0u);
    EXPECT_EQ(Nimbral::GUIDManager::GetBucket(1048576), 1u);
    VisBaseEntity_cl* pEntity = Entities().CreateEntity("ProbeEntity", VisVector_cl());
    // Moving gives the entity the bucket's first id, 3 * 1048576 = 3145728, and indexes it anew,
    // so its old id 1 finds nothing.
    ASSERT_TRUE(guids.AddEntityToBucket(3, pEntity));
    EXPECT_EQ(pEntity->GetUniqueID(), 3u * 1048576u);
    EXPECT_EQ(Entities().SearchEntityByGUID(3u * 1048576u), pEntity);
    EXPECT_EQ(Entities().SearchEntityByGUID(1), nullptr);
    EXPECT_TRUE(guids.AddEntityToBucket(3, pEntity)); // already there: unchanged
    EXPECT_EQ(pEntity->GetUniqueID(), 3u * 1048576u);
    // Allocation uses up an id even with no entity to carry it: this takes 3145729.
    EXPECT_EQ(guids.AllocateGUID(3), 3u * 1048576u + 1);
    // Hand-set ids are skipped.
    VisBaseEntity_cl* pOther = Entities().CreateEntity("ProbeEntity", VisVector_cl());
    // Takes 3145730, just the id the bucket would give next, so the allocation after it has to
    // pass on to 3145731.
    ASSERT_TRUE(Entities().SetEntityGUID(pOther, 3u * 1048576u + 2));
    EXPECT_EQ(guids.AllocateGUID(3), 3u * 1048576u + 3);
    EXPECT_FALSE(Entities().SetEntityGUID(pOther, 3u * 1048576u)); // taken
    EXPECT_FALSE(Entities().SetEntityGUID(pOther, 0));
}

TEST_F(EntityManagerTest, TheEntityListFollowsEveryChangeInGuidOrder)
{
    // The array a save walks is the map's contents after each kind of change.
    auto matches = [&]
    {
        const auto& map = Entities().GetEntities();
        return Entities().GetEntityList() == Nimbral::EntityManager::EntityList(map.begin(), map.end());
    };
    EXPECT_TRUE(Entities().GetEntityList().empty());
    VisBaseEntity_cl* pFirst = Entities().CreateEntity("ProbeEntity", VisVector_cl());
    VisBaseEntity_cl* pSecond = Entities().CreateEntity("ProbeEntity", VisVector_cl());
    VisBaseEntity_cl* pThird = Entities().CreateEntity("ProbeEntity", VisVector_cl());
    EXPECT_TRUE(matches());
    // Going from 1 to 100 moves the entity behind 2 and 3, so the list has to be reordered
    // although nothing was added or removed.
    ASSERT_TRUE(Entities().SetEntityGUID(pFirst, 100)); // now last
    EXPECT_TRUE(matches());
    EXPECT_EQ(Entities().GetEntityList().back().second, pFirst);
    Entities().RemoveEntity(pSecond, 0);
    EXPECT_TRUE(matches()); // listed until freed
    Vision::FreeRemovedEntities();
    EXPECT_TRUE(matches());
    EXPECT_EQ((Nimbral::EntityManager::EntityList{{3, pThird}, {100, pFirst}}), Entities().GetEntityList());
    Entities().Reset();
    EXPECT_TRUE(Entities().GetEntityList().empty());
}

TEST_F(EntityManagerTest, AResetFreesTheQueueInItsOrderThenTheRestByGuid)
{
    // Entities 1 to 6; 4, 2 and 6 queued in that order (6 waiting frames yet). Freeing 4
    // removes 1, which queues behind them; freeing 3, in GUID order, removes 5, which goes in
    // its GUID turn.
    std::vector<ProbeEntity*> entities;
    for (int i = 0; i < 6; ++i)
        entities.push_back(static_cast<ProbeEntity*>(Entities().CreateEntity("ProbeEntity", VisVector_cl())));
    // Pins the layout used below: entities[i] has GUID i + 1, so entities[3] is 4 and takes along
    // 1.
    ASSERT_EQ(entities[5]->GetUniqueID(), 6u);
    entities[3]->m_pTakesAlong = entities[0];
    entities[2]->m_pTakesAlong = entities[4];
    Entities().RemoveEntity(entities[3], 0);
    Entities().RemoveEntity(entities[1], 0);
    Entities().RemoveEntity(entities[5], 5);
    Entities().Reset();
    // Reset does not wait out the delay: 6 goes at its place in the queue, which runs 4, 2, 6 and
    // then 1, added by 4. Of the remaining 3 and 5, 3 goes first, and its request for 5 does not
    // free that one twice.
    EXPECT_EQ(ProbeEntity::Freed(), (std::vector<uint64_t>{4, 2, 6, 1, 3, 5}));
    EXPECT_EQ(Entities().GetEntityCount(), 0);
    EXPECT_TRUE(Entities().GetPendingRemovals().empty());
}

TEST(TokenizerTest, OperatorsAreTokensAndRunsBetweenThemAreNames)
{
    const std::vector<std::string> ops = {"&", "|", "(", ")"};
    // Spaces do not separate, so "Estate 1" stays one name, and neighbouring operators such as |
    // and ( leave no empty name between them.
    EXPECT_EQ(Nimbral::Tokenizer("Keep&Estate 1|(A)", ops).GetTokens(),
              (std::vector<std::string>{"Keep", "&", "Estate 1", "|", "(", "A", ")"}));
    EXPECT_TRUE(Nimbral::Tokenizer("", ops).GetTokens().empty());
    EXPECT_TRUE(Nimbral::Tokenizer(nullptr, ops).GetTokens().empty());
    // The longest operator wins whatever the order of the list: at "<=" the shorter "<", listed
    // first, is not taken.
    EXPECT_EQ(Nimbral::Tokenizer("a<=b<c", {"<", "<="}).GetTokens(), (std::vector<std::string>{"a", "<=", "b", "<", "c"}));
}

TEST(StringUtilsTest, TrimCaseAndSplit)
{
    EXPECT_EQ(Nimbral::StringUtils::Trim(" \t\r\nname \n"), "name");
    EXPECT_EQ(Nimbral::StringUtils::Trim("   "), "");
    EXPECT_EQ(Nimbral::StringUtils::TrimLeft("  a b "), "a b ");
    EXPECT_EQ(Nimbral::StringUtils::ToLower("KeEp_1"), "keep_1");
    EXPECT_TRUE(Nimbral::StringUtils::EqualsNoCase("Default", "dEFAULT"));
    EXPECT_FALSE(Nimbral::StringUtils::EqualsNoCase("Default", "Defaults"));
    EXPECT_FALSE(Nimbral::StringUtils::EqualsNoCase(nullptr, ""));
    // Two separators in a row give an empty part instead of being merged.
    EXPECT_EQ(Nimbral::StringUtils::Split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
}

TEST(HashTest, IsFnv1aAndStable)
{
    // With no bytes to mix in, FNV-1a returns its 32-bit offset basis; "a" adds one round, (basis
    // xor 0x61) * 16777619, cut to 32 bits.
    EXPECT_EQ(Nimbral::Hash(""), 2166136261u);
    EXPECT_EQ(Nimbral::Hash("a"), 0xE40C292Cu);
    EXPECT_EQ(Nimbral::Hash("GameEntity"), Nimbral::Hash(std::string("GameEntity")));
}

TEST(OrientedBoundingBoxTest, RotationCornersAndOverlap)
{
    Nimbral::OrientedBoundingBox box;
    box.SetCenter(VisVector_cl(10, 0, 0));
    box.SetExtents(VisVector_cl(2, 1, 1));
    // 90 degrees about z: the box's x axis points along world y.
    const float rotation[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    box.SetRotation(rotation);
    // The axes are the matrix's columns: elements 0, 3 and 6 give (0, 1, 0).
    EXPECT_EQ(box.GetBasis(0), VisVector_cl(0, 1, 0));
    float back[9];
    box.GetRotation(back);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(back[i], rotation[i]);
    // Extents are half lengths along the box's own axes. After the turn the 2 lies along world y
    // and a 1 along x, so around (10, 0, 0) the box spans x 9 to 11 and y -2 to 2.
    const VisBoundingBox_cl aabb = box.GetAxisAlignedBox();
    EXPECT_EQ(aabb.m_vMin, VisVector_cl(9, -2, -1));
    EXPECT_EQ(aabb.m_vMax, VisVector_cl(11, 2, 1));
    EXPECT_TRUE(box.IsPointInBox(VisVector_cl(10, 1.9f, 0)));
    EXPECT_FALSE(box.IsPointInBox(VisVector_cl(11.5f, 0, 0)));

    // Its face at x = 11 meets the box's own, and contact counts as overlap; the other starts at
    // 11.5, leaving a gap of 0.5.
    const Nimbral::OrientedBoundingBox touching(VisBoundingBox_cl(VisVector_cl(11, -1, -1), VisVector_cl(13, 1, 1)));
    const Nimbral::OrientedBoundingBox apart(VisBoundingBox_cl(VisVector_cl(11.5f, -1, -1), VisVector_cl(13, 1, 1)));
    EXPECT_TRUE(box.Overlaps(touching));
    EXPECT_FALSE(box.Overlaps(apart));
}
} // namespace
