// Camera nodes: default names in order and reused when freed, a full set refusing more, the
// start-up node, applying a node to a camera, and the save record.

#include "nimbral/Camera.h"
#include "scenario/CameraNodeManager.h"
#include "vision/VArchive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Runs each test against the one CameraNodeManager singleton, so nodes made by one test would
// still be there for the next if TearDown did not remove them. Names() reduces the node map to its
// keys in iteration order, so a test can compare the whole set with a single list.
class CameraNodeTest : public ::testing::Test
{
protected:
    void TearDown() override { Nodes().RemoveAllNodes(); }
    static CameraNodeManager& Nodes() { return CameraNodeManager::sm_singleton; }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto& [sName, pNode] : Nodes().GetNodes())
            names.push_back(sName);
        return names;
    }
};
} // namespace

TEST_F(CameraNodeTest, DefaultNamesInOrderAndAFreedNameIsReused)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(Nodes().CreateNewNode(nullptr), nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"CAMERA00", "CAMERA01", "CAMERA02"}));
    // The first removal frees the name and the second finds nothing to remove. The next default
    // node then fills the gap at 01 instead of continuing with CAMERA03.
    EXPECT_TRUE(Nodes().RemoveNodeByName("CAMERA01"));
    EXPECT_FALSE(Nodes().RemoveNodeByName("CAMERA01"));
    Nodes().CreateNewNode(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"CAMERA00", "CAMERA01", "CAMERA02"}));

    // A given name is used when free; a taken one becomes the next default name.
    Nimbral::ScrollingCameraNode* gate = Nodes().CreateNewNode("Gate");
    EXPECT_EQ(Nodes().GetNodeByName("Gate"), gate);
    EXPECT_EQ(gate->m_vPosition, VisVector_cl(0, 0, 0));
    Nodes().CreateNewNode("Gate");
    // The second "Gate" became CAMERA03, the lowest default name free. It was created after Gate
    // but is listed before it, so the order is by name and not by creation.
    EXPECT_EQ(Names(), (std::vector<std::string>{"CAMERA00", "CAMERA01", "CAMERA02", "CAMERA03", "Gate"}));
}

TEST_F(CameraNodeTest, AFullSetOfDefaultNamesCreatesNothingMore)
{
    // 99 nodes take CAMERA00 to CAMERA98, which leaves exactly one default name.
    for (int i = 0; i < 99; ++i)
        ASSERT_NE(Nodes().CreateNewNode(nullptr), nullptr);
    std::string sName;
    ASSERT_TRUE(Nodes().GetNextAvailableDefaultName(sName));
    EXPECT_EQ(sName, "CAMERA99") << "the last one still free";
    // CAMERA00 is taken, so this call falls back to a default name and uses up CAMERA99.
    ASSERT_NE(Nodes().CreateNewNode("CAMERA00"), nullptr);
    EXPECT_NE(Nodes().GetNodeByName("CAMERA99"), nullptr);
    EXPECT_FALSE(Nodes().GetNextAvailableDefaultName(sName));
    // Both calls need a default name, one because none was given and one because CAMERA05 is
    // taken. Neither may add a node, so the count stays at 99 + 1 = 100.
    EXPECT_EQ(Nodes().CreateNewNode(nullptr), nullptr);
    EXPECT_EQ(Nodes().CreateNewNode("CAMERA05"), nullptr);
    EXPECT_EQ(Nodes().GetNodeCount(), 100);
    EXPECT_NE(Nodes().CreateNewNode("Tower"), nullptr) << "a free given name needs no default";
}

TEST_F(CameraNodeTest, RemovingTheStartupNodeClearsItsName)
{
    // Marking needs a node of that name to exist already, so the same call succeeds once "Keep"
    // has been created.
    EXPECT_FALSE(Nodes().MarkNodeAsStartupNode("Keep"));
    Nodes().CreateNewNode("Keep");
    ASSERT_TRUE(Nodes().MarkNodeAsStartupNode("Keep"));
    EXPECT_TRUE(Nodes().IsStartupNode("Keep"));
    EXPECT_TRUE(Nodes().HasStartupNode());
    Nodes().RemoveNodeByName("Keep");
    EXPECT_EQ(Nodes().GetStartupNodeName(), "");
    EXPECT_FALSE(Nodes().HasStartupNode());
}

