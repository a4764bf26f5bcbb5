// The Wall class table on wall pieces made from definitions: the side the camera of the current
// render context stands on, breaking (read back from a piece that records its breaks), the mesh
// centre, the wall type, the walkable flag, every argument check, and the global WallType.

#include "EntityScriptFixture.h"

#include "entities/GameEntityManager.h"
#include "vision/VisRenderer.h"
#include "walls/Wall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
const char* const WALLS = R"(<definitions type="WallDefinition" groups="Wall">
  <piece name="Rampart" wall_height="600" wall_width="150" walkable="1"/>
  <piece name="Palisade" wall_height="300" wall_width="50" walkable="0"/>
</definitions>)";
const char* const BUILDINGS = R"(<definitions type="GenericEntityDefinition">
  <hut name="Hut"/>
</definitions>)";

// A piece that keeps what each break was given.
class RecordingWall : public Wall
{
public:
    void Break(const VisVector_cl& vPoint, float fForce, float fRadius) override
    {
        m_Breaks.push_back({vPoint.x, vPoint.y, vPoint.z, fForce, fRadius});
    }
    std::vector<std::vector<float>> m_Breaks;
};

class WallScriptTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        Write("definitions/walls.xml", WALLS);
        Write("definitions/buildings.xml", BUILDINGS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/walls.xml");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/buildings.xml");
    }
    void TearDown() override
    {
        Vision::Renderer.Reset();
        EntityScriptFixture::TearDown();
    }
    Wall* Piece(const char* szDefinition, const VisVector_cl& vAt, float fYaw = 0.0f)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szDefinition, vAt, VisVector_cl(fYaw, 0.0f, 0.0f));
        EXPECT_TRUE(pEntity && pEntity->IsOfType(Wall::GetClassTypeId())) << szDefinition;
        return static_cast<Wall*>(pEntity);
    }
    static void CameraAt(float x, float y)
    {
        VSmartPtr<VisRenderContext_cl> spContext = new VisRenderContext_cl();
        spContext->m_CameraWorldMatrix.SetTranslation(VisVector_cl(x, y, 500.0f));
        VSmartPtr<VDeferredRenderingSystem> spNode = new VDeferredRenderingSystem();
        spNode->SetReferenceContext(spContext);
        Vision::Renderer.SetRendererNode(0, spNode);
    }
};

TEST_F(WallScriptTest, AttachmentSideFollowsTheCameraAcrossThePiece)
{
    Global("straight", Piece("Rampart", VisVector_cl(1000, 1000, 0)));
    Global("turned", Piece("Rampart", VisVector_cl(1000, 1000, 0), 90.0f));
    // 0: the camera stands in the piece's plane (the turned piece's plane is left out: there the
    // answer hangs on the rounding of the cosine of 90 degrees).
    struct Case
    {
        float x, y;
        int iStraight, iTurned;
    } cases[] = {
        {1000, 900, 1, 0},  // the camera at a smaller y: the first side
        {1000, 1100, 2, 0}, // a greater y: the second
        {900, 1000, 1, 2},  // west: in the straight piece's plane counts as the first side
        {1100, 1000, 1, 1}, // east
    };
    for (const Case& c : cases)
    {
        CameraAt(c.x, c.y);
        std::string code =
            "eq(straight:GetAttachmentSide(), " + std::to_string(c.iStraight) + ", 'straight')";
        if (c.iTurned)
            code += " eq(turned:GetAttachmentSide(), " + std::to_string(c.iTurned) + ", 'turned')";
        EXPECT_EQ("", Run(code)) << c.x << "," << c.y;
    }
    // Without a render context the camera stands at the origin, below and west of the piece.
    Vision::Renderer.SetRendererNode(0, nullptr);
    EXPECT_EQ(
        "", Run("eq(straight:GetAttachmentSide(), 1, 'origin') eq(turned:GetAttachmentSide(), 2, 'origin')"));
}

