/*
 * Checks the trade, job and wall commands: their packed and archived forms, what they charge, and
 * what they pass on to the trade script, the job board or the wall manager. Job requests end in a
 * recording function that is installed as the board, while charges and script calls are read from
 * Recorded. Wall tests share one change set of known length, so that cost and line counts can be
 * worked out by hand. The archive tests build or take apart the bytes themselves, so a change to
 * the layout shows up even if reader and writer change together.
 */
#include "GameCommandSupport.h"

#include "commands/PacketBuffer.h"
#include "commands/PostJobAction.h"
#include "commands/TradeAction.h"
#include "commands/WallAction.h"
#include "entities/WallDefinition.h"

using namespace TorvaneBase;
using namespace CommandTest;

namespace
{
using Strings = std::vector<std::string>;

// The job board seam: what reached it, as "estate definition count owner-GUID".
Strings& Board()
{
    // One list for the whole run, created on first use. It outlives each test, so SetUp has to
    // empty it.
    static Strings s_Lines;
    return s_Lines;
}
// A plain function, because the board is installed as a function pointer and can't carry state;
// that is why the lines go to the shared list.
void RecordRequest(Estate* pEstate, const char* szDefinition, int32_t iCount, GameEntity* pOwner)
{
    Board().push_back(pEstate->GetName() + " " + szDefinition + " " + std::to_string(iCount) + " " +
                      std::to_string(pOwner->GetUniqueID()));
}

class TradeJobWallTest : public GameCommandFixture
{
protected:
    void SetUp() override
    {
        GameCommandFixture::SetUp();
        Board().clear();
        // Registered under "Wall", the name the wall commands below are given and store. The
        // definition has to be there before ThreeLines refers to it.
        m_pWall = new WallDefinition();
        m_pWall->SetName("Wall");
        GameEntityManager::sm_singleton.AddDefinition(m_pWall);
    }

    // Three lines of total length 1000: (0,0)-(400,0)-(400,300)-(400,600).
    WallChanges ThreeLines() const
    {
        // The lengths are 400, 300 and 300. All lines run along an axis, so the total is exactly
        // 1000 in floating point and can be compared without a tolerance.
        WallChanges changes;
        changes.SetDefinition(m_pWall);
        const float points[4][2] = {{0, 0}, {400, 0}, {400, 300}, {400, 600}};
        for (int i = 0; i < 4; ++i)
        {
            WallChanges::PointChange point;
            point.m_iID = 128000 + i;
            point.m_vPosition = WallVector_s(points[i][0], points[i][1], 0.0f);
            changes.AddPointChange(point);
        }
        for (int i = 0; i < 3; ++i)
        {
            WallChanges::LineChange line;
            line.m_iID = 128000 + i;
            line.m_iFirstPoint = 128000 + i;
            line.m_iSecondPoint = 128001 + i;
            changes.AddLineChange(line);
        }
        return changes;
    }

    WallDefinition* m_pWall = nullptr;
};
} // namespace

TEST_F(TradeJobWallTest, TradeRoundTripsAndReachesTheTradeScript)
{
    VSmartPtr<TradeAction> spTrade = new TradeAction(0, 3, 5, true, false);
    // The 14 bytes are three numbers of 4 bytes and two flags of 1 byte.
    EXPECT_EQ(Packed(*spTrade).size(), 2u + 8 + 14);
    for (VSmartPtr<TradeAction> sp : {PackRoundTrip(*spTrade), ArchiveRoundTrip(*spTrade)})
    {
        ASSERT_TRUE(sp);
        // 0 is a real ID, that of the first estate, and must not be taken for a missing one.
        EXPECT_EQ(sp->m_iEstateID, 0);
        EXPECT_EQ(sp->m_iResource, 3);
        EXPECT_EQ(sp->m_iAmount, 5);
        EXPECT_TRUE(sp->m_bScriptFlag);
        EXPECT_FALSE(sp->m_bBuying);
    }
    EXPECT_EQ(spTrade->GetDebugText(), VString("'Estate1' selling 5 of resource 3"));
    // No estate has the ID 77. The text falls back to a placeholder, and the run below shows that
    // the trade script is still called for such a command.
    EXPECT_EQ(VSmartPtr<TradeAction>(new TradeAction(77, 1, 2, false, true))->GetDebugText(),
              VString("'UNKNOWN' buying 2 of resource 1"));

    Run(new TradeAction(1, 3, 5, true, false), m_pP2);
    Run(new TradeAction(77, 1, 2, false, true), m_pP2);
    EXPECT_EQ(Recorded(), (Strings{"sell true 3 5 true", "buy false 1 2 false"}));
}

