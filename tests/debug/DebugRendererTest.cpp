// The debug renderer: nothing until an overlay's bit is set, only at its render-hook stage, and
// the path finder's obstacles drawn above the ground in their sets' colours.

#include "debug/DebugRenderer.h"

#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisError.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
// Brings up the path finder with an empty mesh area and takes it down again, so that an obstacle
// can be added and drawn without a game or terrain.
class DebugRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string());
        Nimbral::GameManager::Instance().SetCurrentMapName("");
        Vision::Error.SetEchoToStderr(false);
        ASSERT_TRUE(Finder().Init());
        // Follows Init, and spans 0 to 20000 on both axes, which contains the test's square.
        Finder().LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f));
        Vision::DebugRenderer.Clear();
    }
    void TearDown() override
    {
        // The flags live in a singleton, and the test expects to find them at 0 when it starts.
        DebugRenderer::Instance().SetFlags(0);
        Finder().DeInit();
    }
    static PathFindingManager& Finder() { return PathFindingManager::sm_singleton; }
    // Does not clear earlier shapes, so each check for no lines also covers the passes before it,
    // and the four lines at the end come from the last pass alone.
    static void Render(int iEntry)
    {
        VisRenderHookDataObject_cl data(&Vision::Callbacks.OnRenderHook, iEntry);
        DebugRenderer::Instance().OnHandleCallback(&data);
    }

    TestSupport::TempDir m_Dir;
};
} // namespace

TEST_F(DebugRendererTest, ObstaclesAreDrawnOnlyWithTheirBitAndAtTheirStage)
{
    // Four corners of a square with sides of 400; as a closed outline they give the four lines
    // counted below.
    const IntegerPoint2D square[] = {{1000, 1000}, {1000, 1400}, {1400, 1400}, {1400, 1000}};
    ASSERT_NE(Finder().AddObstacle(square, 4), nullptr);

    EXPECT_EQ(DebugRenderer::Instance().GetFlags(), 0) << "nothing is drawn at start";
    Render(DebugRenderer::RENDER_HOOK_ENTRY);
    EXPECT_TRUE(Vision::DebugRenderer.GetLines().empty());

    DebugRenderer::Instance().SetFlags(DebugRenderer::DRAW_TUNNELS);
    Render(DebugRenderer::RENDER_HOOK_ENTRY);
    EXPECT_TRUE(Vision::DebugRenderer.GetLines().empty()) << "another overlay's bit";

    DebugRenderer::Instance().SetFlags(DebugRenderer::DRAW_OBSTACLES);
    // The right bit is set here but the stage is wrong, so the stage test is exercised on its own.
    Render(VRH_GROUND_OVERLAYS);
    EXPECT_TRUE(Vision::DebugRenderer.GetLines().empty()) << "another stage of the frame";

    Render(DebugRenderer::RENDER_HOOK_ENTRY);
    const std::vector<VisDebugRenderer_cl::Line_s>& lines = Vision::DebugRenderer.GetLines();
    ASSERT_EQ(lines.size(), 4u);
    // A pending addition is drawn in the set's (255, 0, 0), whose first value the line's blue takes.
    EXPECT_EQ(lines[0].m_Color, VColorRef(0, 0, 255, 255));
    EXPECT_EQ(lines[0].m_fWidth, 1.0f);
    for (const VisDebugRenderer_cl::Line_s& line : lines)
    {
        EXPECT_EQ(line.m_vStart.z, 100.0f) << "100 above the ground (no terrain: height 0)";
        EXPECT_EQ(line.m_vEnd.z, 100.0f);
    }
    // The outline starts at the first corner given.
    EXPECT_EQ(lines[0].m_vStart.x, 1000.0f);
    EXPECT_EQ(lines[0].m_vStart.y, 1000.0f);
}
