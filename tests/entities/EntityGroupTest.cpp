#include "EntityTestSupport.h"

#include "entities/CompositeEntityGroup.h"
#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "nimbral/Hash.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <iterator>
#include <map>

using namespace TorvaneBase;

namespace
{
class EntityGroupTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("definitions/g.xml", R"(<definitions type="GenericEntityDefinition"><a name="Thing"/></definitions>)");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/g.xml");
    }

    // An entity listed under the given GUID.
    GameEntity* Make(int64_t iGUID)
    {
        GameEntity* pEntity = GameEntityManager::sm_singleton.Create("Thing", VisVector_cl(), VisVector_cl());
        EXPECT_TRUE(Nimbral::EntityManager::Instance().SetEntityGUID(pEntity, static_cast<uint64_t>(iGUID)));
        return pEntity;
    }

    EntityGroup* Group(const char* szText) { return GameEntityManager::sm_singleton.GetGroup(szText); }

    static std::vector<int64_t> Guids(EntityGroup* pGroup)
    {
        pGroup->Update();
        std::vector<int64_t> guids;
        for (const auto& member : pGroup->GetMembers())
            guids.push_back(static_cast<int64_t>(member->GetUniqueID()));
        return guids;
    }

    Nimbral::ScopedSimulationTick m_Tick;
};

TEST_F(EntityGroupTest, NewNamesMakeEmptyCachedGroups)
{
    EntityGroup* pGroup = Group("Keep");
    ASSERT_NE(pGroup, nullptr);
    EXPECT_EQ(pGroup->GetMemberCount(), 0);
    EXPECT_FALSE(pGroup->IsComposite());
    EXPECT_EQ(Group("Keep"), pGroup);
    EXPECT_EQ(pGroup->GetName(), "Keep");
    EXPECT_EQ(Group(""), nullptr);
    EXPECT_EQ(Group("&|()"), nullptr);
    EXPECT_EQ(Group(nullptr), nullptr);
    // A lookup that finds no name leaves nothing behind.
    EXPECT_EQ(GameEntityManager::sm_singleton.GetGroups().size(), 1u);
}

TEST_F(EntityGroupTest, MembersAreOrderedBySignedGuidAndHeldOnce)
{
    GameEntity* a = Make(1003);
    GameEntity* b = Make(-5);
    GameEntity* c = Make(1001);
    EntityGroup* pGroup = Group("Units");
    for (GameEntity* e : {a, b, c, a})
        pGroup->Add(e);
    EXPECT_EQ(Guids(pGroup), (std::vector<int64_t>{-5, 1001, 1003}));
    EXPECT_EQ(a->GetGroupMembershipCount(), 2); // "Thing" and "Units"
    EXPECT_TRUE(a->AddToGroup("Units") == false);
    EXPECT_EQ(a->GetGroupMembershipCount(), 2);
    EXPECT_TRUE(a->RemoveFromGroup(pGroup));
    EXPECT_EQ(a->GetGroupMembershipCount(), 1);
    EXPECT_FALSE(a->IsInGroup("Units"));
    EXPECT_EQ(Guids(pGroup), (std::vector<int64_t>{-5, 1001}));
}