TEST_F(TradeJobWallTest, JobRoundTripsPaysAndReachesTheBoard)
{
    PostJobAction::SetJobBoard(&RecordRequest);
    GameEntity* pOwner = Place("Farm", 400, 400, m_Estates[1]);
    // The command hands the GUID out as a signed 64-bit number, so it is converted once here for
    // the comparisons.
    const int64_t iGUID = static_cast<int64_t>(pOwner->GetUniqueID());
    VSmartPtr<PostJobAction> spJob = new PostJobAction(pOwner, "Worker", 4);
    for (VSmartPtr<PostJobAction> sp : {PackRoundTrip(*spJob), ArchiveRoundTrip(*spJob)})
    {
        ASSERT_TRUE(sp);
        EXPECT_EQ(sp->GetDefinitionName(), "Worker");
        EXPECT_EQ(sp->GetCount(), 4);
        EXPECT_EQ(sp->GetOwnerGUID(), iGUID);
    }
    EXPECT_EQ(spJob->GetDebugText(), VString("Job posted for Worker (4)"));

    SetGold(2, 10); // two workers' worth at 5 each
    // Each command costs 5 although its count is 4: the gold goes from 10 to 5 to 0, and the third
    // command can't be paid and is not posted.
    Run(new PostJobAction(pOwner, "Worker", 4), m_pP2);
    Run(new PostJobAction(pOwner, "Worker", 4), m_pP2);
    Run(new PostJobAction(pOwner, "Worker", 4), m_pP2);
    // The parentheses matter: they ask for two copies of the line, one for each paid command.
    EXPECT_EQ(Board(), Strings(2, "Estate2 Worker 4 " + std::to_string(iGUID)));
    EXPECT_EQ(Gold(2), 0.0f);
}

// A count of 1 is charged and posted; 0 and below are refused before anything is charged. A
// gone owner, an owner without estate, or no issuer: nothing, the same on every machine.
TEST_F(TradeJobWallTest, JobRefusalsChargeNothing)
{
    PostJobAction::SetJobBoard(&RecordRequest);
    GameEntity* pOwner = Place("Farm", 400, 400, m_Estates[0]);
    GameEntity* pHomeless = Place("Farm", 800, 400, nullptr);
    for (int32_t iCount : {1, 0, -1})
        Run(new PostJobAction(pOwner, "Worker", iCount), m_pP1);
    // This and the next two runs each lack one thing: the owner's estate, the owner, the issuer.
    // Their count of 2 would be valid, so only the missing part can refuse them.
    Run(new PostJobAction(pHomeless, "Worker", 2), m_pP1);
    Run(new PostJobAction(nullptr, "Worker", 2), m_pP1);
    Run(new PostJobAction(pOwner, "Worker", 2), nullptr);
    // One charge for the six commands, from the count of 1. The list holds attempts to charge, so
    // the refusals must come before payment is tried.
    EXPECT_EQ(Recorded(), Strings{"charge 1 Worker 1.0000"});
    EXPECT_EQ(Board().size(), 1u);

    // An owner's GUID that names no entity when the record arrives gives no owner.
    VSmartPtr<PostJobAction> spJob = new PostJobAction(pOwner, "Worker", 2);
    const std::vector<uint8_t> bytes = Packed(*spJob);
    {
        // The owner goes after packing and before reading, so the bytes hold a GUID that no longer
        // names an entity.
        Nimbral::ScopedSimulationTick tick;
        GameEntityManager::sm_singleton.Remove(pOwner, true, 0, false);
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }
    PacketBuffer buffer;
    buffer.CopyFrom(bytes.data(), static_cast<int32_t>(bytes.size()));
    VSmartPtr<Action> spRead = Action::ReadRecord(buffer);
    ASSERT_TRUE(spRead);
    // The record itself is accepted and the GUID becomes 0, unlike a script parameter command,
    // which keeps the identifier it arrived with.
    EXPECT_EQ(static_cast<PostJobAction*>(spRead.GetPtr())->GetOwnerGUID(), 0);
}

