/*
 * Checks that what a VArchive writes reads back the same, and that damaged or hostile-sized data
 * ends in a failed archive and a null or empty result. The usual path is to fill a saving archive,
 * hand its GetBuffer bytes to a loading one and read in the same order. Object tests use TestNode,
 * whose Serialize runs in both directions and whose call-backs go to one static list that the
 * fixture clears before a test. In the buffers made by hand, an object starts with a tag byte
 * after the 8-byte header: 1 is followed by a class name, 2 by a class index, 3 by the index of an
 * object already met.
 */
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisTypedEngineObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// constinit has the module set up before any run-time initialiser runs, so the class registrations
// below can refer to it whatever the order of static initialisation.
constinit VModule g_ArchiveTestModule("ArchiveTest", "tests", "archive test classes", 1);

// A graph node: a value, a name and two references that may be shared, null or cyclic.
class TestNode : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(TestNode)

public:
    // Both branches must name the same fields in the same order and widths, as the reader takes
    // bytes purely by position. DeepNestingIsRefused builds this layout by hand, so a change here
    // has to be made there too.
    void Serialize(VArchive& ar) override
    {
        if (ar.IsLoading())
        {
            int32_t version = 0;
            // The version is read to keep the stream in step; no branch depends on it yet.
            ar >> version >> m_iValue >> m_sName;
            m_spLeft = ar.ReadObject<TestNode>();
            m_spRight = ar.ReadObject<TestNode>();
        }
        else
        {
            // The cast fixes the version at four bytes, matching the int32_t that loading reads.
            ar << int32_t(1) << m_iValue << m_sName;
            ar.WriteObject(m_spLeft);
            ar.WriteObject(m_spRight);
        }
    }
    // Answering true asks the archive for the call-back below, which is how the tests see which
    // nodes were completed and in what order.
    bool WantsDeserializationCallback(const VSerializationContext&) override { return true; }
    void OnDeserializationCallback(const VSerializationContext&) override { s_CallbackOrder.push_back(m_iValue); }

    int32_t m_iValue = 0;
    VString m_sName;
    // These are counted references, so a cycle of nodes keeps itself alive until a test clears one
    // of its links.
    VSmartPtr<TestNode> m_spLeft;
    VSmartPtr<TestNode> m_spRight;
    // Shared by every TestNode, so it must be emptied before a read whose order or count is
    // checked.
    static std::vector<int32_t> s_CallbackOrder;
};
std::vector<int32_t> TestNode::s_CallbackOrder;
V_IMPLEMENT_DYNCREATE(TestNode, VisTypedEngineObject_cl, &g_ArchiveTestModule)

// A class of another branch, for the wrong-type case.
class OtherObject : public VisTypedEngineObject_cl
{
    // It adds no Serialize of its own: for the wrong-class case only its type matters.
    V_DECLARE_DYNCREATE(OtherObject)
};
V_IMPLEMENT_DYNCREATE(OtherObject, VisTypedEngineObject_cl, &g_ArchiveTestModule)

class ArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Classes are found by the name stored in the archive, so the module has to be registered
        // before an object is read; TearDown undoes this.
        Vision::GetTypeManager().RegisterModule(&g_ArchiveTestModule);
        TestNode::s_CallbackOrder.clear();
    }
    void TearDown() override { Vision::GetTypeManager().UnregisterModule(&g_ArchiveTestModule); }

    VisLogCapture m_Log;
};

// Returns a raw pointer and takes no reference itself; callers put it in a VSmartPtr at once,
// which then owns the node.
TestNode* MakeNode(int32_t value, const char* name)
{
    TestNode* node = new TestNode();
    node->m_iValue = value;
    node->m_sName = name;
    return node;
}
} // namespace