// A plain group stays in GUID order as members join out of order and as members' GUIDs change
// (an estate gives each joining entity a GUID of its bucket), without waiting for a sort: the
// members read as they stand are already in order, and the composites on it still rebuild.
TEST_F(EntityGroupTest, AGroupStaysInGuidOrderAsMembersJoinAndChangeGuids)
{
    EntityGroup* pGroup = Group("Units");
    EntityGroup* pUnion = Group("Units|Other");
    std::vector<GameEntity*> entities;
    for (int64_t iGUID : {10, 30, 20, -4, 40})
    {
        entities.push_back(Make(iGUID));
        pGroup->Add(entities.back());
    }
    const auto standing = [pGroup]
    {
        std::vector<int64_t> guids;
        for (const auto& member : pGroup->GetMembers())
            guids.push_back(static_cast<int64_t>(member->GetUniqueID()));
        return guids;
    };
    EXPECT_FALSE(pGroup->IsDirty());
    EXPECT_EQ(standing(), (std::vector<int64_t>{-4, 10, 20, 30, 40}));
    EXPECT_EQ(Guids(pUnion), (std::vector<int64_t>{-4, 10, 20, 30, 40}));

    struct Case_s
    {
        size_t m_iEntity;
        int64_t m_iGUID;
        std::vector<int64_t> m_Expected;
    };
    const Case_s cases[] = {
        {4, 15, {-4, 10, 15, 20, 30}}, // from the back into the middle
        {3, -9, {-9, 10, 15, 20, 30}}, // from the front to the front
        {0, 35, {-9, 15, 20, 30, 35}}, // from the middle to the back
        {2, 25, {-9, 15, 25, 30, 35}}, // in place
    };
    for (const Case_s& c : cases)
    {
        ASSERT_TRUE(Nimbral::EntityManager::Instance().SetEntityGUID(entities[c.m_iEntity],
                                                                     static_cast<uint64_t>(c.m_iGUID)));
        EXPECT_FALSE(pGroup->IsDirty()) << c.m_iGUID;
        EXPECT_EQ(standing(), c.m_Expected) << c.m_iGUID;
        EXPECT_TRUE(pUnion->IsDirty()) << c.m_iGUID;
        EXPECT_EQ(Guids(pUnion), c.m_Expected) << c.m_iGUID;
        for (GameEntity* pEntity : entities)
            EXPECT_TRUE(pGroup->HasMember(pEntity)) << c.m_iGUID;
    }
}

// Members leave from the front, the middle and the back, others join and change GUIDs between
// leavings: the group stays in GUID order, finds each member and only its members, and the
// composites built on it read the same members.
TEST_F(EntityGroupTest, MembersLeavingAnywhereKeepTheOthersInOrder)
{
    EntityGroup* pGroup = Group("Units");
    EntityGroup* pUnion = Group("Units|Other");
    // GUIDs below stand for these plus the base, clear of those the entities are made with.
    constexpr int64_t BASE = 1000;
    std::map<int64_t, GameEntity*> byGuid;
    for (int64_t iGUID = 1; iGUID <= 10; ++iGUID)
        pGroup->Add(byGuid[iGUID] = Make(BASE + iGUID));
    const auto less = [](std::vector<int64_t> guids)
    {
        for (int64_t& iGUID : guids)
            iGUID -= BASE;
        return guids;
    };
    const auto standing = [pGroup, &less]
    {
        std::vector<int64_t> guids;
        for (const auto& member : pGroup->GetMembers())
            guids.push_back(static_cast<int64_t>(member->GetUniqueID()));
        return less(guids);
    };
    struct Step_s
    {
        char m_cWhat; // '-' leaves, '+' joins, '>' takes the GUID m_iTo
        int64_t m_iGUID;
        int64_t m_iTo;
        std::vector<int64_t> m_Expected;
    };
    const Step_s steps[] = {
        {'-', 1, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10}},    // the front
        {'-', 3, 0, {2, 4, 5, 6, 7, 8, 9, 10}},       // the front half
        {'-', 9, 0, {2, 4, 5, 6, 7, 8, 10}},          // the back half
        {'+', 11, 0, {2, 4, 5, 6, 7, 8, 10, 11}},     // joins at the back
        {'+', 0, 0, {0, 2, 4, 5, 6, 7, 8, 10, 11}},   // joins before the front
        {'>', 5, 12, {0, 2, 4, 6, 7, 8, 10, 11, 12}}, // moves to the back
        {'-', 0, 0, {2, 4, 6, 7, 8, 10, 11, 12}},
        {'-', 2, 0, {4, 6, 7, 8, 10, 11, 12}},
        {'-', 4, 0, {6, 7, 8, 10, 11, 12}},
        {'-', 6, 0, {7, 8, 10, 11, 12}},
        {'>', 10, -1, {-1, 7, 8, 11, 12}}, // moves to the front
        {'-', 8, 0, {-1, 7, 11, 12}},
        {'-', -1, 0, {7, 11, 12}},
        {'-', 7, 0, {11, 12}},
        {'-', 12, 0, {11}},
        {'-', 11, 0, {}},
        {'+', 3, 0, {3}},
    };
    for (const Step_s& step : steps)
    {
        if (step.m_cWhat == '+')
            pGroup->Add(byGuid.count(step.m_iGUID) ? byGuid[step.m_iGUID]
                                                   : (byGuid[step.m_iGUID] = Make(BASE + step.m_iGUID)));
        else if (step.m_cWhat == '-')
            EXPECT_TRUE(pGroup->Remove(byGuid[step.m_iGUID])) << step.m_iGUID;
        else
        {
            GameEntity* pEntity = byGuid[step.m_iGUID];
            ASSERT_TRUE(Nimbral::EntityManager::Instance().SetEntityGUID(
                pEntity, static_cast<uint64_t>(BASE + step.m_iTo)));
            byGuid.erase(step.m_iGUID);
            byGuid[step.m_iTo] = pEntity;
        }
        EXPECT_FALSE(pGroup->IsDirty()) << step.m_iGUID;
        EXPECT_EQ(standing(), step.m_Expected) << step.m_cWhat << step.m_iGUID;
        EXPECT_EQ(pGroup->GetMemberCount(), static_cast<int>(step.m_Expected.size())) << step.m_iGUID;
        EXPECT_EQ(less(Guids(pUnion)), step.m_Expected) << step.m_cWhat << step.m_iGUID;
        for (const auto& [iGUID, pEntity] : byGuid)
        {
            const bool bMember =
                std::find(step.m_Expected.begin(), step.m_Expected.end(), iGUID) != step.m_Expected.end();
            EXPECT_EQ(pGroup->HasMember(pEntity), bMember) << step.m_iGUID << " " << iGUID;
            EXPECT_EQ(pEntity->IsInGroup(pGroup), bMember) << step.m_iGUID << " " << iGUID;
        }
    }
    EXPECT_FALSE(pGroup->Remove(byGuid[7]));
}

