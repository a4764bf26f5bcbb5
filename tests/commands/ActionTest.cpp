/*
 * Checks the behaviour that commands share through Action: the tick and issuer stamped at
 * construction, the packed record, the archive form and the table from type IDs to classes. Most
 * cases use TestAction as the concrete command, while Record builds packed bytes by hand and
 * ReadBack feeds them to Action::ReadRecord, so reading can be tested without Pack. The simulation
 * tick, the players and the network peer are shared singletons that a constructor reads, so each
 * test sets them before it makes a command.
 */
#include "CommandTestSupport.h"

#include "commands/ActionList.h"
#include "players/Player.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;
using namespace CommandTest;

namespace
{
class ActionTest : public CommandFixture
{
};

// The packed head of a command after its type ID: execute tick, then issuer ID.
std::vector<uint8_t> Record(int16_t iTypeID, int32_t iTick, int32_t iPlayerID)
{
    // The record is 2 + 4 + 4 + 4 + 2 + 4 = 20 bytes, the name "r" counting its terminator.
    // MalformedRecordsAreRejectedCleanly edits it by offsets from the end, so a field added or
    // reordered here must be matched there.
    PacketBuffer buffer;
    buffer.Resize(16);
    buffer.Write(iTypeID);
    buffer.Write(iTick);
    buffer.Write(iPlayerID);
    buffer.Write(static_cast<int32_t>(9)); // value
    buffer.WriteString("r");
    buffer.Write(static_cast<uint32_t>(0)); // no GUIDs
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

VSmartPtr<Action> ReadBack(const std::vector<uint8_t>& bytes)
{
    // The bytes are copied into a fresh buffer, so one vector can be read repeatedly. A refused
    // record comes back as a null pointer.
    PacketBuffer buffer;
    buffer.CopyFrom(bytes.data(), static_cast<int32_t>(bytes.size()));
    return Action::ReadRecord(buffer);
}
} // namespace

TEST_F(ActionTest, OfflineCommandsRunOnTheNextTick)
{
    // The tick has to be set before the command is made, because construction computes the stamp:
    // 100 + 1 = 101.
    Nimbral::SimulationManager::Instance().SetCurrentTick(100);
    VSmartPtr<TestAction> spAction = new TestAction("a");
    EXPECT_EQ(spAction->GetExecuteTick(), 101);
    EXPECT_EQ(spAction->GetIssuer(), nullptr) << "no local player, no issuer";
    EXPECT_FALSE(spAction->IsQueuedFrameDone());
}

// However far the peers have announced when the command is made (which depends on when their
// frames arrived), it runs 21 ticks after the current tick: the same game plays the same way.
TEST_F(ActionTest, NetworkCommandsRunTwentyOneTicksAfterTheCurrentTick)
{
    struct Case
    {
        std::vector<int32_t> frames;
        int32_t iExpected;
    };
    const Case cases[] = {
        {{95, 110}, 121}, // a peer ahead of this machine changes nothing
        {{95, 120}, 121}, // nor one as far ahead as lockstep lets it be
        {{95, 100}, 121},
        {{}, 121}, // no peer has announced anything yet
    };
    for (const Case& c : cases)
    {
        NetworkPeer& peer = StartNetworkGame();
        // Each announced frame gets its own peer ID, so {95, 110} means peer 1 at 95 and peer 2 at
        // 110.
        uint64_t iSteamID = 1;
        for (int32_t iFrame : c.frames)
            peer.SetPeerFrame(iSteamID++, iFrame);
        Nimbral::SimulationManager::Instance().SetCurrentTick(100);
        VSmartPtr<TestAction> spAction = new TestAction("n");
        EXPECT_EQ(spAction->GetExecuteTick(), c.iExpected);
    }
}

TEST_F(ActionTest, PeerStatesThatCountAsANetworkGame)
{
    const struct
    {
        int32_t iState;
        bool bActive;
    } cases[] = {{0, false}, {1, true}, {3, true}, {6, true}, {7, true}, {8, false}};
    for (const auto& c : cases)
    {
        StartNetworkGame().SetState(c.iState);
        EXPECT_EQ(SteamManager::ms_instance.IsNetworkGameActive(), c.bActive) << "state " << c.iState;
    }
    // With no peer attached at all the answer must also be false, whatever state the last peer
    // had.
    SteamManager::ms_instance.SetNetworkPeer(nullptr);
    EXPECT_FALSE(SteamManager::ms_instance.IsNetworkGameActive());
}

TEST_F(ActionTest, TheLocalPlayerIssues)
{
    AddPlayer("one");
    Player* pTwo = AddPlayer("two");
    // The issuer is taken from the local player when the command is constructed, so this must come
    // first. IDs follow the order of adding, which makes "two" ID 2.
    PlayerManager::sm_singleton.SetLocalPlayer(pTwo);
    VSmartPtr<TestAction> spAction = new TestAction("a");
    EXPECT_EQ(spAction->GetIssuer(), pTwo);
    EXPECT_EQ(spAction->GetIssuerID(), 2u);
}

TEST_F(ActionTest, PackedHeadFollowsTheTypeID)
{
    AddPlayer("one");
    Player* pTwo = AddPlayer("two");
    VSmartPtr<TestAction> spAction = new TestAction("abc", -7);
    // Four different bytes make the byte order visible: the tick must appear as 04 03 02 01, after
    // type ID 1000 (0x03E8) as E8 03.
    spAction->SetExecuteTick(0x01020304);
    spAction->SetIssuer(pTwo);
    PacketBuffer buffer;
    buffer.Resize(1024);
    ASSERT_TRUE(spAction->Pack(buffer));
    const std::vector<uint8_t> head(buffer.GetData(), buffer.GetData() + 10);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xE8, 0x03, 0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 0x00, 0x00}));

    // Packing leaves the position behind the last byte written, so the buffer is rewound before
    // the same bytes are read.
    buffer.SetPosition(0);
    VSmartPtr<Action> spRead = Action::ReadRecord(buffer);
    ASSERT_TRUE(spRead);
    ASSERT_TRUE(spRead->IsOfType(TestAction::GetClassTypeId()));
    const TestAction* pRead = static_cast<TestAction*>(spRead.GetPtr());
    EXPECT_EQ(pRead->GetExecuteTick(), 0x01020304);
    EXPECT_EQ(pRead->GetIssuer(), pTwo);
    EXPECT_EQ(pRead->m_sName, "abc");
    EXPECT_EQ(pRead->m_iValue, -7);
    // Reading must use up exactly what Pack wrote; a remainder would mean that the two disagree
    // about the layout.
    EXPECT_EQ(buffer.GetBytesLeft(), 0);
}