TEST_F(ArchiveTest, PrimitivesRoundTripLittleEndian)
{
    VArchive out;
    // The casts choose the overload and so the number of bytes written. The values sit near the
    // ends of their ranges, where a lost sign or a narrowed type would show.
    out << int8_t(-5) << uint8_t(250) << int16_t(-12345) << uint16_t(54321) << int32_t(-2000000000)
        << uint32_t(4000000000u) << int64_t(-9000000000000000000LL) << uint64_t(18000000000000000000ULL) << 1.5f
        << -2.25 << true << false;
    out << VisVector_cl(1.0f, -2.5f, 1e30f) << VColorRef(1, 2, 3, 4);
    out.WriteStringBinary("h\xC3\xA9llo");
    // The cast picks the C string overload, as a bare nullptr does not say which kind of string is
    // meant.
    out.WriteStringBinary(static_cast<const char*>(nullptr));
    out.WriteStringBinary(std::string(5000, 'x'));
    // Neither value can be checked with a plain comparison: NaN differs from itself and -0.0
    // equals 0.0. That is why isnan and signbit are used after reading.
    out << std::numeric_limits<float>::quiet_NaN() << -0.0f;

    // The header, then int8 -5 and the first bytes of uint16 54321 (0xD431): explicit order.
    const std::vector<uint8_t>& bytes = out.GetBuffer();
    // 8 header bytes, two single bytes and one int16 make the 12 that are looked at below.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "TVAR", 4));
    // The first value follows the header at offset 8; -5 in two's complement is 256 - 5 = 251 =
    // 0xFB.
    EXPECT_EQ(0xFB, bytes[8]);
    EXPECT_EQ(250, bytes[9]);
    EXPECT_EQ(0xC7, bytes[10]); // -12345 = 0xCFC7
    EXPECT_EQ(0xCF, bytes[11]);

    VArchive in(bytes);
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    float f;
    double d;
    bool t, fa;
    in >> i8 >> u8 >> i16 >> u16 >> i32 >> u32 >> i64 >> u64 >> f >> d >> t >> fa;
    EXPECT_EQ(-5, i8);
    EXPECT_EQ(250, u8);
    EXPECT_EQ(-12345, i16);
    EXPECT_EQ(54321, u16);
    EXPECT_EQ(-2000000000, i32);
    EXPECT_EQ(4000000000u, u32);
    EXPECT_EQ(-9000000000000000000LL, i64);
    EXPECT_EQ(18000000000000000000ULL, u64);
    EXPECT_EQ(1.5f, f);
    EXPECT_EQ(-2.25, d);
    EXPECT_TRUE(t);
    EXPECT_FALSE(fa);
    VisVector_cl v;
    VColorRef c;
    in >> v >> c;
    EXPECT_EQ(VisVector_cl(1.0f, -2.5f, 1e30f), v);
    EXPECT_EQ(VColorRef(1, 2, 3, 4), c);
    EXPECT_EQ("h\xC3\xA9llo", in.ReadStringBinary());
    EXPECT_EQ("", in.ReadStringBinary()); // a null string reads back empty
    EXPECT_EQ(std::string(5000, 'x'), in.ReadStringBinary());
    float nan, negZero;
    in >> nan >> negZero;
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_TRUE(std::signbit(negZero));
    // Nothing left over shows that the reads took exactly as many bytes as the writes gave.
    EXPECT_EQ(0u, in.GetBytesLeft());
    EXPECT_TRUE(in.Close());
    EXPECT_EQ(0u, m_Log.Count(VLogLevel_e::Warning));
}

TEST_F(ArchiveTest, RunsOfValuesAndShortStringsWriteTheBytesOfSingleWrites)
{
    // A run of fields in one write, and strings of every length around the ones copied in
    // place (up to 32 bytes) and beyond, give exactly the bytes of one write at a time.
    VArchive runs;
    VArchive singles;
    // An enum travels at the width of its underlying type, here two bytes, and 0x1234 has two
    // different ones so that swapped order would show.
    enum class Kind : uint16_t
    {
        A = 0x1234
    };
    runs.WriteValues(uint8_t(3), uint32_t(0xA1B2C3D4), true, -1.5f, int64_t(-7), Kind::A, 2.5);
    singles << uint8_t(3) << uint32_t(0xA1B2C3D4) << true << -1.5f << int64_t(-7) << Kind::A << 2.5;
    for (size_t length = 0; length <= 40; ++length)
    {
        // The letter changes with the length, so strings cannot be mistaken for one another:
        // length 27 gives 27 times 'b', as 27 % 26 is 1.
        const std::string text(length, static_cast<char>('a' + length % 26));
        runs.WriteStringBinary(text);
        // A string is stored as an int32 length and then its bytes, with no terminator.
        singles << static_cast<int32_t>(length);
        singles.Write(text.data(), text.size());
    }
    EXPECT_EQ(singles.GetBuffer(), runs.GetBuffer());
    VArchive in(runs.GetBuffer());
    uint8_t tag = 0;
    uint32_t index = 0;
    bool flag = false;
    float f = 0.0f;
    int64_t i64 = 0;
    Kind kind{};
    double d = 0.0;
    in >> tag >> index >> flag >> f >> i64 >> kind >> d;
    EXPECT_EQ(3, tag);
    EXPECT_EQ(0xA1B2C3D4u, index);
    EXPECT_TRUE(flag);
    EXPECT_EQ(-1.5f, f);
    EXPECT_EQ(-7, i64);
    EXPECT_EQ(Kind::A, kind);
    EXPECT_EQ(2.5, d);
    for (size_t length = 0; length <= 40; ++length)
        EXPECT_EQ(std::string(length, static_cast<char>('a' + length % 26)), in.ReadStringBinary()) << length;
    EXPECT_EQ(0u, in.GetBytesLeft());
}