// A member's place is the same whichever way it is found: at the front at once, by bisection
// in a clean group, from the front in a dirty one; an entity outside the group has none.
TEST_F(EntityGroupTest, AMemberIsFoundAtItsPlaceInACleanAndADirtyGroup)
{
    EntityGroup* pGroup = Group("Units");
    GameEntity* pOutsider = Make(50);
    EXPECT_EQ(pGroup->FindMember(pOutsider), EntityGroup::NOT_FOUND);
    std::vector<GameEntity*> members;
    for (int64_t iGUID : {10, 20, 30, 40})
    {
        members.push_back(Make(iGUID));
        pGroup->Add(members.back());
    }
    for (bool bDirty : {false, true})
    {
        if (bDirty)
            pGroup->MarkDirty();
        EXPECT_EQ(pGroup->IsDirty(), bDirty);
        for (size_t i = 0; i < members.size(); ++i)
            EXPECT_EQ(pGroup->FindMember(members[i]), i) << bDirty;
        EXPECT_EQ(pGroup->FindMember(pOutsider), EntityGroup::NOT_FOUND) << bDirty;
        EXPECT_EQ(pGroup->FindMember(nullptr), EntityGroup::NOT_FOUND) << bDirty;
    }
    // With the front member gone, the next one is at the front.
    ASSERT_TRUE(pGroup->Remove(members[0]));
    EXPECT_EQ(pGroup->FindMember(members[1]), 0u);
    EXPECT_EQ(pGroup->FindMember(members[0]), EntityGroup::NOT_FOUND);
}

// Clearing a group lets go of every member and tells each entity and the composites on it.
TEST_F(EntityGroupTest, ClearingAGroupLetsGoOfEveryMemberInOrder)
{
    EntityGroup* pGroup = Group("Units");
    EntityGroup* pUnion = Group("Units|Other");
    std::vector<GameEntity*> entities;
    for (int64_t iGUID : {3, 1, 2})
    {
        entities.push_back(Make(iGUID));
        pGroup->Add(entities.back());
    }
    EXPECT_EQ(Guids(pUnion), (std::vector<int64_t>{1, 2, 3}));
    VSmartPtr<EntityGroup> keep = pGroup;
    pGroup->Clear();
    EXPECT_EQ(pGroup->GetMemberCount(), 0);
    EXPECT_TRUE(pGroup->GetListeners().empty());
    EXPECT_EQ(pUnion->GetMemberCount(), 0);
    for (GameEntity* pEntity : entities)
    {
        EXPECT_FALSE(pEntity->IsInGroup(pGroup));
        EXPECT_EQ(pEntity->GetGroupMembershipCount(), 1); // "Thing" only
    }
}

