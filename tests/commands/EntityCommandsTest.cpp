/*
 * Tests the commands that act on entities: move, attack, delete, repair and the scripted entity
 * action. Each is first sent through the packed and the archived form, then run through the
 * fixture's Run, which submits it and plays the tick it is due on. Effects are read from the
 * entity itself and from Recorded(), a list shared by the Lua scripts and the event listener
 * defined here. An empty list therefore shows that neither a recording script nor a listened-to
 * event fired.
 */
#include "GameCommandSupport.h"

#include "commands/AttackAction.h"
#include "commands/DeleteAction.h"
#include "commands/EntityAction.h"
#include "commands/MoveAction.h"
#include "commands/RepairAction.h"
#include "nimbral/Event.h"
#include "nimbral/EventHandlerComponent.h"

using namespace TorvaneBase;
using namespace CommandTest;

namespace CommandTest
{
// An entity that refuses to be deleted, as wall pieces do.
class StubbornEntity : public GameEntity
{
    V_DECLARE_DYNCREATE(StubbornEntity)

public:
    // This answer is what makes DeleteAction leave the entity in place, with no OnDelete event and
    // no pending removal.
    bool CanDelete() override { return false; }
};
// Registering the class in the test module lets the delete test create it by its name,
// "StubbornEntity".
V_IMPLEMENT_DYNCREATE(StubbornEntity, GameEntity, &g_CommandTestModule)
} // namespace CommandTest

namespace
{
// Writes the name of each event it hears into the same list as the Lua scripts, so one comparison
// covers both. For MESSAGE_EVENT the first parameter carries the event's pointer; other messages
// are ignored.
class EventRecorder : public VisTypedEngineObject_cl
{
public:
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override
    {
        (void)iParamB;
        if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT)
            Recorded().push_back("event:" +
                                 std::string(reinterpret_cast<Nimbral::Event*>(iParamA)->GetName().AsChar()));
    }
};

using EntityCommandsTest = GameCommandFixture;
using Strings = std::vector<std::string>;
} // namespace

TEST_F(EntityCommandsTest, PackedAndArchivedFormsRoundTrip)
{
    VSmartPtr<MoveAction> spMove = new MoveAction();
    // A negative GUID and one above 32 bits would expose a lost sign or a truncation in either
    // form.
    spMove->m_GUIDs = {5, -7, 1LL << 40};
    spMove->m_vTarget = VisVector_cl(10.5f, -20.25f, 3.0f);
    spMove->m_iValue = 65535;
    spMove->m_bFlag = true;
    // Type ID 2, the rest of the head 8, target 12, GUID count 4, three GUIDs 24, value 2, flag 1:
    // 53 bytes. The value travels in 16 bits, and 65535 is the largest that fits unsigned.
    EXPECT_EQ(Packed(*spMove).size(), 2u + 8 + 12 + 4 + 24 + 2 + 1);
    for (VSmartPtr<MoveAction> spRead : {PackRoundTrip(*spMove), ArchiveRoundTrip(*spMove)})
    {
        ASSERT_TRUE(spRead);
        EXPECT_EQ(spRead->m_GUIDs, spMove->m_GUIDs);
        EXPECT_EQ(spRead->m_vTarget, spMove->m_vTarget);
        EXPECT_EQ(spRead->m_iValue, 65535);
        EXPECT_TRUE(spRead->m_bFlag);
    }

    VSmartPtr<AttackAction> spAttack = new AttackAction();
    spAttack->m_Attackers = {11, 12};
    spAttack->m_Targets = {99};
    // Each list is a 4-byte count followed by 8 bytes per GUID, so two attackers and one target
    // take 20 + 12 = 32 bytes.
    EXPECT_EQ(Packed(*spAttack).size(), 2u + 8 + 32) << "4 + 16 + 4 + 8 after the head";
    VSmartPtr<AttackAction> spPacked = PackRoundTrip(*spAttack);
    ASSERT_TRUE(spPacked);
    EXPECT_EQ(spPacked->m_Attackers, spAttack->m_Attackers);
    EXPECT_EQ(spPacked->m_Targets, spAttack->m_Targets);
    VSmartPtr<AttackAction> spArchived = ArchiveRoundTrip(*spAttack);
    ASSERT_TRUE(spArchived);
    EXPECT_TRUE(spArchived->m_Attackers.empty() && spArchived->m_Targets.empty())
        << "the archive keeps no lists";

    VSmartPtr<DeleteAction> spDelete = new DeleteAction(-2);
    // This GUID needs 33 bits. It must survive both round trips whole, although the debug text
    // below shows only its low half, 5.
    VSmartPtr<RepairAction> spRepair = new RepairAction(0x100000005LL);
    VSmartPtr<EntityAction> spEntity = new EntityAction(42, -3);
    for (VSmartPtr<DeleteAction> sp : {PackRoundTrip(*spDelete), ArchiveRoundTrip(*spDelete)})
        EXPECT_TRUE(sp && sp->GetGUID() == -2);
    for (VSmartPtr<RepairAction> sp : {PackRoundTrip(*spRepair), ArchiveRoundTrip(*spRepair)})
        EXPECT_TRUE(sp && sp->GetGUID() == 0x100000005LL);
    for (VSmartPtr<EntityAction> sp : {PackRoundTrip(*spEntity), ArchiveRoundTrip(*spEntity)})
        EXPECT_TRUE(sp && sp->GetGUID() == 42 && sp->GetCommandID() == -3);

    // Debug texts: the GUID's low 32 bits as a signed number.
    EXPECT_EQ(spMove->GetDebugText(), VString("Move to (10.500000, -20.250000)"));
    EXPECT_EQ(spAttack->GetDebugText(), VString("No debug text defined for action"));
    EXPECT_EQ(spAttack->GetAttackText(), VString("Attacking unit"));
    EXPECT_EQ(spDelete->GetDebugText(), VString("Delete object with GUID of '-2'"));
    EXPECT_EQ(spRepair->GetDebugText(), VString("Repair object with GUID of '5'"));
    EXPECT_EQ(spEntity->GetDebugText(), VString("Entity action with id -3"));
}

