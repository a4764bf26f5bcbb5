#include "EntityTestSupport.h"

#include "entities/Condition.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityTest.h"
#include "entities/ScanCandidateIndex.h"
#include "entities/SpatialTestInfo.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/PropertyListComponent.h"
#include "vision/VisError.h"

#include <functional>
#include <set>
#include <string>

using namespace TorvaneBase;
using RT = GameEntityManager::ReturnType_e;

namespace
{
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <hut name="Hut" groups="Building"/>
  <tree name="Tree" groups="Nature"/>
</definitions>)";

class ScanCandidateIndexTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        ScanCandidateIndex::Instance().Clear();
        Write("definitions/test.xml", DEFINITIONS);
        m_Manager.LoadDefinitions("definitions/test.xml");
        m_Manager.BuildQuadTree(0.0f, 0.0f, 51200.0f, 51200.0f);
    }
    void TearDown() override
    {
        ScanCandidateIndex::Instance().Clear();
        EntityFixture::TearDown();
    }

    // A unit on the move (listed again at each move) with a rank the conditions read.
    GameEntity* Add(const char* szDefinition, float x, float y, float fRank)
    {
        GameEntity* pEntity = m_Manager.Create(szDefinition, VisVector_cl(x, y, 0), VisVector_cl());
        pEntity->AddComponent(new Nimbral::LockstepTransformComponent());
        pEntity->SetStatic(false);
        pEntity->AddToWorld(nullptr);
        SetRank(pEntity, fRank);
        return pEntity;
    }
    static void SetRank(GameEntity* pEntity, float fRank)
    {
        Nimbral::PropertyListComponent* pList = pEntity->GetPropertyList();
        pList->AddProperty("m_iRank", Nimbral::PropertyListComponent::PROPERTY_NUMBER);
        pList->SetFloat("m_iRank", fRank);
    }
    static void MoveTo(GameEntity* pEntity, float x, float y)
    {
        pEntity->GetLockstepTransform()->SetPosition(VisVector_cl(x, y, 0), true, true);
    }

    struct Answer
    {
        GameEntity* m_pResult = nullptr;
        std::vector<GameEntity*> m_Out;
        bool operator==(const Answer&) const = default;
    };
    // The same query through the index and through the manager.
    std::pair<Answer, Answer> Both(const char* szGroup, const char* szCondition, RT eType, float fRange)
    {
        VSmartPtr<Condition> spCondition = new Condition(szCondition);
        GameEntityTest test;
        test.m_spCondition = spCondition;
        SpatialTestInfo info;
        info.m_vPoint = VisVector_cl(10000.0f, 10000.0f, 0.0f);
        info.SetMaxRange(fRange);
        Answer index, manager;
        EXPECT_TRUE(ScanCandidateIndex::Serves(test, eType));
        index.m_pResult = ScanCandidateIndex::Instance().Query(index.m_Out, szGroup, info, test, eType);
        manager.m_pResult = m_Manager.GetEntitiesSpatial(manager.m_Out, szGroup, info, test, eType);
        return {index, manager};
    }

    Nimbral::ScopedSimulationTick m_Tick;
    GameEntityManager& m_Manager = GameEntityManager::sm_singleton;
};
} // namespace