TEST_F(EntityGroupTest, ExpressionsFoldLeftToRightAndCacheEveryPrefix)
{
    GameEntity* e1 = Make(10);
    GameEntity* e2 = Make(20);
    GameEntity* e3 = Make(30);
    e1->AddToGroup("A");
    e1->AddToGroup("B");
    e2->AddToGroup("B");
    e3->AddToGroup("C");
    e3->AddToGroup("A");

    EXPECT_EQ(Guids(Group("A&B|C")), (std::vector<int64_t>{10, 30})); // (A∩B)∪C
    EXPECT_EQ(Guids(Group("A|B&C")), (std::vector<int64_t>{30}));     // (A∪B)∩C
    EXPECT_EQ(Guids(Group("A&B")), (std::vector<int64_t>{10}));
    EXPECT_EQ(Guids(Group("B&A")), Guids(Group("A&B")));
    EXPECT_NE(Group("B&A"), Group("A&B"));
    EXPECT_EQ(Guids(Group("A(B)")), (std::vector<int64_t>{10, 20, 30}));
    EXPECT_EQ(Group("(A&B)"), Group("A&B"));
    for (const char* szCached : {"A", "B", "C", "A&B", "A&B|C", "A|B", "A|B&C", "A(B)"})
        EXPECT_NE(GameEntityManager::sm_singleton.FindGroup(szCached), nullptr) << szCached;
    EXPECT_EQ(GameEntityManager::sm_singleton.FindGroup("(A&B)"), nullptr);
    auto* pComposite = static_cast<CompositeEntityGroup*>(Group("A&B|C"));
    EXPECT_EQ(pComposite->GetLeft(), Group("A&B"));
    EXPECT_EQ(pComposite->GetRight(), Group("C"));
    EXPECT_EQ(pComposite->GetOperator(), CompositeEntityGroup::OPERATOR_UNION);
}

TEST_F(EntityGroupTest, UnionThenIntersectionHasNoPrecedence)
{
    GameEntity* e1 = Make(101);
    GameEntity* e2 = Make(102);
    e1->AddToGroup("A");
    e2->AddToGroup("B");
    e2->AddToGroup("C");
    // (A∪B)∩C: only e2; with precedence it would be A∪(B∩C) = both.
    EXPECT_EQ(Guids(Group("A|B&C")), (std::vector<int64_t>{102}));
}

TEST_F(EntityGroupTest, CompositesRebuildWhenNextReadAfterAnOperandChanged)
{
    GameEntity* e1 = Make(7);
    GameEntity* e2 = Make(-2);
    e1->AddToGroup("A");
    EntityGroup* pUnion = Group("A|B");
    EntityGroup* pNested = Group("A|B&C");
    EXPECT_EQ(Guids(pUnion), (std::vector<int64_t>{7}));
    e2->AddToGroup("A");
    EXPECT_TRUE(pUnion->IsDirty());
    EXPECT_TRUE(pNested->IsDirty()); // dirty however deep the composite sits
    EXPECT_EQ(Guids(pUnion), (std::vector<int64_t>{-2, 7}));
    e2->AddToGroup("C");
    EXPECT_EQ(Guids(pNested), (std::vector<int64_t>{-2}));

    // Removal reaches every listening composite at once.
    e1->RemoveFromGroup(Group("A"));
    EXPECT_FALSE(pUnion->HasMember(e1));
    EXPECT_TRUE(e2->IsInGroup(pUnion));
    EXPECT_FALSE(e1->IsInGroup("A|B"));
}