// A GUID count one past what the bytes hold is refused; a count they hold exactly is taken.
TEST_F(EntityCommandsTest, GuidCountsAreBoundedByTheRecord)
{
    VSmartPtr<AttackAction> spAttack = new AttackAction();
    spAttack->m_Attackers = {1, 2, 3};
    std::vector<uint8_t> bytes = Packed(*spAttack);
    for (uint8_t iCount : {3, 4})
    {
        // The head takes 10 bytes, so byte 10 is the low byte of the attacker count. After that
        // count 28 bytes remain: 24 of GUIDs and the 4-byte target count. Three GUIDs need 24 and
        // fit; four need 32 and make ReadRecord return null.
        bytes[10] = iCount;
        PacketBuffer buffer;
        buffer.CopyFrom(bytes.data(), static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(static_cast<bool>(Action::ReadRecord(buffer)), iCount == 3) << int(iCount);
    }
}

TEST_F(EntityCommandsTest, DeleteRemovesOnlyWhatAllowsIt)
{
    GameEntity* pFarm = Place("Farm", 400, 400, m_Estates[0]);
    auto* pStubborn = static_cast<GameEntity*>(
        Nimbral::EntityManager::Instance().CreateEntity("StubbornEntity", VisVector_cl(800, 400, 0)));
    ASSERT_TRUE(pFarm && pStubborn);
    VSmartPtr<EventRecorder> spRecorder = new EventRecorder();
    pFarm->GetEventHandler()->AddListener(spRecorder);
    pStubborn->GetEventHandler()->AddListener(spRecorder);

    // One entity that refuses and one GUID without an entity: neither may raise an event. They run
    // before the farm's deletion so that the list must still be empty.
    Run(new DeleteAction(static_cast<int64_t>(pStubborn->GetUniqueID())), m_pP2);
    Run(new DeleteAction(12345), m_pP2);
    EXPECT_TRUE(Recorded().empty());
    EXPECT_FALSE(Nimbral::EntityManager::Instance().IsPendingRemoval(pStubborn));

    // Deleting works without an issuer, unlike repairing, which needs a player to charge.
    Run(new DeleteAction(static_cast<int64_t>(pFarm->GetUniqueID())), nullptr);
    EXPECT_EQ(Recorded(), Strings{"event:OnDelete"});
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pFarm));
}