TEST_F(WallScriptTest, BreakNeedsAllThreeArgumentsAndHandsThemOn)
{
    VSmartPtr<RecordingWall> spWall = new RecordingWall();
    Global("wall", spWall);
    Global("hut", GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(), VisVector_cl()));
    EXPECT_EQ("", Run(R"lua(
        local p = Vector3(10, 20, 30)
        expect_error(3, "Expected VisVector_cl", wall.Break, wall)
        expect_error(3, "Expected VisVector_cl", wall.Break, wall, 5, 1, 2)
        expect_error(4, "Expected float", wall.Break, wall, p)
        expect_error(4, "Expected float", wall.Break, wall, p, "1", 2)
        expect_error(5, "Expected float", wall.Break, wall, p, 1)
        expect_error(5, "Expected float", wall.Break, wall, p, 1, nil)
        expect_error(1, "Expected native object of type Wall*", Wall.Break, hut, p, 1, 2)
        expect_error(1, "Expected native object of type Wall*", Wall.Break, nil, p, 1, 2)
    )lua"));
    EXPECT_TRUE(spWall->m_Breaks.empty()) << "a failed check breaks nothing";
    EXPECT_EQ("", Run("wall:Break(Vector3(10, 20, 30), 20000, 0.5)"));
    ASSERT_EQ(spWall->m_Breaks.size(), 1u);
    EXPECT_EQ(spWall->m_Breaks[0], (std::vector<float>{10, 20, 30, 20000, 0.5f}));
}

TEST_F(WallScriptTest, ShapeCentreAndWalkableComeFromThePiece)
{
    Wall* pRampart = Piece("Rampart", VisVector_cl(1000, 2000, 50));
    Wall* pPalisade = Piece("Palisade", VisVector_cl(0, 0, 0));
    Global("rampart", pRampart);
    Global("palisade", pPalisade);
    VSmartPtr<RecordingWall> spBare = new RecordingWall(); // no definition
    Global("bare", spBare);
    EXPECT_EQ("", Run(R"lua(
        eq(rampart:GetWallType(), 3, "never shaped")
        eq(rampart:IsWalkable(), true, "walkable")
        eq(palisade:IsWalkable(), false, "not walkable")
        eq(bare:IsWalkable(), false, "no definition")
        eq(bare:GetWallType(), 3, "bare type")
        local c = bare:GetMeshCentre()
        eq(c.x + c.y + c.z, 0, "no shape: the origin")
    )lua"));
    struct Case
    {
        int iType;
        const char* szName;
    } cases[] = {{0, "STRAIGHT"}, {1, "CURVED"}, {2, "CUTOFF"}};
    for (const Case& c : cases)
    {
        pRampart->SetWallType(c.iType);
        EXPECT_EQ("", Run(std::string("eq(rampart:GetWallType(), WallType.") + c.szName + ", 'type')"))
            << c.szName;
    }
    pRampart->SetWallType(Wall::WALL_STRAIGHT);
    // Half the definition's height above the piece.
    EXPECT_EQ("", Run(R"lua(
        local c = rampart:GetMeshCentre()
        eq(c.x, 1000, "x") eq(c.y, 2000, "y") eq(c.z, 350, "z")
    )lua"));
}

TEST_F(WallScriptTest, EveryMethodRefusesAnythingButAWall)
{
    Global("hut", GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(), VisVector_cl()));
    EXPECT_EQ("", Run(R"lua(
        for _, name in ipairs({"GetAttachmentSide", "GetMeshCentre", "GetWallType", "IsWalkable"}) do
            expect_error(1, "Expected native object of type Wall*", Wall[name], hut)
            expect_error(1, "Expected native object of type Wall*", Wall[name])
            expect_error(1, "Expected native object of type Wall*", Wall[name], 7)
        end
        eq(WallType.STRAIGHT, 0, "STRAIGHT") eq(WallType.CURVED, 1, "CURVED") eq(WallType.CUTOFF, 2, "CUTOFF")
    )lua"));
}
} // namespace