TEST_F(CameraNodeTest, ApplyNodeSetsEveryControllerValueAtOnce)
{
    Nimbral::ScrollingCameraNode* node = Nodes().CreateNewNode("View");
    node->m_vPosition = VisVector_cl(1200, -800, 40);
    node->m_fYaw = 33.0f;
    node->m_fPitch = 60.0f;
    node->m_fZoom = 9000.0f;
    VSmartPtr<Nimbral::Camera> camera = new Nimbral::Camera();
    EXPECT_FALSE(CameraNodeManager::ApplyNode(camera, node)) << "no controller";
    camera->SetController(new Nimbral::FreelookCamController());
    EXPECT_FALSE(CameraNodeManager::ApplyNode(camera, node)) << "a controller that does not scroll";
    // The refused calls must leave the camera untouched, so no visibility computation has been
    // made yet. The count of 1 further down then belongs to the one successful call.
    EXPECT_EQ(camera->GetVisibilityComputations(), 0);

    VSmartPtr<Nimbral::ScrollingCamController> controller = new Nimbral::ScrollingCamController();
    camera->SetController(controller);
    EXPECT_FALSE(CameraNodeManager::ApplyNode(camera, nullptr));
    EXPECT_FALSE(CameraNodeManager::ApplyNode(nullptr, node));
    ASSERT_TRUE(CameraNodeManager::ApplyNode(camera, node));
    // The camera keeps the node's x and y but stands 5000 higher, 40 + 5000 = 5040. The
    // controller's offsets below equal the node's position without that height.
    EXPECT_EQ(camera->GetPosition(), VisVector_cl(1200, -800, 5040));
    EXPECT_EQ(controller->GetOffset(), node->m_vPosition);
    // The current values are read straight after the call with no update in between. An ApplyNode
    // that only set targets to move towards would fail here.
    EXPECT_EQ(controller->GetCurrentOffset(), node->m_vPosition);
    EXPECT_EQ(controller->GetCurrentYaw(), 33.0f);
    EXPECT_EQ(controller->GetCurrentPitch(), 60.0f);
    EXPECT_EQ(controller->GetCurrentZoom(), 9000.0f);
    EXPECT_EQ(camera->GetVisibilityComputations(), 1);

    // Nothing has been marked in this test yet, so there is no start-up node to apply. After
    // marking "View" the same call succeeds.
    EXPECT_FALSE(Nodes().ApplyStartupNode(camera));
    Nodes().MarkNodeAsStartupNode("View");
    EXPECT_TRUE(Nodes().ApplyStartupNode(camera));
}

TEST_F(CameraNodeTest, RecordRoundTripKeepsNodesAndStartupName)
{
    // The values 1 to 6 all differ, so two fields swapped between writing and reading would show
    // up.
    Nimbral::ScrollingCameraNode* node = Nodes().CreateNewNode("Wall");
    node->m_vPosition = VisVector_cl(1, 2, 3);
    node->m_fYaw = 4.0f;
    node->m_fPitch = 5.0f;
    node->m_fZoom = 6.0f;
    Nodes().CreateNewNode(nullptr);
    Nodes().MarkNodeAsStartupNode("Wall");
    VArchive out;
    Nodes().OnSerialize(out);

    Nodes().RemoveAllNodes();
    // This node is in no record. It has to be gone after reading, or the name list below would
    // hold three entries.
    Nodes().CreateNewNode("Stale");
    VArchive in(out.GetBuffer());
    Nodes().OnSerialize(in);
    ASSERT_TRUE(in.Close());
    EXPECT_EQ(Names(), (std::vector<std::string>{"CAMERA00", "Wall"})) << "reading starts from no nodes";
    const Nimbral::ScrollingCameraNode* loaded = Nodes().GetNodeByName("Wall");
    EXPECT_EQ(loaded->m_vPosition, VisVector_cl(1, 2, 3));
    EXPECT_EQ(loaded->m_fYaw, 4.0f);
    EXPECT_EQ(loaded->m_fPitch, 5.0f);
    EXPECT_EQ(loaded->m_fZoom, 6.0f);
    EXPECT_EQ(Nodes().GetStartupNodeName(), "Wall");
    // Writing the loaded state again must give the same bytes, which also covers what the field
    // checks above leave out, such as the values of CAMERA00.
    VArchive again;
    Nodes().OnSerialize(again);
    EXPECT_EQ(again.GetBuffer(), out.GetBuffer());
}

// A saved start-up name naming no node is kept, and answers false when applied.
TEST_F(CameraNodeTest, AStartupNameWithoutItsNodeIsKeptButAppliesNothing)
{
    VArchive out;
    // The record holds a leading 1 and a node count of 0, followed directly by the start-up name.
    out << int32_t(1) << int32_t(0);
    out.WriteStringBinary("Gone");
    VArchive in(out.GetBuffer());
    Nodes().OnSerialize(in);
    ASSERT_TRUE(in.Close());
    EXPECT_EQ(Nodes().GetStartupNodeName(), "Gone");
    VSmartPtr<Nimbral::Camera> camera = new Nimbral::Camera();
    // With a scrolling controller in place, the missing node is the only reason left for
    // ApplyStartupNode to answer false.
    camera->SetController(new Nimbral::ScrollingCamController());
    EXPECT_FALSE(Nodes().ApplyStartupNode(camera));
}

// Each node needs at least 28 bytes (an empty name and the node), and the start-up name 4 more:
// exactly enough is read, one byte less fails the archive before anything is created.
TEST_F(CameraNodeTest, NodeCountIsCheckedAgainstTheBytesLeft)
{
    for (size_t iMissing : {0u, 1u})
    {
        SCOPED_TRACE(iMissing);
        VArchive out;
        out << int32_t(1) << int32_t(2);
        // The 28 bytes are 4 for the length of the empty name, 12 for the position and 12 for the
        // three floats. Two nodes and the start-up name's length make 2 x 28 + 4 = 60 bytes after
        // the count.
        for (int i = 0; i < 2; ++i)
            out << int32_t(0) << VisVector_cl() << 0.0f << 0.0f << 0.0f;
        out.WriteStringBinary("");
        std::vector<uint8_t> bytes = out.GetBuffer();
        // Cuts the record to 59 bytes after the count in the second pass, one short of what two
        // nodes need.
        bytes.resize(bytes.size() - iMissing);
        VArchive in(bytes);
        Nodes().OnSerialize(in);
        EXPECT_EQ(in.IsFailed(), iMissing != 0);
        EXPECT_EQ(Nodes().GetNodeCount(), iMissing ? 0 : 2) << "the second empty name becomes CAMERA00";
        // The first pass leaves two nodes behind, which would otherwise still be there when the
        // second pass expects none.
        Nodes().RemoveAllNodes();
    }
}