TEST_F(EntityGroupTest, NamesWithEqualHashesAreDifferentGroups)
{
    // Two texts with one 32-bit hash.
    ASSERT_EQ(Nimbral::Hash("costarring"), Nimbral::Hash("liquid"));
    EntityGroup* pFirst = Group("costarring");
    EntityGroup* pSecond = Group("liquid");
    EXPECT_NE(pFirst, pSecond);
    EXPECT_EQ(pFirst->GetName(), "costarring");
    EXPECT_EQ(pSecond->GetName(), "liquid");
    EXPECT_EQ(Group("costarring"), pFirst);
}

TEST_F(EntityGroupTest, AGroupAskedForAgainIsTheOneStoredNow)
{
    // More names than are remembered (names that begin alike among them), asked for round and
    // round, each time the stored group.
    const char* names[] = {"A", "B", "C", "D", "E", "A|B", "Act", "Actor", "Actors", "F", "G",
                           "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R"};
    static_assert(std::size(names) > 16, "more names than the memo holds");
    std::map<std::string, EntityGroup*> first;
    for (const char* szName : names)
        first[szName] = Group(szName);
    for (int iRound = 0; iRound < 2; ++iRound)
        for (const char* szName : names)
            EXPECT_EQ(Group(szName), GameEntityManager::sm_singleton.FindGroup(szName)) << szName;
    for (const char* szName : names)
        EXPECT_EQ(Group(szName), first[szName]) << szName;

    // After a clear a name makes a new group of its own (the old one is gone).
    VArchive save;
    GameEntityManager::sm_singleton.OnSerialize(save);
    GameEntityManager::sm_singleton.Clear();
    EntityGroup* pAgain = Group("A");
    ASSERT_NE(pAgain, nullptr);
    EXPECT_EQ(GameEntityManager::sm_singleton.GetGroups().size(), 1u);
    EXPECT_EQ(Group("A"), pAgain);
    EXPECT_EQ(pAgain->GetName(), "A");

    // A load stores its own group under the name: the name finds that one.
    VArchive load(save.GetBuffer());
    GameEntityManager::sm_singleton.OnSerialize(load);
    EXPECT_TRUE(load.Close());
    EntityGroup* pLoaded = GameEntityManager::sm_singleton.FindGroup("A");
    ASSERT_NE(pLoaded, nullptr);
    EXPECT_EQ(Group("A"), pLoaded);
    EXPECT_EQ(Group("A")->GetName(), "A");
}

TEST_F(EntityGroupTest, ClearEmptiesGroupsAndEntitiesKeepNothing)
{
    GameEntity* e1 = Make(5);
    e1->AddToGroup("A");
    Group("A|B");
    GameEntityManager::sm_singleton.Clear();
    EXPECT_TRUE(GameEntityManager::sm_singleton.GetGroups().empty());
    EXPECT_TRUE(e1->GetGroups().empty());
    EXPECT_EQ(e1->GetGroupMembershipCount(), 0);
    EXPECT_TRUE(GameEntityManager::sm_singleton.SafeToRemove(e1));
}

// An entity the engine does not list, so that only its holders keep it: its end is recorded.
class HeldEntity final : public GameEntity
{
public:
    HeldEntity(std::vector<std::string>& ends, std::string sName) : m_Ends(ends), m_sName(std::move(sName)) {}
    ~HeldEntity() override { m_Ends.push_back(m_sName); }

private:
    std::vector<std::string>& m_Ends;
    std::string m_sName;
};

