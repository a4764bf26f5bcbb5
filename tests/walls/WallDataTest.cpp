// Points and lines of the wall graph: their mutual links, events, ids, markers and records.

#include "WallTestSupport.h"

namespace WallTest
{
namespace
{
// Adds nothing to WallFixture and only gives these tests a suite of their own. Point and Line come
// from the base and return raw pointers to objects that are already registered in the graph.
class WallDataTest : public WallFixture
{
};

TEST_F(WallDataTest, ALineBuiltFromTwoPointsLinksBothWays)
{
    WallPointData* a = Point(0, 0);
    WallPointData* b = Point(300, 400);
    WallLineData* line = Line(a, b);
    EXPECT_EQ(line->GetPoint(0), a);
    EXPECT_EQ(line->GetPoint(1), b);
    EXPECT_TRUE(line->IsComplete());
    EXPECT_EQ(a->GetLine(0), line);
    EXPECT_EQ(b->GetLine(0), line);
    // A 3-4-5 triangle: the root of 300² + 400² is 500, and the x part of the direction is 300 /
    // 500 = 0.6.
    EXPECT_FLOAT_EQ(line->GetLength2D(), 500.0f);
    EXPECT_FLOAT_EQ(line->GetDirection(false).x, 0.6f);
    // Compared with itself the line shares both points, and the one in slot 0 is returned.
    EXPECT_EQ(line->GetPointSharedWithLine(line), a);
}

TEST_F(WallDataTest, AThirdLineOnAPointIsIgnoredSilently)
{
    WallPointData* joint = Point(0, 0);
    WallLineData* l1 = Line(joint, Point(100, 0));
    WallLineData* l2 = Line(joint, Point(-100, 0));
    WallLineData* l3 = Line(Point(0, 100), nullptr);
    // Listening starts after the lines are built, so an entry in the recorder can only come from
    // the two calls below.
    m_spRecorder->Listen(joint->GetEventHandler(), "joint");
    m_spRecorder->Listen(l3->GetEventHandler(), "l3");

    joint->AttachLine(l3);
    joint->AttachLine(l1); // already attached: equally silent

    EXPECT_TRUE(m_spRecorder->m_Lines.empty());
    EXPECT_EQ(joint->GetNumLinesConnected(), 2);
    EXPECT_EQ(joint->GetLine(0), l1);
    EXPECT_EQ(joint->GetLine(1), l2);
    // The refusal must leave both sides untouched. Otherwise l3 would hold a point that does not
    // list it.
    EXPECT_EQ(l3->GetSlotOf(joint), -1);
}

TEST_F(WallDataTest, DetachingIsSymmetricWithBothEvents)
{
    WallPointData* a = Point(0, 0);
    WallPointData* b = Point(100, 0);
    WallLineData* line = Line(a, b);
    m_spRecorder->Listen(a->GetEventHandler(), "a");
    m_spRecorder->Listen(line->GetEventHandler(), "line");

    a->DetachLine(line);

    EXPECT_EQ(a->GetNumLinesConnected(), 0);
    EXPECT_EQ(line->GetPoint(0), nullptr);
    EXPECT_FALSE(line->IsComplete());
    // The call starts at the point, yet the line's event comes first and the point's second.
    // Listeners may depend on that order.
    EXPECT_EQ(m_spRecorder->m_Lines, (std::vector<std::string>{"line:OnPointDetached", "a:OnLineDetached"}));

    // And from the line's side.
    m_spRecorder->m_Lines.clear();
    line->DetachPoint(1);
    EXPECT_EQ(b->GetNumLinesConnected(), 0);
    // Nobody listens to b, so only the line's event is recorded, although b has lost its line as
    // well.
    EXPECT_EQ(m_spRecorder->m_Lines, (std::vector<std::string>{"line:OnPointDetached"}));
}

TEST_F(WallDataTest, AttachingKeepsAnEndInItsSlot)
{
    WallPointData* a = Point(0, 0);
    WallPointData* b = Point(100, 0);
    WallLineData* line = Line(nullptr, nullptr);
    // b sits in slot 1 before AttachPoints runs. It has to stay there, neither moved to slot 0 nor
    // attached twice.
    line->SetPoint(1, b);
    line->AttachPoints(a, b);
    EXPECT_EQ(line->GetPoint(0), a);
    EXPECT_EQ(line->GetPoint(1), b);

    WallPointData* c = Point(50, 0);
    // The new point takes over the slot of the old one, here 0, and the links are changed on both
    // points.
    line->ReplacePoint(a, c);
    EXPECT_EQ(line->GetPoint(0), c);
    EXPECT_EQ(a->GetNumLinesConnected(), 0);
    EXPECT_EQ(c->GetLine(0), line);
}

TEST_F(WallDataTest, OtherPointOfAForeignPointIsSlotZero)
{
    WallPointData* a = Point(0, 0);
    WallPointData* b = Point(100, 0);
    WallPointData* stranger = Point(7, 7);
    WallLineData* line = Line(a, b);
    EXPECT_EQ(line->GetOtherPoint(a), b);
    EXPECT_EQ(line->GetOtherPoint(b), a);
    // Only a match with slot 0 gives slot 1; anything else, null included, falls back to slot 0. A
    // caller unsure whether a point belongs to the line has to ask GetSlotOf, which gives -1 for a
    // stranger.
    EXPECT_EQ(line->GetOtherPoint(stranger), a);
    EXPECT_EQ(line->GetOtherPoint(nullptr), a);
}

TEST_F(WallDataTest, SetPositionComparesXYZOnly)
{
    WallPointData* p = Walls().CreatePoint(WallVector_s(1, 2, 3, 1));
    Walls().AddPoint(p);
    m_spRecorder->Listen(p->GetEventHandler(), "p");

    // Only w differs, so the whole call is dropped: no event, and w stays 1 instead of becoming 5.
    p->SetPosition(WallVector_s(1, 2, 3, 5));
    EXPECT_TRUE(m_spRecorder->m_Lines.empty());
    EXPECT_EQ(p->GetPosition().w, 1.0f);

    // A change in z counts as a move, and then w is stored along with it.
    p->SetPosition(WallVector_s(1, 2, 4, 5));
    EXPECT_EQ(m_spRecorder->m_Lines, std::vector<std::string>{"p:OnPositionChanged"});
    EXPECT_EQ(p->GetPosition().w, 5.0f);
}

TEST_F(WallDataTest, MarkerIsUnlockedExactlyWithOneLine)
{
    WallPointData* p = Point(10, 20);
    EXPECT_EQ(p->GetConnectionPoint(), nullptr);
    // Finalizing the point is what creates its marker; before that there is none.
    p->SetFinalized(true);
    WallConnectionPoint* pMarker = p->GetConnectionPoint();
    ASSERT_NE(pMarker, nullptr);
    EXPECT_EQ(pMarker->GetWallPoint(), p);
    EXPECT_EQ(pMarker->GetPosition(), VisVector_cl(10, 20, 0));
    EXPECT_TRUE(pMarker->IsLocked()); // no line

    WallPointData* q = Point(0, 0);
    Line(p, q);
    EXPECT_FALSE(pMarker->IsLocked()); // one line: a free end
    Line(p, Point(20, 20));
    EXPECT_TRUE(pMarker->IsLocked()); // a joint

    // Withdrawing the allowance keeps the marker; a point not allowed one gets none.
    p->AllowConnectionPoint(false);
    EXPECT_EQ(p->GetConnectionPoint(), pMarker);
    // The allowance is read when the marker would be created, so it has to be withdrawn before q
    // is finalized.
    q->AllowConnectionPoint(false);
    q->SetFinalized(true);
    EXPECT_EQ(q->GetConnectionPoint(), nullptr);

    // The marker follows its point.
    p->SetPosition(WallVector_s(11, 21, 0));
    EXPECT_EQ(pMarker->GetPosition(), VisVector_cl(11, 21, 0));
}

TEST_F(WallDataTest, DestroyingAFreeLineTakesItsFreeEndsAlong)
{
    WallPointData* a = Point(0, 0);
    WallPointData* b = Point(100, 0);
    WallPointData* c = Point(200, 0);
    WallLineData* ab = Line(a, b);
    WallLineData* bc = Line(b, c);
    a->SetFinalized(true);
    c->SetFree(false); // held by a socket
    // The ids are copied out because a and b may be gone once their lines are destroyed.
    const int64_t idA = a->GetID(), idB = b->GetID(), idC = c->GetID();
    m_spRecorder->Listen(a->GetEventHandler(), "a");
    m_spRecorder->Listen(ab->GetEventHandler(), "ab");
    ASSERT_NE(a->GetConnectionPoint(), nullptr);

    // a has no line left and goes, while b still has bc and stays.
    Walls().DestroyLine(ab);
    EXPECT_EQ(Walls().FindWallPoint(idA), nullptr); // lost its only line
    EXPECT_NE(Walls().FindWallPoint(idB), nullptr); // still has the other line
    // The recorder also holds the detach events, so the test searches for the entry instead of
    // comparing the whole list.
    EXPECT_NE(std::find(m_spRecorder->m_Lines.begin(), m_spRecorder->m_Lines.end(), "ab:OnDeInit"),
              m_spRecorder->m_Lines.end());
    EXPECT_NE(std::find(m_spRecorder->m_Lines.begin(), m_spRecorder->m_Lines.end(), "a:OnDeInit"),
              m_spRecorder->m_Lines.end());

    // The other line's far end is not free: destroying the line leaves it registered and b goes.
    Walls().DestroyLine(bc);
    EXPECT_EQ(Walls().FindWallPoint(idB), nullptr);
    EXPECT_NE(Walls().FindWallPoint(idC), nullptr);
    EXPECT_TRUE(Walls().GetLines().empty());
}

TEST_F(WallDataTest, ALineThatIsNotRegisteredIsNotDestroyed)
{
    WallPointData* a = Point(0, 0);
    // CreateLine links the ends but does not register the line; that takes a separate step.
    // DestroyLine must therefore leave it and its links alone.
    VSmartPtr<WallLineData> loose = Walls().CreateLine(a, Point(1, 0));
    Walls().DestroyLine(loose);
    EXPECT_TRUE(loose->IsComplete());
    EXPECT_EQ(a->GetLine(0), loose.GetPtr());
    // The links are still there, so the test undoes them itself before it lets go of the line.
    loose->DetachPoints();
}

// ----- Records

std::vector<uint8_t> ArchiveBytes(const std::function<void(VArchive&)>& write)
{
    VArchive ar;
    write(ar);
    // A copy is returned, so the bytes outlive the local archive.
    return ar.GetBuffer();
}

// A record of one class written by hand, as an older version of the game wrote it.
void WriteObjectHead(VArchive& ar, const char* szClass)
{
    ar << static_cast<uint8_t>(1); // a new object of a class not seen before
    ar << szClass;
    ar << static_cast<int32_t>(1); // the engine object's components: version 1, none
    ar.WriteCount(0);
}

TEST_F(WallDataTest, VersionOneRecordsKeepTheirMeaning)
{
    const std::vector<uint8_t> bytes = ArchiveBytes(
        [](VArchive& ar)
        {
            WriteObjectHead(ar, "WallPointData");
            // The casts fix the width of each field. Order and types here are the record format
            // itself, so a changed type would shift everything that follows.
            ar << static_cast<int32_t>(1);
            ar << static_cast<uint8_t>(0) << static_cast<uint8_t>(0); // no lines
            ar << VisVector_cl(1, 2, 3) << static_cast<int64_t>(41);
            ar << static_cast<uint8_t>(0);        // no marker
            ar << true << true << "Wall" << true; // allowance, editor flag, definition, free
            WriteObjectHead(ar, "WallLineData");
            ar << static_cast<int32_t>(1) << static_cast<int64_t>(7) << false;
            ar << static_cast<uint8_t>(0) << static_cast<uint8_t>(0);
            ar << true << "" << false << true;
        });
    VArchive in(bytes);
    VSmartPtr<WallPointData> point = in.ReadObject<WallPointData>();
    VSmartPtr<WallLineData> line = in.ReadObject<WallLineData>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(point && line);
    // Each of the point's flags was written as true, yet it must not come out finalized: a version
    // 1 point has no such field, and none of the others may be taken for it.
    EXPECT_FALSE(point->IsFinalized());
    EXPECT_EQ(point->GetDefinition(), m_pDefinition);
    EXPECT_EQ(point->GetPosition().z, 3.0f);
    EXPECT_TRUE(line->IsFinalized());
    EXPECT_EQ(line->GetDefinition(), nullptr);

    // Fresh ids continue above the highest loaded one.
    EXPECT_EQ(WallPointData::m_sIDCounter, 42);
    EXPECT_EQ(VSmartPtr<WallPointData>(Walls().CreatePoint(WallVector_s()))->GetID(), 42);
    EXPECT_EQ(VSmartPtr<WallLineData>(Walls().CreateLine(nullptr, nullptr))->GetID(), 8);
}

TEST_F(WallDataTest, RecordsRoundTripWithTheirLinks)
{
    WallPointData* a = Point(0, 0);
    // Created but not added to the graph: a record follows the links, not the registration.
    VSmartPtr<WallPointData> b = Walls().CreatePoint(WallVector_s(100, 0, 50));
    WallLineData* line = Line(a, b);
    line->SetDefinition(m_pDefinition);
    line->SetClampedToHeight(true);
    line->SetFinalized(true);
    b->AllowConnectionPoint(false);
    b->SetFree(false);
    VArchive out;
    // Writing the line alone brings its points along. Their links back to the line must resolve to
    // the same object on loading, not to a second copy.
    out.WriteObject(line);
    VArchive in(out.GetBuffer());
    VSmartPtr<WallLineData> copy = in.ReadObject<WallLineData>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(copy && copy->IsComplete());
    VSmartPtr<WallPointData> a2 = copy->GetPoint(0);
    EXPECT_EQ(copy->GetID(), line->GetID());
    EXPECT_TRUE(copy->IsClampedToHeight());
    EXPECT_TRUE(copy->IsFinalized());
    EXPECT_EQ(copy->GetDefinition(), m_pDefinition);
    WallPointData* b2 = copy->GetPoint(1);
    EXPECT_EQ(b2->GetID(), b->GetID());
    EXPECT_FALSE(b2->IsFree());
    EXPECT_FALSE(b2->AllowsConnectionPoint());
    EXPECT_EQ(b2->GetPosition().z, 50.0f);
    EXPECT_EQ(b2->GetLine(0), copy.GetPtr());
    // The loaded links listen again: detaching still reaches both sides.
    copy->GetPoint(0)->DetachLine(copy);
    EXPECT_FALSE(copy->IsComplete());
    // The second end is still attached, so the remaining link is undone before the copies go.
    copy->DetachPoints();
}

TEST_F(WallDataTest, ARecordOfANewerVersionIsRefused)
{
    const std::vector<uint8_t> bytes = ArchiveBytes(
        [](VArchive& ar)
        {
            WriteObjectHead(ar, "WallLineData");
            // Version 3 is higher than the reader accepts. The record ends after the id, so the
            // refusal has to come from the version and before further fields are read.
            ar << static_cast<int32_t>(3) << static_cast<int64_t>(7);
        });
    VArchive in(bytes);
    EXPECT_EQ(in.ReadObject<WallLineData>(), nullptr);
    EXPECT_FALSE(in.Close());
}
} // namespace
} // namespace WallTest