TEST_F(TradeJobWallTest, WallRoundTripsAndPacksNoEstateApartFromTheFirst)
{
    VSmartPtr<WallAction> spWall = new WallAction(ThreeLines(), m_Estates[0], "Wall");
    EXPECT_EQ(spWall->GetDebugText(),
              VString("Wall build action (wall lines: 3 added) (wall points: 4 added)"));
    VSmartPtr<WallAction> spPacked = PackRoundTrip(*spWall);
    ASSERT_TRUE(spPacked);
    EXPECT_EQ(spPacked->GetEstate(), m_Estates[0]) << "the first estate, ID 0, arrives as itself";
    EXPECT_EQ(spPacked->GetChanges().GetLineChanges().size(), 3u);
    EXPECT_EQ(spPacked->GetChanges().GetPointChanges().size(), 4u);
    EXPECT_EQ(spPacked->GetWallDefinitionName(), "Wall");

    // Together with the check above, this makes sure that no estate and the estate with ID 0 have
    // different packed forms.
    VSmartPtr<WallAction> spNone = new WallAction(ThreeLines(), nullptr, "Wall");
    VSmartPtr<WallAction> spNoneRead = PackRoundTrip(*spNone);
    ASSERT_TRUE(spNoneRead);
    EXPECT_EQ(spNoneRead->GetEstate(), nullptr);

    VSmartPtr<WallAction> spArchived = ArchiveRoundTrip(*spWall);
    ASSERT_TRUE(spArchived);
    EXPECT_EQ(spArchived->GetEstate(), m_Estates[0]);
    EXPECT_EQ(spArchived->GetWallDefinitionName(), "Wall");
    EXPECT_EQ(spArchived->GetChanges().GetLineChanges().size(), 3u) << "a replay builds the same walls";
    EXPECT_EQ(spArchived->GetChanges().GetTotalLength(), 1000.0f);
}

// Each archive version as its writer laid it out, byte by byte after the command's base record.
// Version 2 names the estate by an object reference (an estate's own record, read back as a
// copy, stands for the game's estate of its ID) and carries no change set; version 3 names it
// by ID (-1 for none) and carries the packed change set; version 1 carries nothing.
TEST_F(TradeJobWallTest, WallArchivesOfEachVersionReadAsTheyWereWritten)
{
    PacketBuffer packed;
    packed.Resize(64);
    ASSERT_TRUE(ThreeLines().Write(packed));
    // A separate object that only shares its ID with the game's second estate. Since the check
    // below compares pointers, a reader that kept the recorded copy would fail it.
    VSmartPtr<Estate> spRecorded = new Estate();
    spRecorded->SetID(m_Estates[1]->GetID());

    // The ways an object reference is written in version 2: byte 0 for none, byte 1 with class
    // name and content for a first appearance, byte 3 with the object's number for one already
    // read.
    enum class EstateForm
    {
        None,
        Record,
        BackReference,
    };
    struct Case
    {
        const char* m_szName;
        int32_t m_iVersion;
        EstateForm m_Estate; // version 2
        int32_t m_iEstateID; // version 3
        Estate* m_pExpected;
        size_t m_iLines;
        const char* m_szDefinition;
    };
    // Version 1 gives no name and no lines, version 2 a name but no lines, version 3 both. The
    // unknown ID 77 gives no estate, but the rest of the record must still be read.
    const Case cases[] = {
        {"v1", 1, EstateForm::None, 0, nullptr, 0, ""},
        {"v2 none", 2, EstateForm::None, 0, nullptr, 0, "Wall"},
        {"v2 record", 2, EstateForm::Record, 0, m_Estates[1], 0, "Wall"},
        {"v2 back-reference", 2, EstateForm::BackReference, 0, m_Estates[1], 0, "Wall"},
        {"v3 first estate", 3, EstateForm::None, 0, m_Estates[0], 3, "Wall"},
        {"v3 none", 3, EstateForm::None, -1, nullptr, 3, "Wall"},
        {"v3 unknown", 3, EstateForm::None, 77, nullptr, 3, "Wall"},
    };
    for (const Case& c : cases)
    {
        VArchive out;
        if (c.m_Estate == EstateForm::BackReference)
        {
            // The estate's record stood earlier in the archive (object 0).
            out << uint8_t(1) << std::string("Estate");
            spRecorded->Serialize(out);
        }
        VSmartPtr<WallAction> spHead = new WallAction();
        // The qualified call writes only the base part. The normal virtual call would add the
        // current version's fields, and the older layouts could not be written by hand after it.
        spHead->Action::Serialize(out);
        out << c.m_iVersion;
        if (c.m_iVersion == 2)
        {
            if (c.m_Estate == EstateForm::None)
                out << uint8_t(0);
            else if (c.m_Estate == EstateForm::Record)
            {
                out << uint8_t(1) << std::string("Estate");
                spRecorded->Serialize(out);
            }
            else
                out << uint8_t(3) << uint32_t(0);
            out << std::string("Wall");
        }
        else if (c.m_iVersion == 3)
        {
            // The byte count stands before the change set and tells the reader how much belongs to
            // it.
            out << c.m_iEstateID << std::string("Wall") << static_cast<uint32_t>(packed.GetSize());
            out.Write(packed.GetData(), static_cast<size_t>(packed.GetSize()));
        }
        // A marker behind the record. In version 1 it follows the version number directly, so a
        // reader that looked for a definition name there would swallow it.
        out << std::string("after");

        VArchive in(out.GetBuffer());
        if (c.m_Estate == EstateForm::BackReference)
        {
            // The earlier object has to be read first, so that the reader knows an object 0 when
            // the reference to it comes.
            ASSERT_NE(in.ReadObject<Estate>(), nullptr) << c.m_szName;
        }
        VSmartPtr<WallAction> spRead = new WallAction();
        spRead->Serialize(in);
        std::string sAfter;
        in >> sAfter;
        EXPECT_FALSE(in.IsFailed()) << c.m_szName;
        EXPECT_EQ(sAfter, "after") << c.m_szName << ": the record is read to its end and no further";
        EXPECT_EQ(spRead->GetEstate(), c.m_pExpected) << c.m_szName;
        EXPECT_EQ(spRead->GetWallDefinitionName(), c.m_szDefinition) << c.m_szName;
        EXPECT_EQ(spRead->GetChanges().GetLineChanges().size(), c.m_iLines) << c.m_szName;
    }
}