// Clearing every group at once leaves each entity as clearing the groups one after another
// did: the same groups left in its own list, the same counts, and the entities only the
// groups held let go in the same order.
TEST_F(EntityGroupTest, ClearingAllGroupsAtOnceMatchesClearingThemOneByOne)
{
    struct Outcome_s
    {
        std::vector<std::string> m_Ends;
        // Per entity: the groups it still names, its membership count and reference count.
        std::vector<std::string> m_States;
        bool operator==(const Outcome_s&) const = default;
    };
    // Members by place in the manager's group order (its map, not the names, sets the order).
    struct Member_s
    {
        const char* m_szName;
        bool m_bListed;
        bool m_bHeldByTest;
        std::vector<int> m_Groups;
    };
    const std::vector<Member_s> members = {
        {"e1", true, false, {0, 1, 2}}, {"e2", true, false, {1}},     {"e3", true, true, {0, 2, 3}},
        {"x", false, false, {0, 2}},    {"y", false, false, {1}},     {"z", false, false, {0, 1}},
        {"w", false, true, {3}},        {"v", false, false, {3, 0}},
    };
    const auto run = [&](bool bAtOnce, int64_t iBase)
    {
        Outcome_s outcome;
        for (const char* szName : {"A", "B", "C", "D"})
            Group(szName);
        std::vector<VSmartPtr<EntityGroup>> groups;
        for (const auto& entry : GameEntityManager::sm_singleton.GetGroups())
            groups.push_back(entry.second);
        // Groups the manager does not hold are not cleared, and keep their places in the lists.
        VSmartPtr<EntityGroup> spBefore = new EntityGroup("Before"), spAfter = new EntityGroup("After");
        std::vector<VSmartPtr<GameEntity>> held;
        std::vector<std::pair<std::string, GameEntity*>> all;
        int64_t iGUID = iBase;
        for (const Member_s& member : members)
        {
            GameEntity* pEntity = nullptr;
            if (member.m_bListed)
                pEntity = Make(++iGUID);
            else
            {
                pEntity = new HeldEntity(outcome.m_Ends, member.m_szName);
                pEntity->SetUniqueIDInternal(static_cast<uint64_t>(++iGUID));
            }
            VSmartPtr<GameEntity> spHold = pEntity;
            pEntity->AddToGroup(spBefore);
            for (int iGroup : member.m_Groups)
                pEntity->AddToGroup(groups[static_cast<size_t>(iGroup)]);
            pEntity->AddToGroup(spAfter);
            if (member.m_bHeldByTest)
                held.push_back(spHold);
            if (member.m_bListed || member.m_bHeldByTest)
                all.emplace_back(member.m_szName, pEntity);
        }
        // Only the groups hold the unlisted entities the test does not hold.
        spBefore->Clear();
        spAfter->Clear();
        spBefore->Add(all.front().second);
        spAfter->Add(all.front().second);
        groups.clear();
        if (bAtOnce)
            GameEntityManager::sm_singleton.Clear();
        else
        {
            for (const auto& entry : GameEntityManager::sm_singleton.GetGroups())
                groups.push_back(entry.second);
            for (const VSmartPtr<EntityGroup>& group : groups)
                group->Clear();
            groups.clear();
        }
        for (const auto& [sName, pEntity] : all)
        {
            std::string sState = sName + ":";
            for (const VSmartPtr<EntityGroup>& group : pEntity->GetGroups())
                sState += std::string(group->GetName().AsChar()) + ",";
            sState += std::to_string(pEntity->GetGroupMembershipCount()) + "," + std::to_string(pEntity->GetRefCount());
            outcome.m_States.push_back(sState);
        }
        spBefore->Clear();
        spAfter->Clear();
        held.clear();
        GameEntityManager::sm_singleton.Clear();
        return outcome;
    };
    const Outcome_s reference = run(false, 100);
    // In the manager's order the groups are 0 to 3: y and z go with group 1, x with 2, v with 3;
    // w, which the test holds, only when the test lets go.
    EXPECT_EQ(reference.m_Ends, (std::vector<std::string>{"y", "z", "x", "v", "w"}));
    EXPECT_EQ(reference.m_States[0], "e1:Before,After,2,2");
    const Outcome_s atOnce = run(true, 200);
    EXPECT_EQ(atOnce.m_Ends, reference.m_Ends);
    EXPECT_EQ(atOnce.m_States, reference.m_States);
}