// Issuer IDs resolve among the players; 0 and IDs that name nobody give no issuer.
TEST_F(ActionTest, RecordHeadResolvesTheIssuer)
{
    AddPlayer("one");
    Player* pTwo = AddPlayer("two");
    const struct
    {
        int32_t iPlayerID;
        Player* pExpected;
    } cases[] = {{2, pTwo}, {0, nullptr}, {7, nullptr}, {-1, nullptr}};
    for (const auto& c : cases)
    {
        VSmartPtr<Action> spRead = ReadBack(Record(TestAction::TYPE_ID, 55, c.iPlayerID));
        ASSERT_TRUE(spRead) << "player " << c.iPlayerID;
        EXPECT_EQ(spRead->GetExecuteTick(), 55);
        EXPECT_EQ(spRead->GetIssuer(), c.pExpected) << "player " << c.iPlayerID;
        // An ID that resolves to nobody is not kept: a record carrying 7 reports issuer ID 0
        // afterwards.
        EXPECT_EQ(spRead->GetIssuerID(), c.pExpected ? c.pExpected->GetID() : 0u);
    }
}

TEST_F(ActionTest, MalformedRecordsAreRejectedCleanly)
{
    std::vector<uint8_t> good = Record(TestAction::TYPE_ID, 1, 0);
    std::vector<uint8_t> unknownType = Record(13, 1, 0);
    std::vector<uint8_t> hugeCount = good;
    hugeCount[hugeCount.size() - 4] = 0xFF; // GUID count 255 with no GUIDs following
    std::vector<uint8_t> noNul = good;
    // Dropping 5 of the 20 bytes removes the 4-byte count and the terminator, so the data ends
    // right after the "r".
    noNul.resize(good.size() - 5); // cut inside the name: no terminator
    const struct
    {
        const char* szWhat;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0xE8}},
        {"head cut short", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"unknown type ID", unknownType},
        {"count beyond the data", hugeCount},
        {"string without terminator", noNul},
    };
    for (const auto& c : cases)
    {
        // A new capture for each case ties the single expected warning to that record alone.
        VisLogCapture log;
        EXPECT_FALSE(ReadBack(c.bytes)) << c.szWhat;
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u) << c.szWhat;
    }
    // The undamaged record still reads, so the refusals above come from the damage and not from
    // Record itself.
    EXPECT_TRUE(ReadBack(good));
}

