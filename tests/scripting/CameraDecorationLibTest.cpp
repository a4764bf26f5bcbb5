// CameraLib and DecorationLib called from Lua: camera nodes applied to the main camera, its
// constraints and free look; decoration points of a keep shown, snapped to, occupied and read.

#include "EntityScriptFixture.h"

#include "entities/DecorationPoint.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "framework/GameFramework.h"
#include "nimbral/Camera.h"
#include "nimbral/ScrollingCameraNode.h"
#include "scenario/CameraNodeManager.h"
#include "scripting/LuaFuncs.h"
#include "terrain/DecorationManager.h"
#include "vision/VisError.h"

#include <string>

using namespace TorvaneBase;

namespace
{
// The banner style names "Flag", so one string is both a definition the test can create and the
// value GetDecorationDefinition must return. The point lies 50 units along y from its keep, so a
// keep created at x = 1000 without rotation has it at (1000, 50, 0).
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <flag name="Flag"/>
  <keep name="Keep">
    <decorationpoint><position x="0" y="50" z="0"/><decoration_style name="banner" entity="Flag"/></decorationpoint>
  </keep>
</definitions>)";

// Main camera, camera nodes and reduced mode live in singletons that outlast a test. Each test
// therefore installs its own camera and nodes, and TearDown clears them again.
class CameraDecorationLibTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        // Both files have to be on disk before LoadDefinitions parses the XML and the keep with
        // its decoration point is created.
        Write("particles/attachment_point_shield.vpfx", "shield");
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
    }
    void TearDown() override
    {
        // A main camera or a CAMERA00 node left over from another test would break the steps that
        // expect them to be missing, and a leftover start-up node would break the first
        // HasStartupNode check.
        GameFramework::Instance().SetMainCamera(nullptr);
        CameraNodeManager::sm_singleton.RemoveAllNodes();
        EntityFixture::TearDown();
        DecorationManager::sm_singleton.DeInit();
        GameFramework::Instance().SetReducedMode(false);
    }

};