// Listeners and composites are told of each removal in turn: groups with them are not cleared
// at once, and are left as they were.
TEST_F(EntityGroupTest, GroupsWithListenersAreNotClearedAtOnce)
{
    GameEntity* pEntity = Make(7);
    pEntity->AddToGroup("A");
    pEntity->AddToGroup("B");
    const std::vector<VSmartPtr<EntityGroup>> plain = {Group("A"), Group("B")};
    const std::vector<VSmartPtr<EntityGroup>> cases[] = {
        {Group("A"), Group("B"), Group("A|B")},
        {Group("A"), Group("B")}, // A and B now have the composite as a listener
    };
    for (const std::vector<VSmartPtr<EntityGroup>>& groups : cases)
    {
        EXPECT_FALSE(EntityGroup::ClearPlainGroups(groups));
        EXPECT_EQ(Group("A")->GetMemberCount(), 1);
        EXPECT_EQ(Group("B")->GetMemberCount(), 1);
        EXPECT_EQ(pEntity->GetGroupMembershipCount(), 3); // "Thing", A and B
    }
    EXPECT_FALSE(EntityGroup::ClearPlainGroups(std::vector<VSmartPtr<EntityGroup>>{nullptr}));
    VSmartPtr<EntityGroup> spLoose = new EntityGroup("Loose");
    pEntity->AddToGroup(spLoose);
    EXPECT_TRUE(EntityGroup::ClearPlainGroups(std::vector<VSmartPtr<EntityGroup>>{spLoose}));
    EXPECT_EQ(spLoose->GetMemberCount(), 0);
    EXPECT_TRUE(spLoose->IsDirty());
    EXPECT_FALSE(pEntity->IsInGroup(spLoose));
    EXPECT_EQ(pEntity->GetGroupMembershipCount(), 3);
}

// Enough entities that the numbering table grows, some in every group, some in few: each
// leaves exactly the groups it was in.
TEST_F(EntityGroupTest, ClearingManyGroupsAtOnceLeavesEveryEntityOutOfThemAll)
{
    std::vector<GameEntity*> entities;
    VSmartPtr<EntityGroup> spKept = new EntityGroup("Kept");
    for (int64_t i = 0; i < 90; ++i)
    {
        GameEntity* pEntity = Make(500 + i);
        entities.push_back(pEntity);
        for (int iGroup = 0; iGroup < 5; ++iGroup)
            if (i % (iGroup + 1) == 0)
                pEntity->AddToGroup(("G" + std::to_string(iGroup)).c_str());
        if (i % 7 == 0)
            pEntity->AddToGroup(spKept);
    }
    GameEntityManager::sm_singleton.Clear();
    for (size_t i = 0; i < entities.size(); ++i)
    {
        const bool bKept = i % 7 == 0;
        EXPECT_EQ(entities[i]->GetGroups().size(), bKept ? 1u : 0u) << i;
        EXPECT_EQ(entities[i]->GetGroupMembershipCount(), bKept ? 1 : 0) << i;
    }
    EXPECT_EQ(spKept->GetMemberCount(), 13);
}

TEST_F(EntityGroupTest, SaveGameRecordRoundTrips)
{
    Group("A");
    Group("B");
    Group("A|B");
    VArchive save;
    GameEntityManager::sm_singleton.OnSerialize(save);
    // Version 1, then three groups.
    VArchive peek(save.GetBuffer());
    int32_t iVersion = 0;
    uint32_t iCount = 0;
    peek >> iVersion >> iCount;
    EXPECT_EQ(iVersion, 1);
    EXPECT_EQ(iCount, 3u);

    GameEntityManager::sm_singleton.Clear();
    VArchive load(save.GetBuffer());
    GameEntityManager::sm_singleton.OnSerialize(load);
    EXPECT_TRUE(load.Close());
    ASSERT_EQ(GameEntityManager::sm_singleton.GetGroups().size(), 3u);
    auto* pComposite = dynamic_cast<CompositeEntityGroup*>(GameEntityManager::sm_singleton.FindGroup("A|B"));
    ASSERT_NE(pComposite, nullptr);
    EXPECT_EQ(pComposite->GetLeft(), GameEntityManager::sm_singleton.FindGroup("A"));
    EXPECT_EQ(pComposite->GetRight(), GameEntityManager::sm_singleton.FindGroup("B"));
    ASSERT_EQ(pComposite->GetLeft()->GetListeners().size(), 1u);
    EXPECT_EQ(pComposite->GetLeft()->GetListeners()[0].GetPtr(), pComposite);
    // Loading replaces a group stored under the same name.
    EXPECT_EQ(Group("A|B"), pComposite);
}