// Through every change a battle makes (ranks set, units moving from list to list, leaving the
// world, coming in), the index answers each return type as the manager's query does: the same
// entities in the same order and the same one chosen, ties included.
TEST_F(ScanCandidateIndexTest, AnswersAsTheManagersQueryThroughEveryChange)
{
    std::vector<GameEntity*> huts;
    // A ring of ties around the centre, a spread of ranks, and units far out and near the
    // lists' borders.
    const float positions[][2] = {{10300, 10000}, {9700, 10000},  {10000, 10300}, {10000, 9700},
                                  {10410, 10010}, {9590, 9990},   {11990, 10000}, {10000, 8100},
                                  {10399, 10399}, {10401, 10401}, {13000, 13000}, {10050, 10050}};
    for (size_t i = 0; i < std::size(positions); ++i)
        huts.push_back(Add("Hut", positions[i][0], positions[i][1], static_cast<float>(i % 4)));
    GameEntity* pTree = Add("Tree", 10100.0f, 10000.0f, 3.0f);
    // And some hundred lists over the map, for the far reach.
    for (int i = 0; i < 300; ++i)
        Add("Hut", static_cast<float>((i * 7919) % 51200), static_cast<float>((i * 104729) % 51200),
            static_cast<float>(i % 5));

    const struct
    {
        const char* m_szGroup;
        const char* m_szCondition;
    } queries[] = {{"Building", "(m_iRank>1)"},   {"Building", "(m_iRank<2)"}, {"GameEntity", "(m_iRank==3)"},
                   {"Nature", "(m_iRank>0)"},     {"Building", "(m_iRank>9)"}, {"Building|Nature", "(m_iRank!=1)"},
                   {"NoSuchGroup", "(m_iRank>0)"}};
    const std::function<void()> changes[] = {
        [] {},
        [&] { SetRank(huts[1], 3.0f); },
        [&] { MoveTo(huts[2], 10350.0f, 10000.0f); },
        [&] { MoveTo(huts[0], 12500.0f, 10000.0f); },
        [&] { huts[3]->RemoveFromWorld(); },
        [&] { huts.push_back(Add("Hut", 9800.0f, 10000.0f, 2.0f)); },
        [&] { SetRank(pTree, 0.0f); },
        [&] { MoveTo(huts[4], 10000.0f, 10410.0f); },
    };
    for (size_t iChange = 0; iChange < std::size(changes); ++iChange)
    {
        changes[iChange]();
        for (const auto& query : queries)
            for (RT eType : {RT::ALL, RT::CLOSEST, RT::FURTHEST, RT::FIRST})
                for (float fRange : {0.0f, 420.0f, 2000.0f, 40000.0f})
                {
                    const auto [index, manager] = Both(query.m_szGroup, query.m_szCondition, eType, fRange);
                    EXPECT_EQ(index, manager) << "change " << iChange << ", " << query.m_szGroup << " "
                                              << query.m_szCondition << ", type " << eType << ", range " << fRange;
                }
    }
}

// A condition that cannot read an entity warns where the manager's query warns, as often: the
// index reads ahead quietly and leaves such entities to be read aloud.
TEST_F(ScanCandidateIndexTest, WarnsAsOftenAsTheManagersQuery)
{
    GameEntity* pNear = Add("Hut", 10100.0f, 10000.0f, 2.0f);
    Add("Hut", 10200.0f, 10000.0f, 2.0f);
    Add("Hut", 15000.0f, 10000.0f, 2.0f); // out of range: never read aloud
    Add("Tree", 10100.0f, 10100.0f, 2.0f); // another group: never read aloud
    VisLogCapture log;
    for (int i = 0; i < 2; ++i)
    {
        log.Clear();
        const auto [index, manager] = Both("Building", "(m_iMissing<1||m_iRank>1)", RT::ALL, 1000.0f);
        const size_t iWarnings = log.Count(VLogLevel_e::Warning);
        ASSERT_EQ(iWarnings % 2, 0u);
        EXPECT_EQ(iWarnings / 2, 2u) << "one warning per near hut, once through each query";
        EXPECT_EQ(index, manager);
    }
    EXPECT_EQ(Both("Building", "(m_iMissing<1||m_iRank>1)", RT::CLOSEST, 1000.0f).first.m_pResult, pNear);
}

// The index answers for a test with a condition of tokens and the return types that draw no
// random number; the others stay with the manager's query.
TEST_F(ScanCandidateIndexTest, ServesConditionsOfTokensWithoutDraws)
{
    const struct
    {
        const char* m_szCase;
        const char* m_szCondition; // null: none
        bool m_bPlanesOnly;
        RT m_eType;
        bool m_bServes;
    } cases[] = {
        {"all", "(m_iRank>1)", false, RT::ALL, true},
        {"closest", "(m_iRank>1)", false, RT::CLOSEST, true},
        {"furthest", "(m_iRank>1)", false, RT::FURTHEST, true},
        {"first", "(m_iRank>1)", false, RT::FIRST, true},
        {"random draws", "(m_iRank>1)", false, RT::RANDOM, false},
        {"beyond the types", "(m_iRank>1)", false, static_cast<RT>(5), false},
        {"no condition", nullptr, false, RT::ALL, false},
        {"a condition of no tokens", "", false, RT::ALL, false},
        {"collision planes only", "(m_iRank>1)", true, RT::ALL, false},
    };
    for (const auto& c : cases)
    {
        GameEntityTest test;
        if (c.m_szCondition)
            test.m_spCondition = new Condition(c.m_szCondition);
        test.m_bCollisionPlanesOnly = c.m_bPlanesOnly;
        EXPECT_EQ(ScanCandidateIndex::Serves(test, c.m_eType), c.m_bServes) << c.m_szCase;
    }
}