// Each step supplies the one thing the previous call lacked: first the node, then a main camera,
// then a controller of the right type. The first call lacks both node and camera yet reports the
// node, which pins the order of the checks.
TEST_F(CameraDecorationLibTest, MoveCameraToNodeAppliesANodeOrSaysWhyNot)
{
    VisLogCapture log;
    // Wraps the call in a Lua eq, for example eq(CameraLib.MoveCameraToNode('CAMERA00'), false,
    // 'moved'). Run returns an empty string when the script raised nothing, so a failed eq shows
    // up as its message.
    auto moved = [&](const char* szCall, bool bExpected)
    {
        EXPECT_EQ("", Run(std::string("eq(") + szCall + ", " + (bExpected ? "true" : "false") + ", 'moved')"))
            << szCall;
    };
    moved("CameraLib.MoveCameraToNode('CAMERA00')", false);
    EXPECT_TRUE(log.Contains("MoveCameraToNode: Error: Could not find a camera node named: 'CAMERA00'"));
    Nimbral::ScrollingCameraNode* pNode = CameraNodeManager::sm_singleton.CreateNewNode("CAMERA00");
    pNode->m_vPosition = VisVector_cl(500, 600, 0);
    pNode->m_fYaw = 30.0f;
    moved("CameraLib.MoveCameraToNode('CAMERA00')", false);
    EXPECT_TRUE(log.Contains("MoveCameraToNode: Error: Could not get the main camera"));
    VSmartPtr<Nimbral::Camera> spCamera = new Nimbral::Camera();
    // A free look controller is present but is no ScrollingCamController, so this reaches the type
    // check and not merely the case of a camera without a controller.
    spCamera->SetController(new Nimbral::FreelookCamController());
    GameFramework::Instance().SetMainCamera(spCamera);
    moved("CameraLib.MoveCameraToNode('CAMERA00')", false);
    EXPECT_TRUE(log.Contains(
        "MoveCameraToNode: Error: Could not get main camera's controller (as a ScrollingCamController)"));

    auto* pController = new Nimbral::ScrollingCamController();
    spCamera->SetController(pController);
    moved("CameraLib.MoveCameraToNode('CAMERA00')", true);
    // Without the second argument only the target offset changes. The current offset stays at zero
    // because nothing updates the camera between the call and this check.
    EXPECT_EQ(pController->GetOffset(), VisVector_cl(500, 600, 0));
    EXPECT_EQ(pController->GetCurrentOffset(), VisVector_cl()) << "eased, not at once";
    // A new position keeps the next check from passing on values left by the eased move. With true
    // as second argument, the current offset and yaw take the node's values at once.
    pNode->m_vPosition = VisVector_cl(700, 0, 0);
    moved("CameraLib.MoveCameraToNode('CAMERA00', true)", true);
    EXPECT_EQ(pController->GetCurrentOffset(), VisVector_cl(700, 0, 0));
    EXPECT_EQ(pController->GetCurrentYaw(), 30.0f);
    // rawequal bypasses any __eq metamethod, so both calls must return the very same Lua object
    // and not two equal wrappers.
    EXPECT_EQ("", Run(R"(
        expect_error(2, "Expected const char *", CameraLib.MoveCameraToNode)
        eq(rawequal(CameraLib.GetMainCamera(), CameraLib.GetMainCamera()), true, "one proxy")
    )"));
}

TEST_F(CameraDecorationLibTest, StartupNodeConstraintsAndFreeLook)
{
    VSmartPtr<Nimbral::Camera> spCamera = new Nimbral::Camera();
    auto* pController = new Nimbral::ScrollingCamController();
    spCamera->SetController(pController);
    GameFramework::Instance().SetMainCamera(spCamera);
    Global("camera", spCamera);
    CameraNodeManager::sm_singleton.CreateNewNode("CAMERA03")->m_vPosition = VisVector_cl(30, 40, 0);
    // Two locals receive the results because eq(f(), ...) would cut the call to its first value
    // and hide an unexpected second one.
    EXPECT_EQ("", Run(R"(
        local has, none = CameraLib.HasStartupNode()
        eq(has, false, "no start-up node") eq(none, nil, "then nil")
    )"));
    ASSERT_TRUE(CameraNodeManager::sm_singleton.MarkNodeAsStartupNode("CAMERA03"));
    EXPECT_EQ("", Run(R"(
        eq(CameraLib.HasStartupNode(), true, "a start-up node")
        local applied, none = CameraLib.ApplyStartupNode(camera)
        eq(applied, true, "applied") eq(none, nil, "then nil")
        expect_error(1, "Expected native object of type Nimbral::Camera*", CameraLib.ApplyStartupNode, 5)
        eq(CameraLib.SetConstraintsEnabled(false), nil, "nil always")
        expect_error(2, "Expected bool", CameraLib.SetConstraintsEnabled, 1)
    )"));
    // The start-up node is applied without easing: the current offset already equals the node's
    // position, with no camera update in between.
    EXPECT_EQ(pController->GetCurrentOffset(), VisVector_cl(30, 40, 0));
    EXPECT_FALSE(pController->AreConstraintsEnabled());
    EXPECT_FALSE(pController->IsPitchLocked());
    // The limits are set while constraints are off, so (500, 500, 0) passes unchanged. Once they
    // are on, the same SetOffset call is clamped to (100, 100, 0). The pitch lock follows the same
    // switch.
    pController->SetScrollConstraints(0, 100, 0, 100);
    pController->SetOffset(VisVector_cl(500, 500, 0), true);
    EXPECT_EQ(pController->GetOffset(), VisVector_cl(500, 500, 0)) << "no limits while off";
    EXPECT_EQ("", Run("CameraLib.SetConstraintsEnabled(true)"));
    EXPECT_TRUE(pController->IsPitchLocked());
    pController->SetOffset(VisVector_cl(500, 500, 0), true);
    EXPECT_EQ(pController->GetOffset(), VisVector_cl(100, 100, 0));

    // Free look mode has to be stored and read back even when there is no main camera.
    GameFramework::Instance().SetMainCamera(nullptr);
    EXPECT_EQ("", Run(R"(
        eq(CameraLib.GetMainCamera(), nil, "no main camera")
        CameraLib.SetFreelookMode(true)
        local on, none = CameraLib.GetFreelookMode()
        eq(on, true, "free look") eq(none, nil, "then nil")
        CameraLib.SetFreelookMode(false)
        eq(CameraLib.GetFreelookMode(), false, "off again")
        expect_error(2, "Expected bool", CameraLib.SetFreelookMode)
    )"));
}

TEST_F(CameraDecorationLibTest, DecorationPointsShownSnappedOccupiedAndRead)
{
    GameEntity* pKeep =
        GameEntityManager::sm_singleton.Create("Keep", VisVector_cl(1000, 0, 0), VisVector_cl());
    GameEntity* pFlag = GameEntityManager::sm_singleton.Create("Flag", VisVector_cl(0, 0, 0), VisVector_cl());
    // Index 0 is valid because the Keep definition declares exactly one decoration point.
    DecorationPoint* pPoint = pKeep->GetDefinitionAttachments()->GetDecorationPoints()[0];
    Global("keep", pKeep);
    Global("flag", pFlag);
    GameFramework::Instance().SetReducedMode(true);
    EXPECT_EQ("", Run(R"(
        eq(DecorationLib.ShowDecorationPoints(true, "banner"), nil, "nil always")
    )"));
    // Checked before the next script, whose call for "statue" hides the shield again.
    EXPECT_TRUE(pPoint->IsShieldVisible());
    // The query at y = 55 is 5 units from the point at y = 50: inside a radius of 10, outside a
    // radius of 1. The last snap repeats the successful one, so its nil can only come from the
    // occupant. In the expected errors, a wrong native object reports 1 wherever it stands, while
    // other arguments report their position plus one.
    EXPECT_EQ("", Run(R"(
        DecorationLib.ShowDecorationPoints(true, "statue")
        point = DecorationLib.SnapToDecorationPoint(Vector3(1000, 55, 0), 10, "banner")
        eq(point ~= nil, true, "snapped")
        eq(DecorationLib.SnapToDecorationPoint(Vector3(1000, 55, 0), 1, "banner"), nil, "too far")
        eq(DecorationLib.GetDecorationDefinition(point, "banner"), "Flag", "the style's definition")
        eq(DecorationLib.GetDecorationDefinition(point, "statue"), nil, "a key it does not carry")
        eq(DecorationLib.OccupyPoint(point, flag), nil, "nil always")
        eq(DecorationLib.SnapToDecorationPoint(Vector3(1000, 55, 0), 10, "banner"), nil, "occupied")
        expect_error(2, "Expected VisVector_cl", DecorationLib.SnapToDecorationPoint, 1, 10, "banner")
        expect_error(3, "Expected float", DecorationLib.SnapToDecorationPoint, Vector3(0, 0, 0), nil, "banner")
        expect_error(4, "Expected const char *", DecorationLib.SnapToDecorationPoint, Vector3(0, 0, 0), 1)
        expect_error(2, "Expected bool", DecorationLib.ShowDecorationPoints, "banner")
        -- Any other 3-D object is no decoration point.
        expect_error(1, "Expected native object of type VisObject3D_cl*", DecorationLib.OccupyPoint, flag, flag)
        expect_error(1, "Expected native object of type VisObject3D_cl*", DecorationLib.GetDecorationDefinition, keep, "banner")
        expect_error(1, "Expected native object of type GameEntity *", DecorationLib.OccupyPoint, point, 3)
        expect_error(3, "Expected const char*", DecorationLib.GetDecorationDefinition, point)
    )"));
    EXPECT_FALSE(pPoint->IsShieldVisible()) << "another style hides it";
    EXPECT_EQ(pPoint->GetOccupant(), static_cast<VisObject3D_cl*>(pFlag));
}
} // namespace