TEST_F(ArchiveTest, ObjectGraphKeepsIdentitySharingNullsAndCycles)
{
    // root -> (a, b); a -> (shared, null); b -> (shared, root): a diamond and a cycle.
    VSmartPtr<TestNode> root = MakeNode(1, "root");
    VSmartPtr<TestNode> a = MakeNode(2, "a");
    VSmartPtr<TestNode> b = MakeNode(3, "b");
    VSmartPtr<TestNode> shared = MakeNode(4, "shared");
    root->m_spLeft = a;
    root->m_spRight = b;
    a->m_spLeft = shared;
    b->m_spLeft = shared;
    b->m_spRight = root.GetPtr();

    VArchive out;
    out.WriteObject(root);
    // This gives the reader a second top-level path to the object, to be compared with the one
    // reached through a.
    out.WriteObject(shared); // a later top-level reference to an object already written
    out.WriteObject(nullptr);

    VArchive in(out.GetBuffer());
    VSmartPtr<TestNode> readRoot = in.ReadObject<TestNode>();
    // Must be the same object as the one below readRoot, so it ends with three references: this
    // pointer and the left links of readA and readB.
    VSmartPtr<TestNode> readShared = in.ReadObject<TestNode>();
    EXPECT_EQ(nullptr, in.ReadObject<TestNode>());
    ASSERT_TRUE(in.Close());

    ASSERT_TRUE(readRoot);
    EXPECT_EQ("root", readRoot->m_sName);
    // Borrowed pointers: readRoot keeps both nodes alive.
    TestNode* readA = readRoot->m_spLeft;
    TestNode* readB = readRoot->m_spRight;
    ASSERT_TRUE(readA && readB);
    EXPECT_EQ(2, readA->m_iValue);
    EXPECT_EQ(3, readB->m_iValue);
    // Addresses are compared, not values, since two equal copies would also have the value 4.
    EXPECT_EQ(readA->m_spLeft.GetPtr(), readB->m_spLeft.GetPtr());
    EXPECT_EQ(readShared.GetPtr(), readA->m_spLeft.GetPtr());
    EXPECT_EQ(nullptr, readA->m_spRight.GetPtr());
    EXPECT_EQ(readRoot.GetPtr(), readB->m_spRight.GetPtr());
    // Children finish reading before their parents; call-backs follow that order.
    EXPECT_EQ((std::vector<int32_t>{4, 2, 3, 1}), TestNode::s_CallbackOrder);
    // The archive let go of its references: what is left is ours and the graph's.
    EXPECT_EQ(3, readShared->GetRefCount());

    // Break the cycles so the test leaks nothing.
    b->m_spRight = nullptr;
    readB->m_spRight = nullptr;
}

// Saving archives open at once (one nested in another's writing, as a record may save a part of
// itself on its own) and one after another each index the objects they write by themselves.
TEST_F(ArchiveTest, ArchivesSavingAtOnceOrInTurnWriteTheSameBytes)
{
    VSmartPtr<TestNode> root = MakeNode(1, "root");
    VSmartPtr<TestNode> shared = MakeNode(2, "shared");
    root->m_spLeft = shared;
    root->m_spRight = shared;
    auto writeGraph = [&](VArchive& ar)
    {
        ar.WriteObject(root);
        ar.WriteObject(shared);
    };
    std::vector<uint8_t> outerBytes;
    std::vector<uint8_t> innerBytes;
    {
        VArchive outer;
        // The outer archive has now indexed root and shared. The inner one then indexes the same
        // objects while the outer is still open, and the outer's last write must still find its
        // own index for shared.
        outer.WriteObject(root);
        {
            VArchive inner;
            writeGraph(inner);
            innerBytes = inner.GetBuffer();
        }
        outer.WriteObject(shared);
        outerBytes = outer.GetBuffer();
    }
    // Starts after the other two are destroyed, so any index left behind on the objects would
    // change its bytes.
    VArchive later;
    writeGraph(later);
    EXPECT_EQ(outerBytes, innerBytes);
    EXPECT_EQ(outerBytes, later.GetBuffer());
    // The last reference is a back-reference to the second object written.
    ASSERT_GE(outerBytes.size(), 5u);
    // Tag 3, then index 1 as a little-endian uint32: root was object 0 and shared object 1.
    EXPECT_EQ((std::vector<uint8_t>{3, 1, 0, 0, 0}), std::vector<uint8_t>(outerBytes.end() - 5, outerBytes.end()));
}