// What the index keeps holds until a list or a property list changes: an unchanged world is
// answered without sorting any list again, a rank set anywhere sorts them again.
TEST_F(ScanCandidateIndexTest, KeepsItsListsUntilSomethingChanges)
{
    for (int i = 0; i < 6; ++i)
        Add("Hut", 10000.0f + 150.0f * static_cast<float>(i), 10000.0f, static_cast<float>(i));
    ScanCandidateIndex& index = ScanCandidateIndex::Instance();
    Both("Building", "(m_iRank>2)", RT::ALL, 1000.0f);
    const uint64_t iSorted = index.GetListsSorted();
    EXPECT_GT(iSorted, 0u);
    const auto [again, manager] = Both("Building", "(m_iRank>2)", RT::ALL, 1000.0f);
    EXPECT_EQ(index.GetListsSorted(), iSorted);
    EXPECT_EQ(again.m_Out.size(), 3u);
    Add("Tree", 30000.0f, 30000.0f, 0.0f);
    Both("Building", "(m_iRank>2)", RT::ALL, 1000.0f);
    EXPECT_GT(index.GetListsSorted(), iSorted);
}

// Each condition is kept apart, up to the limit; the one used longest ago makes room.
TEST_F(ScanCandidateIndexTest, KeepsUpToItsLimitOfConditions)
{
    Add("Hut", 10100.0f, 10000.0f, 1.0f);
    ScanCandidateIndex& index = ScanCandidateIndex::Instance();
    for (size_t i = 0; i < ScanCandidateIndex::MAX_CONDITIONS; ++i)
        Both("Building", ("(m_iRank>" + std::to_string(i) + ")").c_str(), RT::ALL, 1000.0f);
    EXPECT_EQ(index.GetConditionCount(), ScanCandidateIndex::MAX_CONDITIONS);
    const auto [index9, manager9] = Both("Building", "(m_iRank<99)", RT::ALL, 1000.0f);
    EXPECT_EQ(index.GetConditionCount(), ScanCandidateIndex::MAX_CONDITIONS);
    EXPECT_EQ(index9, manager9);
    EXPECT_EQ(index9.m_Out.size(), 1u);
}

// Each change a kept list or a kept subtree count could miss, one after another: a unit moving
// within its list (same slot), one moving from list to list (into a list and a subtree that
// kept nothing), an owner changing without any list changing (in a subtree that kept nothing),
// a unit dying and one leaving the world. After each, the index finds what it should, and as
// the manager's query does for every return type.
TEST_F(ScanCandidateIndexTest, FollowsEveryChangeItsKeptListsCouldMiss)
{
    // The leaves are 400 wide: each unit below stands alone or with the named others in its leaf.
    const auto owned = [&](float x, float y, float fPlayer)
    {
        GameEntity* pEntity = Add("Hut", x, y, 0.0f);
        Nimbral::PropertyListComponent* pList = pEntity->GetPropertyList();
        pList->AddProperty("m_iPlayerID", Nimbral::PropertyListComponent::PROPERTY_NUMBER);
        pList->SetFloat("m_iPlayerID", fPlayer);
        return pEntity;
    };
    GameEntity* pEnemy = owned(10100.0f, 10100.0f, 2.0f);  // leaf from 10000 to 10400
    GameEntity* pFriend = owned(9900.0f, 10100.0f, 1.0f);  // leaf from 9600 to 10000: only friends
    GameEntity* pFar = owned(14100.0f, 10100.0f, 2.0f);    // far out
    GameEntity* pDying = owned(10000.0f, 9900.0f, 2.0f);   // leaf below the enemy's
    const char* const ENEMIES_OF_1 = "(m_iPlayerID != 1 && m_iPlayerID > 0)";
    const auto found = [&](float fRange)
    {
        const auto [index, manager] = Both("Building", ENEMIES_OF_1, RT::ALL, fRange);
        for (RT eType : {RT::CLOSEST, RT::FURTHEST, RT::FIRST})
        {
            const auto [indexOne, managerOne] = Both("Building", ENEMIES_OF_1, eType, fRange);
            EXPECT_EQ(indexOne, managerOne) << "type " << eType << ", range " << fRange;
        }
        EXPECT_EQ(index, manager) << "range " << fRange;
        return std::set<GameEntity*>(index.m_Out.begin(), index.m_Out.end());
    };
    using S = std::set<GameEntity*>;
    // The query's centre is (10000, 10000); 150 reaches the near corner of the enemy's leaf only.
    EXPECT_EQ(found(150.0f), (S{pEnemy, pDying}));
    EXPECT_EQ(found(1000.0f), (S{pEnemy, pDying}));

    const struct
    {
        const char* m_szChange;
        std::function<void()> m_Change;
        S m_Near; // within 150
        S m_Reach; // within 1000
    } steps[] = {
        {"the enemy moves out of the small range within its leaf", [&] { MoveTo(pEnemy, 10350.0f, 10350.0f); },
         {pDying}, {pEnemy, pDying}},
        {"and back", [&] { MoveTo(pEnemy, 10100.0f, 10100.0f); }, {pEnemy, pDying}, {pEnemy, pDying}},
        {"the far one comes into the friend's leaf", [&] { MoveTo(pFar, 9950.0f, 10050.0f); },
         {pEnemy, pDying, pFar}, {pEnemy, pDying, pFar}},
        {"and goes back out", [&] { MoveTo(pFar, 14100.0f, 10100.0f); }, {pEnemy, pDying}, {pEnemy, pDying}},
        {"the friend changes owner", [&] { pFriend->GetPropertyList()->SetFloat("m_iPlayerID", 2.0f); },
         {pEnemy, pDying, pFriend}, {pEnemy, pDying, pFriend}},
        {"and back", [&] { pFriend->GetPropertyList()->SetFloat("m_iPlayerID", 1.0f); }, {pEnemy, pDying},
         {pEnemy, pDying}},
        {"one dies",
         [&]
         {
             pDying->SetMaxHealth(100.0f, 100.0f);
             pDying->SetHealth(0.0f, true);
         },
         {pEnemy}, {pEnemy}},
        {"the enemy leaves the world", [&] { pEnemy->RemoveFromWorld(); }, {}, {}},
    };
    for (const auto& step : steps)
    {
        step.m_Change();
        EXPECT_EQ(found(150.0f), step.m_Near) << step.m_szChange;
        EXPECT_EQ(found(1000.0f), step.m_Reach) << step.m_szChange;
    }
}