// What the command writes is version 3, field by field.
TEST_F(TradeJobWallTest, WallArchiveIsWrittenAsVersionThree)
{
    VSmartPtr<WallAction> spWall = new WallAction(ThreeLines(), m_Estates[2], "Wall");
    VArchive out;
    spWall->Serialize(out);
    VArchive in(out.GetBuffer());
    VSmartPtr<WallAction> spHead = new WallAction();
    // Here the same base call reads, as the archive was opened on existing data. It moves past the
    // base fields to the version number.
    spHead->Action::Serialize(in);
    int32_t iVersion = 0, iEstateID = 0;
    std::string sDefinition;
    in >> iVersion >> iEstateID >> sDefinition;
    const uint32_t iBytes = in.ReadCount(1);
    std::vector<uint8_t> bytes(iBytes);
    ASSERT_TRUE(in.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(iVersion, 3);
    EXPECT_EQ(iEstateID, static_cast<int32_t>(m_Estates[2]->GetID()));
    EXPECT_EQ(sDefinition, "Wall");
    PacketBuffer buffer;
    // The stored bytes are the packed form of the change set, so they are read back through a
    // PacketBuffer just as a packed command's would be.
    ASSERT_TRUE(buffer.CopyFrom(bytes.data(), static_cast<int32_t>(bytes.size())));
    WallChanges changes;
    ASSERT_TRUE(changes.Read(buffer));
    EXPECT_EQ(changes.GetLineChanges().size(), 3u);
    EXPECT_FALSE(in.IsFailed());
}

// 3 lines of total length 1000 cost 5.0; a failed payment, a missing estate or another issuer
// still release the builder lock.
TEST_F(TradeJobWallTest, WallIsChargedByLengthCommittedAndReleasesTheLock)
{
    struct Case
    {
        int m_iGold;
        bool m_bEstate;
        uint32_t m_iIssuer;
        size_t m_iLinesAfter;
        Strings m_Charges;
    };
    // With 4 gold the charge of 5 is tried and fails, so no line is built. Without an estate no
    // charge is even tried. Player 2 has exactly 5, which is enough, and gets the three lines.
    const Case cases[] = {
        {4, true, 1, 0, {"charge 1 Wall 5.0000"}},
        {5, false, 1, 0, {}},
        {5, true, 2, 3, {"charge 2 Wall 5.0000"}},
    };
    for (const Case& c : cases)
    {
        // Walls from an earlier case would be counted again in the line check below.
        WallManager::m_sInstance.Clear();
        Player* pIssuer = PlayerManager::sm_singleton.GetPlayerFromID(c.m_iIssuer);
        SetGold(static_cast<int>(pIssuer->GetID()), c.m_iGold);
        Recorded().clear();
        // Locked anew for each case, so the later check proves that this very command released it.
        BuilderManager::SetBuilderLocked(true);
        // Player IDs start at 1 and the estate array at 0, so player 2 gets m_Estates[1].
        Run(new WallAction(ThreeLines(), c.m_bEstate ? m_Estates[pIssuer->GetID() - 1] : nullptr, "Wall"),
            pIssuer);
        EXPECT_EQ(Recorded(), c.m_Charges) << c.m_iGold;
        EXPECT_EQ(WallManager::m_sInstance.GetLines().size(), c.m_iLinesAfter) << c.m_iGold;
        EXPECT_FALSE(BuilderManager::IsBuilderLocked()) << c.m_iGold;
        // The history's copy keeps its edit, so a replay builds the same walls.
        const auto* pKept = static_cast<WallAction*>(ActionManager::Instance().GetHistoryList().GetAt(
            ActionManager::Instance().GetHistoryList().GetCount() - 1));
        // Holds for the refused cases too: the command enters the history whether or not its walls
        // were built, and running it must not use up its change set.
        EXPECT_EQ(pKept->GetChanges().GetLineChanges().size(), 3u);
    }
}