// A third of the maximum health for a third of the price; walls pay 1.5 times the price.
TEST_F(EntityCommandsTest, RepairChargesItsFactorAndAddsAThird)
{
    struct Case
    {
        const char* m_szDefinition;
        int m_iGold;
        const char* m_szCharge;
        float m_fHealthAfter;
    };
    // The tower is in the "Wall" group of the definitions, hence the factor 1.5. A successful
    // repair adds 300 / 3 = 100 to the 100 health set below. The script records the charge before
    // it compares the gold, so the refused case expects the same line but unchanged health.
    const Case cases[] = {
        {"Tower", 45, "charge 1 Tower 1.5000", 200.0f}, // 30 x 1.5 = 45: just enough
        {"Tower", 44, "charge 1 Tower 1.5000", 100.0f}, // one short: nothing changes
        {"Farm", 100, "charge 1 Farm 0.3333", 200.0f},
    };
    for (const Case& c : cases)
    {
        SetGold(1, c.m_iGold);
        GameEntity* pEntity = Place(c.m_szDefinition, 400, 400, m_Estates[0]);
        pEntity->SetMaxHealth(300.0f, -1.0f);
        pEntity->SetHealth(100.0f, true);
        // Drops the line of the previous case, since the comparison is against the whole list.
        Recorded().clear();
        Run(new RepairAction(static_cast<int64_t>(pEntity->GetUniqueID())), m_pP1);
        EXPECT_EQ(Recorded(), Strings{c.m_szCharge}) << c.m_szDefinition << " " << c.m_iGold;
        EXPECT_FLOAT_EQ(pEntity->GetHealth(), c.m_fHealthAfter) << c.m_szDefinition << " " << c.m_iGold;
    }
    // No entity, or no issuer to charge: nothing.
    Recorded().clear();
    Run(new RepairAction(98765), m_pP1);
    GameEntity* pFarm = Place("Farm", 400, 400, m_Estates[0]);
    Run(new RepairAction(static_cast<int64_t>(pFarm->GetUniqueID())), nullptr);
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(EntityCommandsTest, EntityCommandReachesTheEntityScript)
{
    GameEntity* pFarm = Place("Farm", 400, 400, m_Estates[0]);
    GameEntity* pForest = Place("Forest", 800, 400, m_Estates[0]);
    // The forest's definition has no script, and 4444 belongs to no entity; both commands must
    // pass silently.
    Run(new EntityAction(static_cast<int64_t>(pForest->GetUniqueID()), 1), m_pP1);
    Run(new EntityAction(4444, 2), m_pP1);
    EXPECT_TRUE(Recorded().empty()) << "no script, no entity: nothing";
    // The issuer is the second player although the farm stands in the first player's estate: the
    // script is called all the same. "true" means it received an action argument that is not nil.
    Run(new EntityAction(static_cast<int64_t>(pFarm->GetUniqueID()), 3), m_pP2);
    EXPECT_EQ(Recorded(), Strings{"action true"});
}

// Move and attack orders travel and are archived, but change nothing when they execute.
TEST_F(EntityCommandsTest, MoveAndAttackChangeNothing)
{
    GameEntity* pFarm = Place("Farm", 400, 400, m_Estates[0]);
    MoveAction* pMove = new MoveAction();
    pMove->m_GUIDs = {static_cast<int64_t>(pFarm->GetUniqueID())};
    // The target is far from the farm's place at (400, 400), so any movement would show in the
    // position check.
    pMove->m_vTarget = VisVector_cl(2000, 2000, 0);
    Run(pMove, m_pP1);
    AttackAction* pAttack = new AttackAction();
    pAttack->m_Attackers = pAttack->m_Targets = {static_cast<int64_t>(pFarm->GetUniqueID())};
    Run(pAttack, m_pP1);
    EXPECT_EQ(pFarm->GetPosition(), VisVector_cl(400, 400, 0));
    EXPECT_TRUE(Recorded().empty());
}