TEST_F(EntityGroupTest, CorruptCountsFailTheArchiveInsteadOfAllocating)
{
    VArchive save;
    save << int32_t(1);
    save.WriteCount(0x7FFFFFFFu);
    VArchive load(save.GetBuffer());
    VisLogCapture log;
    GameEntityManager::sm_singleton.OnSerialize(load);
    EXPECT_TRUE(load.IsFailed());
    EXPECT_TRUE(GameEntityManager::sm_singleton.GetGroups().empty());

    // A group record whose member count exceeds what follows.
    VArchive group;
    group << int32_t(1) << uint8_t(0) << "G";
    group.WriteCount(1000000);
    VArchive groupLoad(group.GetBuffer());
    VSmartPtr<EntityGroup> spGroup = new EntityGroup();
    spGroup->Serialize(groupLoad);
    EXPECT_TRUE(groupLoad.IsFailed());
    EXPECT_EQ(spGroup->GetMemberCount(), 0);
}
} // namespace

namespace
{
TEST_F(EntityGroupTest, ADamagedArchiveLetsGoOfTheCompositesItHalfRead)
{
    // A composite and its operands, then a damaged object: the archive fails after the
    // groups were read, and they must not keep each other alive through the listener links.
    Group("A|B");
    VArchive save;
    save.WriteObject(GameEntityManager::sm_singleton.FindGroup("A|B"));
    save << uint8_t(9); // no such object tag
    GameEntityManager::sm_singleton.Clear();

    VisLogCapture log;
    VArchive load(save.GetBuffer());
    VSmartPtr<EntityGroup> spComposite = load.ReadObject<EntityGroup>();
    ASSERT_NE(spComposite, nullptr);
    auto* pComposite = static_cast<CompositeEntityGroup*>(spComposite.GetPtr());
    VSmartPtr<EntityGroup> spLeft = pComposite->GetLeft();
    ASSERT_NE(spLeft, nullptr);
    ASSERT_EQ(spLeft->GetListeners().size(), 1u);
    EXPECT_EQ(load.ReadObject<EntityGroup>(), nullptr);
    EXPECT_FALSE(load.Close());

    EXPECT_EQ(pComposite->GetLeft(), nullptr);
    EXPECT_EQ(pComposite->GetRight(), nullptr);
    EXPECT_TRUE(spLeft->GetListeners().empty());
    EXPECT_EQ(spComposite->GetRefCount(), 1) << "only this test holds the composite";
}
} // namespace

namespace
{
TEST_F(EntityGroupTest, AGroupRecordLinkingToGroupsItDoesNotNameIsRefused)
{
    // "A" alone is named, but its record brings its listener "A|B" and, through it, "B".
    Group("A|B");
    VArchive save;
    save << int32_t(1);
    save.WriteCount(1);
    save << std::string("A");
    save.WriteObject(GameEntityManager::sm_singleton.FindGroup("A"));
    GameEntityManager::sm_singleton.Clear();

    VisLogCapture log;
    VArchive load(save.GetBuffer());
    GameEntityManager::sm_singleton.OnSerialize(load);
    EXPECT_FALSE(load.Close());
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u) << "one warning: the refusal";
}

TEST_F(EntityGroupTest, AGroupRecordNamingTwoGroupsAlikeIsRefused)
{
    // The first "A" would be replaced by the second and left unnamed.
    Group("A");
    Group("B");
    VArchive save;
    save << int32_t(1);
    save.WriteCount(2);
    save << std::string("A");
    save.WriteObject(GameEntityManager::sm_singleton.FindGroup("A"));
    save << std::string("A");
    save.WriteObject(GameEntityManager::sm_singleton.FindGroup("B"));
    GameEntityManager::sm_singleton.Clear();

    VisLogCapture log;
    VArchive load(save.GetBuffer());
    GameEntityManager::sm_singleton.OnSerialize(load);
    EXPECT_FALSE(load.Close());
}
} // namespace