TEST_F(ActionTest, TypeIDRegistration)
{
    VisLogCapture log;
    EXPECT_EQ(Action::GetTypeFromID(TestAction::TYPE_ID), TestAction::GetClassTypeId());
    EXPECT_TRUE(Action::RegisterTypeID(TestAction::TYPE_ID, TestAction::GetClassTypeId()))
        << "same class again";
    EXPECT_FALSE(Action::RegisterTypeID(TestAction::TYPE_ID, Action::GetClassTypeId())) << "ID taken";
    EXPECT_FALSE(Action::RegisterTypeID(1001, ActionList::GetClassTypeId())) << "not a command";
    EXPECT_FALSE(Action::RegisterTypeID(1002, nullptr));
    // One warning for each of the three refusals; registering the same class again adds none. The
    // count is taken before the lookups below, so they cannot affect it.
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 3u);
    EXPECT_EQ(Action::CreateFromTypeID(1001), nullptr);
    VSmartPtr<Action> spCreated = Action::CreateFromTypeID(TestAction::TYPE_ID);
    ASSERT_TRUE(spCreated);
    EXPECT_TRUE(spCreated->IsOfType(TestAction::GetClassTypeId()));
}

TEST_F(ActionTest, BaseBehaviour)
{
    VSmartPtr<Action> spBase = new Action();
    EXPECT_EQ(std::string(spBase->GetDebugText().AsChar()), "No debug text defined for action");
    EXPECT_FALSE(spBase->CanMerge(spBase));
    // The base version has nothing to show and only marks the queued frame as done, a flag that
    // starts out false.
    spBase->OnQueuedFrame();
    EXPECT_TRUE(spBase->IsQueuedFrameDone());
}

TEST_F(ActionTest, ArchiveFormKeepsHeadAndPayload)
{
    AddPlayer("one");
    Player* pTwo = AddPlayer("two");
    VArchive out;
    {
        VSmartPtr<TestAction> spAction = new TestAction("arch", 5);
        spAction->SetExecuteTick(444);
        spAction->SetIssuer(pTwo);
        spAction->Serialize(out);
    }
    // The base part: version 1, tick, issuer ID, little-endian after the archive header and the
    // engine object's empty component list (version 1, count 0).
    const std::vector<uint8_t>& bytes = out.GetBuffer();
    // The 8 header bytes and five 32-bit values make 28; stopping here keeps the slice below
    // inside the buffer.
    ASSERT_GE(bytes.size(), 28u);
    // Tick 444 is 0x01BC, hence BC 01 00 00.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 28),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xBC, 0x01, 0, 0, 2, 0, 0, 0}));

    VArchive in(bytes);
    VSmartPtr<TestAction> spRead = new TestAction();
    spRead->Serialize(in);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_EQ(spRead->GetExecuteTick(), 444);
    EXPECT_EQ(spRead->GetIssuer(), pTwo);
    EXPECT_EQ(spRead->m_sName, "arch");
}

TEST_F(ActionTest, ArchiveWithAnotherBaseVersionKeepsTheStamp)
{
    VArchive out;
    out << static_cast<int32_t>(2) << static_cast<int32_t>(999) << static_cast<uint32_t>(1);
    // The new command is stamped 10 + 1 = 11, and that stamp must survive Serialize instead of
    // giving way to the 999 in the archive.
    Nimbral::SimulationManager::Instance().SetCurrentTick(10);
    VArchive in(out.GetBuffer());
    VSmartPtr<Action> spRead = new Action();
    spRead->Serialize(in);
    EXPECT_EQ(spRead->GetExecuteTick(), 11);
}

TEST_F(ActionTest, TypeRecordsLiveInTheLibraryModule)
{
    const VType* pAction = g_TorvaneModule.FindType("Action");
    const VType* pList = g_TorvaneModule.FindType("ActionList");
    ASSERT_NE(pAction, nullptr);
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pAction->m_pBaseClass, VisTypedEngineObject_cl::GetClassTypeId());
    EXPECT_EQ(pList->m_pBaseClass, VTypedObject::GetClassTypeId());
    VTypedObject* pCreated = Vision::GetTypeManager().CreateObject("Action", Action::GetClassTypeId());
    ASSERT_NE(pCreated, nullptr);
    // CreateObject returns a raw pointer, so the smart pointer takes hold of the object and
    // releases it when the test ends.
    const VSmartPtr<Action> spOwned = static_cast<Action*>(pCreated);
}