TEST_F(ArchiveTest, LargeCountsAndLengthsAreRefused)
{
    VArchive out;
    out << int32_t(0x7FFFFFFF); // a string length far beyond the data
    VArchive in(out.GetBuffer());
    EXPECT_EQ("", in.ReadStringBinary());
    EXPECT_TRUE(in.IsFailed());

    VArchive outCount;
    // A million items of at least four bytes would need 4,000,000 bytes, and only the four of the
    // 7 follow.
    outCount << uint32_t(1000000) << uint32_t(7);
    VArchive inCount(outCount.GetBuffer());
    EXPECT_EQ(0u, inCount.ReadCount(4));
    EXPECT_TRUE(inCount.IsFailed());
    // Starts at 99 so that the zero below proves the failed read wrote to it; the 7 still in the
    // buffer must not come through.
    uint32_t after = 99;
    inCount >> after;
    EXPECT_EQ(0u, after); // reads after a failure yield zero
    EXPECT_FALSE(inCount.Close());
}

TEST_F(ArchiveTest, TruncatedAndCorruptArchivesAreRefusedCleanly)
{
    VSmartPtr<TestNode> root = MakeNode(7, "seven");
    root->m_spLeft = MakeNode(8, "eight");
    VArchive out;
    out.WriteObject(root);
    const std::vector<uint8_t> good = out.GetBuffer();

    struct Case
    {
        const char* m_szName;
        std::vector<uint8_t> m_Data;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"bad magic", good});
    cases.back().m_Data[0] = 'X';
    cases.push_back({"future format version", good});
    cases.back().m_Data[4] = 99;
    // Cut at 8 only the header is left, at 9 the tag as well, and at 12 three of the four bytes of
    // the class name's length. The last cut loses a single byte at the very end.
    for (size_t cut : {size_t(8), size_t(9), size_t(12), good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut))});
    cases.push_back({"bad tag", good});
    // Offset 8 holds the tag of the first object.
    cases.back().m_Data[8] = 42;
    // Tag 3 with index 5, though no object has been read.
    cases.push_back({"back-reference to nothing", {'T', 'V', 'A', 'R', 1, 0, 0, 0, 3, 5, 0, 0, 0}});
    // Tag 2 with class index 0, before any class name has been read.
    cases.push_back({"class index never read", {'T', 'V', 'A', 'R', 1, 0, 0, 0, 2, 0, 0, 0, 0}});
    {
        VArchive unknown;
        unknown << uint8_t(1);
        unknown.WriteStringBinary("NoSuchClass");
        cases.push_back({"unknown class", unknown.GetBuffer()});
        VArchive wrong;
        VSmartPtr<OtherObject> other = new OtherObject();
        // The class is registered and its record is well formed, so the refusal must come from the
        // type asked for.
        wrong.WriteObject(other);
        cases.push_back({"wrong class", wrong.GetBuffer()});
        VArchive negative;
        negative << uint8_t(1) << int32_t(-7);
        cases.push_back({"negative name length", negative.GetBuffer()});
    }

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // Log and call-back list are emptied for each case, or an earlier warning could satisfy
        // the checks for a later one.
        m_Log.Clear();
        TestNode::s_CallbackOrder.clear();
        VArchive in(c.m_Data);
        TestNode* node = in.ReadObject<TestNode>();
        EXPECT_EQ(nullptr, node);
        EXPECT_FALSE(in.Close());
        EXPECT_TRUE(TestNode::s_CallbackOrder.empty()); // nothing half-read is called back
        EXPECT_GE(m_Log.Count(VLogLevel_e::Warning), 1u);
    }
}