// A list that changes is sorted again, and only it: a unit moving within its list sorts none.
TEST_F(ScanCandidateIndexTest, SortsAgainOnlyTheListsThatChanged)
{
    GameEntity* pMover = Add("Hut", 10100.0f, 10100.0f, 3.0f);
    Add("Hut", 10200.0f, 10200.0f, 0.0f); // stays in the leaf the mover leaves
    Add("Hut", 11100.0f, 10100.0f, 3.0f);
    ScanCandidateIndex& index = ScanCandidateIndex::Instance();
    Both("Building", "(m_iRank>2)", RT::ALL, 2000.0f);
    const uint64_t iSorted = index.GetListsSorted();
    MoveTo(pMover, 10300.0f, 10300.0f);
    EXPECT_EQ(Both("Building", "(m_iRank>2)", RT::ALL, 2000.0f).first.m_Out.size(), 2u);
    EXPECT_EQ(index.GetListsSorted(), iSorted) << "moved within its leaf";
    MoveTo(pMover, 10500.0f, 10300.0f);
    EXPECT_EQ(Both("Building", "(m_iRank>2)", RT::ALL, 2000.0f).first.m_Out.size(), 2u);
    EXPECT_EQ(index.GetListsSorted(), iSorted + 2) << "left one leaf for another";
}

// The lists keep their entries' lockstep positions between queries: every change of a lockstep
// position that leaves the lists as they are (one set without a notice, so the entity stays
// listed where it was; a component switched off or on, so the entity's own position counts;
// one taken away or given) is followed, at each edge of the ranges.
TEST_F(ScanCandidateIndexTest, CopiedPositionsFollowEveryLockstepChange)
{
    GameEntity* pMover = Add("Hut", 10100.0f, 10000.0f, 3.0f);
    Add("Hut", 10200.0f, 10000.0f, 3.0f);
    Add("Hut", 9850.0f, 10000.0f, 3.0f);
    const auto same = [&](const char* szStep)
    {
        for (RT eType : {RT::ALL, RT::CLOSEST, RT::FURTHEST, RT::FIRST})
            for (float fRange : {100.0f, std::nextafter(100.0f, 0.0f), 150.0f, 180.0f, 1000.0f})
            {
                const auto [index, manager] = Both("Building", "(m_iRank>1)", eType, fRange);
                EXPECT_EQ(index, manager) << szStep << ", type " << eType << ", range " << fRange;
            }
    };
    same("at the start");
    Nimbral::LockstepTransformComponent* pLockstep = pMover->GetLockstepTransform();
    pLockstep->SetPosition(VisVector_cl(10180.0f, 10000.0f, 0.0f), false, false);
    same("moved without a notice");
    pLockstep->SetEnabled(false);
    same("switched off");
    pLockstep->SetEnabled(true);
    same("switched on again");
    VSmartPtr<Nimbral::LockstepTransformComponent> spKept = pLockstep;
    pMover->RemoveComponent(pLockstep);
    same("taken away");
    spKept->SetPosition(VisVector_cl(10140.0f, 10000.0f, 0.0f), false, false);
    pMover->AddComponent(spKept);
    same("given back elsewhere");
}
