// Edit sets of the wall graph: their look-ups over the set and the graph, and their wire form.

#include "WallTestSupport.h"

#include "commands/PacketBuffer.h"
#include "vision/VisError.h"

#include <cmath>

namespace WallTest
{
namespace
{
// Adds a small edit set to the wall fixture, which supplies the definition and the helpers that
// put points and lines into the graph.
class WallChangesTest : public WallFixture
{
protected:
    // Two point changes and one line change between them.
    WallChanges SmallSet() const
    {
        WallChanges set;
        set.SetDefinition(m_pDefinition);
        WallChanges::PointChange a = PC(128000, 0, 0);
        // The fourth coordinate is deliberately not 1: the wire leaves it out, and the round trip
        // shows it coming back as 1.
        a.m_vPosition = WallVector_s(1.5f, -2.0f, 30.0f, 7.0f);
        a.m_bFlag = false;
        // Names the set's own line change, 128003, as the line this point lies on.
        WallChanges::PointChange b = PC(5, 300, 400, 128003);
        b.m_bAllowConnectionPoint = false;
        set.AddPointChange(a);
        set.AddPointChange(b);
        WallChanges::LineChange l = LC(128003, 128000, 5);
        // Set so that the round trip can show this flag is not carried: it reads back false.
        l.m_bClampedToHeight = true;
        set.AddLineChange(l);
        return set;
    }
};

TEST_F(WallChangesTest, WireSizeFollowsTheFieldWidths)
{
    PacketBuffer buffer;
    ASSERT_TRUE(SmallSet().Write(buffer));
    // The definition's name with its terminating zero takes 5 bytes and each count 4. A point
    // takes 30: two 8-byte ids, three floats and two one-byte flags, so two take 60. A line is
    // three 8-byte ids, 24.
    EXPECT_EQ(buffer.GetSize(), 5 + 4 + 60 + 4 + 24);
}

TEST_F(WallChangesTest, RoundTripKeepsTheFieldsTheWireCarries)
{
    const WallChanges original = SmallSet();
    PacketBuffer buffer;
    ASSERT_TRUE(original.Write(buffer));
    // Reading starts at the buffer's position, so it is taken back to the start after the write.
    ASSERT_TRUE(buffer.SetPosition(0));
    WallChanges copy;
    ASSERT_TRUE(copy.Read(buffer));
    EXPECT_EQ(buffer.GetBytesLeft(), 0);
    EXPECT_EQ(copy.GetDefinition(), m_pDefinition);
    ASSERT_EQ(copy.GetPointChanges().size(), 2u);
    ASSERT_EQ(copy.GetLineChanges().size(), 1u);
    for (size_t i = 0; i < 2; ++i)
    {
        const WallChanges::PointChange& a = original.GetPointChanges()[i];
        const WallChanges::PointChange& b = copy.GetPointChanges()[i];
        EXPECT_EQ(b.m_iID, a.m_iID);
        EXPECT_EQ(b.m_iLineID, a.m_iLineID);
        EXPECT_TRUE(b.m_vPosition.SameXYZ(a.m_vPosition));
        EXPECT_EQ(b.m_vPosition.w, 1.0f);
        EXPECT_EQ(b.m_bFlag, a.m_bFlag);
        EXPECT_EQ(b.m_bAllowConnectionPoint, a.m_bAllowConnectionPoint);
    }
    const WallChanges::LineChange& l = copy.GetLineChanges()[0];
    EXPECT_EQ(l.m_iID, 128003);
    EXPECT_EQ(l.m_iFirstPoint, 128000);
    EXPECT_EQ(l.m_iSecondPoint, 5);
    EXPECT_FALSE(l.m_bClampedToHeight);
}

// The counters move on by the number of changes read, 3 points and 2 lines, whatever ids those
// carry. They are static and shared by all sets, so the test compares them with their values just
// before the read.
TEST_F(WallChangesTest, ReadingAdvancesTheBuilderCounters)
{
    WallChanges set;
    set.SetDefinition(m_pDefinition);
    for (int i = 0; i < 3; ++i)
        set.AddPointChange(PC(i, 0, 0));
    set.AddLineChange(LC(1, 0, 1));
    set.AddLineChange(LC(2, 1, 2));
    PacketBuffer buffer;
    set.Write(buffer);
    buffer.SetPosition(0);
    const int64_t iPoints = WallChanges::sm_iBuilderPointCounter;
    const int64_t iLines = WallChanges::sm_iBuilderLineCounter;
    WallChanges copy;
    ASSERT_TRUE(copy.Read(buffer));
    EXPECT_EQ(WallChanges::sm_iBuilderPointCounter, iPoints + 3);
    EXPECT_EQ(WallChanges::sm_iBuilderLineCounter, iLines + 2);
}

TEST_F(WallChangesTest, AnUnknownDefinitionReadsAsNone)
{
    WallChanges set = SmallSet();
    set.SetDefinition(nullptr);
    PacketBuffer buffer;
    set.Write(buffer);
    buffer.SetPosition(0);
    WallChanges copy;
    // A missing definition does not make the payload malformed: the read succeeds and keeps the
    // changes.
    ASSERT_TRUE(copy.Read(buffer));
    EXPECT_EQ(copy.GetDefinition(), nullptr);
    EXPECT_EQ(copy.GetPointChanges().size(), 2u);
}

// Malformed payloads: each refused whole, with a warning, the set, the counters and the
// buffer's position unchanged.
struct MalformedCase
{
    const char* m_szName;
    std::vector<uint8_t> m_Bytes;
    bool m_bAccepted;
};

// Builds a payload whose counts need not match its records: the record bytes are zeros, as many as
// asked for, so a count can promise more than follows.
std::vector<uint8_t> Payload(const std::string& name, bool bTerminated, int32_t iPoints, int iPointBytes,
                             int32_t iLines, int iLineBytes)
{
    std::vector<uint8_t> bytes(name.begin(), name.end());
    if (bTerminated)
        bytes.push_back(0);
    // Writes four bytes, lowest first. The value is made unsigned before the shift, so -1 becomes
    // four bytes of 0xFF.
    auto put32 = [&bytes](int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    put32(iPoints);
    bytes.insert(bytes.end(), static_cast<size_t>(iPointBytes), 0);
    // The line count is left out only when iLines is below -1 and iLineBytes is negative, as with
    // (-2, -1). With (0, -1) a count of 0 is written with no records after it.
    if (iLines >= -1 || iLineBytes >= 0)
    {
        put32(iLines);
        bytes.insert(bytes.end(), static_cast<size_t>(std::max(iLineBytes, 0)), 0);
    }
    return bytes;
}

TEST_F(WallChangesTest, MalformedPayloadsAreRefusedWhole)
{
    // The limit does not count the terminating zero: a name of exactly this length is accepted,
    // and one character more is refused.
    const std::string longest(WallChanges::MAX_NAME_LENGTH, 'x');
    // Several rows miss by a single byte: two lines need 48 bytes and get 24 + 23 = 47. A point of
    // 29 bytes borrows one from the line count, which leaves 3 of the 4 needed there. The huge
    // counts would wrap in 32 bits, where 0x7FFFFFFF * 30 comes out as -30, so a size check done
    // that way would let them through.
    const std::vector<MalformedCase> cases = {
        {"well formed", Payload("Wall", true, 1, 30, 1, 24), true},
        {"empty name", Payload("", true, 0, 0, 0, 0), true},
        {"longest name", Payload(longest, true, 0, 0, 0, 0), true},
        {"name one too long", Payload(longest + "x", true, 0, 0, 0, 0), false},
        {"name without terminator", std::vector<uint8_t>{'W', 'a', 'l', 'l'}, false},
        {"truncated name", std::vector<uint8_t>{'W'}, false},
        {"nothing at all", std::vector<uint8_t>{}, false},
        {"empty set", Payload("Wall", true, 0, 0, 0, 0), true},
        {"point count one too many", Payload("Wall", true, 2, 30 + 4, 0, -1), false},
        {"point record cut short", Payload("Wall", true, 1, 29, 0, -1), false},
        {"negative point count", Payload("Wall", true, -1, 0, 0, 0), false},
        {"huge point count", Payload("Wall", true, 0x7FFFFFFF, 30, 0, 0), false},
        {"missing line count", Payload("Wall", true, 1, 30, -2, -1), false},
        {"line count one too many", Payload("Wall", true, 0, 0, 2, 24 + 23), false},
        {"huge line count", Payload("Wall", true, 0, 0, 0x7FFFFFFF, 24), false},
        {"negative line count", Payload("Wall", true, 0, 0, -5, 24), false},
    };
    for (const MalformedCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        PacketBuffer buffer;
        ASSERT_TRUE(buffer.CopyFrom(c.m_Bytes.data(), static_cast<int32_t>(c.m_Bytes.size())));
        // The set starts with two points and a line, so a refused read that had cleared or partly
        // filled it would show.
        WallChanges set = SmallSet();
        const int64_t iPoints = WallChanges::sm_iBuilderPointCounter;
        const int64_t iLines = WallChanges::sm_iBuilderLineCounter;
        VisLogCapture log;
        const bool bRead = set.Read(buffer);
        EXPECT_EQ(bRead, c.m_bAccepted);
        // For the accepted rows the result of the read is all that is checked; what follows
        // describes a refusal.
        if (c.m_bAccepted)
            continue;
        EXPECT_EQ(set.GetPointChanges().size(), 2u);
        EXPECT_EQ(set.GetLineChanges().size(), 1u);
        EXPECT_EQ(WallChanges::sm_iBuilderPointCounter, iPoints);
        EXPECT_EQ(WallChanges::sm_iBuilderLineCounter, iLines);
        EXPECT_EQ(buffer.GetPosition(), 0);
        const std::vector<std::string> warnings = log.GetTexts(VLogLevel_e::Warning);
        ASSERT_EQ(warnings.size(), 1u);
        // Searching backwards from position 0 can only match at the start, so this tests the
        // beginning of the text and leaves the rest open.
        EXPECT_EQ(warnings[0].rfind("WallChanges::Read : Malformed wall changes", 0), 0u);
    }
}

TEST_F(WallChangesTest, RemovingAChangeRemovesEveryOneWithTheId)
{
    WallChanges set;
    set.AddPointChange(PC(1, 0, 0));
    set.AddPointChange(PC(2, 0, 0));
    set.AddPointChange(PC(1, 5, 5));
    set.AddLineChange(LC(9, 1, 2));
    set.AddLineChange(LC(9, 2, 1));
    set.RemovePointChange(1);
    set.RemoveLineChange(9);
    ASSERT_EQ(set.GetPointChanges().size(), 1u);
    EXPECT_EQ(set.GetPointChanges()[0].m_iID, 2);
    EXPECT_TRUE(set.GetLineChanges().empty());
    set.SetDefinition(m_pDefinition);
    // Clearing drops the changes but keeps the definition, and a set with only a definition counts
    // as empty.
    set.Clear();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(set.GetDefinition(), m_pDefinition);
}

TEST_F(WallChangesTest, TotalLengthAndTheCommandsCost)
{
    WallChanges set;
    set.AddPointChange(PC(128000, 0, 0));
    set.AddPointChange(PC(128001, 300, 400));
    set.AddLineChange(LC(128000, 128000, 128001));
    // The line runs from (0, 0) to (300, 400), a 3-4-5 triangle scaled by 100, so its length is
    // 500.
    EXPECT_FLOAT_EQ(set.GetTotalLength(), 500.0f);
    EXPECT_FLOAT_EQ(set.GetResourceCost(), 2.5f);

    // An end named by a registered point takes the point's position.
    WallPointData* p = Point(0, 1000);
    set.AddLineChange(LC(128001, 128000, p->GetID()));
    // The registered point at (0, 1000) is 1000 from the first end, added to the 500 before.
    EXPECT_FLOAT_EQ(set.GetTotalLength(), 1500.0f);
}

// The angle is how far the wall turns at the joint: 0 when it runs straight on, pi when it folds
// back on itself. The direction each line is drawn in must not matter, so the straight and folded
// shapes are tried with their lines running to and from the joint.
TEST_F(WallChangesTest, AnglesAtAPoint)
{
    struct AngleCase
    {
        const char* m_szName;
        float m_fAx, m_fAy, m_fCx, m_fCy; // the two far ends; the joint is at the origin
        bool m_bFirstFromJoint, m_bSecondFromJoint;
        float m_fExpected;
    };
    const float pi = 3.14159265f;
    const std::vector<AngleCase> cases = {
        {"straight, drawn on", -100, 0, 100, 0, false, true, 0.0f},
        {"straight, both from the joint", -100, 0, 100, 0, true, true, 0.0f},
        {"straight, both to the joint", -100, 0, 100, 0, false, false, 0.0f},
        {"folded back, drawn on", -100, 0, -50, 0, false, true, pi},
        {"folded back, both from the joint", -100, 0, -50, 0, true, true, pi},
        {"folded back, both to the joint", -100, 0, -50, 0, false, false, pi},
        {"right angle", -100, 0, 0, 100, false, true, pi / 2},
    };
    for (const AngleCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        WallChanges set;
        set.AddPointChange(PC(1, c.m_fAx, c.m_fAy));
        set.AddPointChange(PC(2, 0, 0));
        set.AddPointChange(PC(3, c.m_fCx, c.m_fCy));
        // The order of the two point ids is the direction of the line; point 2 is the joint.
        set.AddLineChange(c.m_bFirstFromJoint ? LC(10, 2, 1) : LC(10, 1, 2));
        set.AddLineChange(c.m_bSecondFromJoint ? LC(11, 2, 3) : LC(11, 3, 2));
        EXPECT_NEAR(set.GetAngleAtPoint(2), c.m_fExpected, 1e-5f);
        EXPECT_EQ(set.GetAngleAtPoint(1), 0.0f); // one line
    }
    // With three lines at the joint there is no single pair to measure, so the result is 0, as it
    // is for one line.
    WallChanges three;
    three.AddPointChange(PC(1, -100, 0));
    three.AddPointChange(PC(2, 0, 0));
    three.AddPointChange(PC(3, 0, 100));
    three.AddPointChange(PC(4, 100, 10));
    three.AddLineChange(LC(10, 1, 2));
    three.AddLineChange(LC(11, 2, 3));
    three.AddLineChange(LC(12, 2, 4));
    EXPECT_EQ(three.GetAngleAtPoint(2), 0.0f);
}

TEST_F(WallChangesTest, LinesAtAPointCombineTheGraphAndTheSet)
{
    WallPointData* joint = Point(0, 0);
    // One graph line starts at the joint and the other ends there, so both ends of a line have to
    // be looked at.
    WallLineData* l1 = Line(joint, Point(-100, 0));
    WallLineData* l2 = Line(Point(0, -100), joint);
    WallChanges set;
    set.AddPointChange(PC(128000, 100, 0));
    set.AddLineChange(LC(128000, joint->GetID(), 128000));
    // The order is part of the check: the graph's lines come first, then those of the set.
    EXPECT_EQ(set.GetLinesAtPoint(joint->GetID()), (std::vector<int64_t>{l1->GetID(), l2->GetID(), 128000}));
    EXPECT_EQ(set.GetLinesAtPoint(128000), std::vector<int64_t>{128000});

    // A point change fastened to a line, and a line with both ends at the point.
    WallChanges loop;
    loop.AddPointChange(PC(7, 0, 0, 55));
    loop.AddLineChange(LC(55, 7, 7));
    loop.AddLineChange(LC(56, 7, 8));
    EXPECT_EQ(loop.GetLinesAtPoint(7), (std::vector<int64_t>{55, 56}));
}
} // namespace
} // namespace WallTest