TEST_F(ArchiveTest, DeepNestingIsRefused)
{
    // A chain deeper than the archive allows, built by hand: every node's left is the next.
    VArchive out;
    // The bounds are inclusive from 0, so the chain has MAX_OBJECT_DEPTH + 2 nodes.
    for (int i = 0; i <= VArchive::MAX_OBJECT_DEPTH + 1; ++i)
    {
        if (i == 0)
        {
            out << uint8_t(1);
            out.WriteStringBinary("TestNode");
        }
        else
        {
            // Later nodes refer to class index 0, the name given by the first node.
            out << uint8_t(2) << uint32_t(0);
        }
        // Version and value, as TestNode::Serialize reads them. After the name, the next turn's
        // record lies where this node's left reference is read, which is what nests them.
        out << int32_t(1) << int32_t(i);
        out.WriteStringBinary("n");
    }
    VArchive in(out.GetBuffer());
    EXPECT_EQ(nullptr, in.ReadObject<TestNode>());
    EXPECT_TRUE(in.IsFailed());
}

TEST_F(ArchiveTest, LongChainsOfCountedObjectsRoundTrip)
{
    // Far longer than the nesting limit: records past the put-off depth follow the outermost.
    const int kLength = 5 * VArchive::MAX_OBJECT_DEPTH;
    VSmartPtr<TestNode> head = MakeNode(0, "n");
    TestNode* tail = head;
    for (int i = 1; i < kLength; ++i)
    {
        tail->m_spLeft = MakeNode(i, "n");
        // Has to come before tail moves on, while it still points to the previous node.
        tail->m_spLeft->m_spRight = tail; // and back: a cycle at every step
        tail = tail->m_spLeft;
    }
    VArchive out;
    out.WriteObject(head);
    // The tail was written deep inside the chain, so reading it again must give the chain's own
    // last node.
    out.WriteObject(tail);
    VArchive in(out.GetBuffer());
    VSmartPtr<TestNode> copy = in.ReadObject<TestNode>();
    VSmartPtr<TestNode> copyTail = in.ReadObject<TestNode>();
    ASSERT_TRUE(in.Close());
    // Counts the head. As values were given out from 0 in order, the next node's value equals the
    // count of nodes already passed.
    int count = 1;
    const TestNode* node = copy;
    for (; node->m_spLeft; node = node->m_spLeft, ++count)
    {
        ASSERT_EQ(node->m_spLeft->m_iValue, count);
        ASSERT_EQ(node->m_spLeft->m_spRight.GetPtr(), node);
    }
    EXPECT_EQ(count, kLength);
    EXPECT_EQ(node, copyTail.GetPtr());
    // Exactly one call-back for each node, including those whose records were put off.
    EXPECT_EQ(TestNode::s_CallbackOrder.size(), static_cast<size_t>(kLength));
    // Take both chains apart: every link is a cycle.
    for (TestNode* n : {head.GetPtr(), copy.GetPtr()})
        while (n && n->m_spLeft)
        {
            TestNode* next = n->m_spLeft;
            // Dropping the back link leaves the node held by its predecessor's left link, so the
            // chain stays whole while it is walked.
            next->m_spRight = nullptr;
            n = next;
        }
    // Moves the head along one link at a time. The temporary holds the next node before the old
    // head is let go, so nodes go singly instead of in one deep run of nested destructors.
    for (VSmartPtr<TestNode>* root : {&head, &copy})
        while (*root)
            *root = VSmartPtr<TestNode>((*root)->m_spLeft);
}

TEST_F(ArchiveTest, FilesRoundTripAndMissingFilesFail)
{
    const std::string path = std::string(::testing::TempDir()) + "/archive_test.bin";
    VArchive out;
    out << uint32_t(0xDEADBEEF);
    ASSERT_TRUE(out.SaveToFile(path.c_str()));
    std::unique_ptr<VArchive> in = VArchive::OpenFileForReading(path.c_str());
    uint32_t value = 0;
    *in >> value;
    EXPECT_EQ(0xDEADBEEFu, value);
    EXPECT_TRUE(in->Close());

    // A failed open still returns an archive, already in the failed state, so callers test
    // IsFailed and not the pointer.
    std::unique_ptr<VArchive> missing = VArchive::OpenFileForReading("/nonexistent/dir/file.bin");
    EXPECT_TRUE(missing->IsFailed());
    EXPECT_TRUE(m_Log.Contains("VArchive : Unable to open file '/nonexistent/dir/file.bin' for reading"));
    EXPECT_FALSE(out.SaveToFile("/nonexistent/dir/file.bin"));
}
