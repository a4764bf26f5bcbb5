/*
 * Checks the pieces, decorations and prefabs that BorderManager places around a terrain. The tests
 * load the XML below with Init, set a terrain, call CreateBorders and compare the instances with
 * worked-out positions; the order of the pieces is part of what is checked. The border manager,
 * the terrain manager and the zones are shared by the whole process, so TearDown empties them
 * between tests.
 */
#include "TestSupport.h"

#include "nimbral/FileManager.h"
#include "nimbral/Framework.h"
#include "terrain/BorderManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
// Mixes valid entries with ones the manager has to cope with: a second "rock", whose mesh must not
// replace the first, a mesh without an ID, a prefab without a file, a "Rock" that differs in case
// and the unknown size "Large". Only tiny and small have a setup under a known name.
const char* BORDERS = R"(<borders>
  <border type="Military">
    <corner_mesh mesh="meshes/corner.vmesh"/>
    <edge_mesh mesh="meshes/edge.vmesh"/>
    <border_decorations>
      <decoration_mesh ID="rock" mesh="meshes/rock.vmesh">
        <decoration_prefab prefab="prefabs/birds.vprefab" x="10" y="20" z="30"/>
        <decoration_prefab x="1"/>
      </decoration_mesh>
      <decoration_mesh ID="rock" mesh="meshes/other.vmesh"/>
      <decoration_mesh mesh="meshes/noid.vmesh"/>
      <map_setup size="tiny">
        <decoration_placement meshID="rock" u="0.5" v="0" yaw="45"/>
        <decoration_placement meshID="Rock" u="0.1" v="0.1"/>
      </map_setup>
      <map_setup size="Large"><decoration_placement meshID="rock" u="1" v="1" yaw="90"/></map_setup>
      <map_setup size="small"><decoration_placement meshID="rock" u="0.25" v="0.25"/>
        <decoration_placement meshID="rock" u="1" v="1"/></map_setup>
    </border_decorations>
  </border>
</borders>)";

class BorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file must be in place and its folder set as data directory before a test passes the
        // relative path to Init.
        m_Data.Write("definitions/borders.xml", BORDERS);
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
    }
    void TearDown() override
    {
        borders.DeInit();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        Vision::Zones.Reset();
    }
    // The map is iSectors wide and always two deep, with sectors of 12800 units: 2 gives 25600 x
    // 25600, 4 gives 51200 x 25600.
    static void MakeTerrain(int iSectors)
    {
        VTerrainConfig config;
        config.m_iSectorCount[0] = iSectors;
        config.m_iSectorCount[1] = 2;
        config.m_vSectorSize[0] = config.m_vSectorSize[1] = 12800.0f;
        config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = 4;
        VTerrainManager::GlobalManager().SetTerrain(VEditableTerrain::Create(config));
    }
    static VisVector_cl PositionOf(const VisStaticMeshInstance_cl* pInstance)
    {
        return pInstance->GetTransform().GetTranslation();
    }
    TestSupport::TempDir m_Data;
    BorderManager& borders = BorderManager::sm_singleton;
};

TEST_F(BorderTest, ASmallMapGetsEdgesCornersAndDecorationsAtTheirPlaces)
{
    // Opened before Init, since the complaint about "Large" is logged there.
    VisLogCapture log;
    borders.Init("definitions/borders.xml");
    ASSERT_TRUE(borders.IsLoaded());
    // "Large" is no size: its placements join the tiny ones, with a warning.
    EXPECT_TRUE(log.Contains("ERROR: Could not determine the size of the map that border decoration setup is "
                             "intended for. Please check definitions/borders.xml"));
    MakeTerrain(2);
    EXPECT_TRUE(borders.CreateBorders(BorderManager::MILITARY));
    const auto& pieces = borders.GetEdgeAndCornerInstances();
    ASSERT_EQ(12u, pieces.size());
    // Two sectors a side give 4 x 2 edges, in the order left, right, top, bottom, and then the
    // four corners. A left or top piece sits at the far end of its sector (12800, 25600), a right
    // or bottom one at the near end (0, 12800).
    struct Expected
    {
        float x, y, yaw;
        const char* mesh;
    } expected[] = {
        {0, 12800, 180, "edge"},     {0, 25600, 180, "edge"},    {25600, 0, 0, "edge"},
        {25600, 12800, 0, "edge"},   {12800, 25600, 90, "edge"}, {25600, 25600, 90, "edge"},
        {0, 0, 270, "edge"},         {12800, 0, 270, "edge"},    {0, 0, 180, "corner"},
        {25600, 25600, 0, "corner"}, {0, 25600, 90, "corner"},   {25600, 0, 270, "corner"},
    };
    for (size_t i = 0; i < 12; ++i)
    {
        const VisStaticMeshInstance_cl* piece = pieces[i];
        EXPECT_EQ(VisVector_cl(expected[i].x, expected[i].y, 0), PositionOf(piece)) << i;
        EXPECT_EQ(VisObject3D_cl::MakeRotationMatrix(VisVector_cl(expected[i].yaw, 0, 0)).At(0, 1),
                  piece->GetTransform().At(0, 1))
            << i;
        EXPECT_NE(std::string::npos, piece->GetMesh()->GetFilename().find(expected[i].mesh)) << i;
        ASSERT_EQ(1u, piece->m_Zones.size());
        EXPECT_LE(piece->GetTransform().At(2, 2), 1.0f);
    }
    // Stretched in height; neighbouring pieces' zones are linked.
    EXPECT_EQ(-10000.0f, pieces[0]->m_Zones[0]->GetBoundingBox().m_vMin.z);
    EXPECT_FALSE(pieces[1]->m_Zones[0]->GetLinks().empty());
    // Decorations: u 0.5, v 0 lies at (12800, -12800); the "Large" one at (38400, 38400); the
    // unknown "Rock" warns and is skipped.
    const auto& decorations = borders.GetDecorationInstances();
    ASSERT_EQ(2u, decorations.size());
    // The placement area is the map plus one border of 12800 on each side, 51200 from -12800 on: u
    // 0.5 gives -12800 + 25600 = 12800, u 1 gives 38400.
    EXPECT_EQ(VisVector_cl(12800, -12800, 0), PositionOf(decorations[0]));
    EXPECT_EQ(VisVector_cl(38400, 38400, 0), PositionOf(decorations[1]));
    EXPECT_NE(std::string::npos, decorations[0]->GetMesh()->GetFilename().find("rock.vmesh"));
    EXPECT_TRUE(log.Contains("ERROR: Could not create a mesh for the border decoration: Rock"));
    // One prefab per rock (the one without a file is skipped), moved by its offset, unturned.
    ASSERT_EQ(2u, borders.GetPrefabObjects().size());
    // This is (12800, -12800, 0) plus (10, 20, 30); the placement's yaw of 45 does not turn the
    // offset.
    EXPECT_EQ(VisVector_cl(12810, -12780, 30),
              static_cast<VisObject3D_cl*>(borders.GetPrefabObjects()[0].GetPtr())->GetPosition());
    EXPECT_EQ(VisVector_cl(-12800, -12800, 0), borders.GetMinPoint());
    EXPECT_EQ(VisVector_cl(38400, 38400, 0), borders.GetMaxPoint());

    // Building again leaves only the second frame.
    EXPECT_TRUE(borders.CreateBorders(BorderManager::MILITARY));
    EXPECT_EQ(12u, borders.GetEdgeAndCornerInstances().size());
    EXPECT_EQ(2u, borders.GetDecorationInstances().size());
    borders.DestroyBorders();
    EXPECT_TRUE(borders.GetEdgeAndCornerInstances().empty());
    EXPECT_TRUE(borders.GetPrefabObjects().empty());
}

TEST_F(BorderTest, SectorCountsPickTheMapSizeAndOthersFallBackToTiny)
{
    borders.Init("definitions/borders.xml");
    // 2 sectors take the tiny setup and 4 the small one, each with two usable placements. 3 and 5
    // match no size, so they warn and use tiny. 6 and 8 are accepted sizes the XML has no setup
    // for: no warning and no decoration.
    struct Case
    {
        int m_iSectors;
        size_t m_iDecorations;
        bool m_bWarns;
    } cases[] = {{2, 2, false}, {3, 2, true}, {4, 2, false}, {5, 2, true}, {6, 0, false}, {8, 0, false}};
    for (const Case& c : cases)
    {
        MakeTerrain(c.m_iSectors);
        // A new capture per case keeps an earlier size warning from being counted.
        VisLogCapture log;
        EXPECT_TRUE(borders.CreateBorders(BorderManager::MILITARY));
        EXPECT_EQ(c.m_iDecorations, borders.GetDecorationInstances().size()) << c.m_iSectors;
        EXPECT_EQ(c.m_bWarns,
                  log.Contains("ERROR: The border manager could not determine the size of the map. "
                               "Defaulting to 'TINY' map settings."))
            << c.m_iSectors;
        // Width plus one border: 3 sectors give 38400 + 12800 = 51200.
        EXPECT_EQ(static_cast<float>(c.m_iSectors) * 12800.0f + 12800.0f, borders.GetMaxPoint().x);
    }
}

// A map wider than it is deep (4 x 2 sectors): the v side of a placement spans the map's depth
// plus the border on both sides, the u side its width; the top edge runs along the depth's end.
TEST_F(BorderTest, ANonSquareMapPlacesByItsOwnWidthAndDepth)
{
    borders.Init("definitions/borders.xml");
    MakeTerrain(4);
    ASSERT_TRUE(borders.CreateBorders(BorderManager::MILITARY));
    const auto& decorations = borders.GetDecorationInstances();
    ASSERT_EQ(2u, decorations.size());
    // With its borders the area is 76800 x 51200: u 0.25 gives -12800 + 19200 = 6400, v 0.25 gives
    // -12800 + 12800 = 0.
    EXPECT_EQ(VisVector_cl(6400, 0, 0), PositionOf(decorations[0]));
    EXPECT_EQ(VisVector_cl(64000, 38400, 0), PositionOf(decorations[1]));
    EXPECT_EQ(VisVector_cl(-12800, -12800, 0), borders.GetMinPoint());
    EXPECT_EQ(VisVector_cl(64000, 38400, 0), borders.GetMaxPoint());
    // Two pieces down each side, four along the top and the bottom, then four corners.
    const auto& pieces = borders.GetEdgeAndCornerInstances();
    // By index: left 0-1, right 2-3, top 4-7, bottom 8-11, corners 12-15.
    ASSERT_EQ(16u, pieces.size());
    EXPECT_EQ(VisVector_cl(0, 25600, 0), PositionOf(pieces[1]));      // the left side's last
    EXPECT_EQ(VisVector_cl(51200, 12800, 0), PositionOf(pieces[3]));  // the right side's last
    EXPECT_EQ(VisVector_cl(51200, 25600, 0), PositionOf(pieces[7]));  // the top's last
    EXPECT_EQ(VisVector_cl(38400, 0, 0), PositionOf(pieces[11]));     // the bottom's last
    EXPECT_EQ(VisVector_cl(51200, 25600, 0), PositionOf(pieces[13])); // the far corner
    EXPECT_EQ(VisVector_cl(0, 25600, 0), PositionOf(pieces[14]));
    EXPECT_EQ(VisVector_cl(51200, 0, 0), PositionOf(pieces[15]));
}

TEST_F(BorderTest, MissingPiecesPlaceNothingButUnloadedDefinitionsRefuse)
{
    MakeTerrain(2);
    // Relies on TearDown's DeInit having dropped what an earlier test loaded.
    EXPECT_FALSE(borders.CreateBorders(BorderManager::MILITARY)); // not loaded
    borders.Init("definitions/borders.xml");
    // The XML defines only the military kind; a kind without pieces still counts as success.
    EXPECT_TRUE(borders.CreateBorders(BorderManager::ECONOMIC)); // no such kind
    EXPECT_TRUE(borders.GetEdgeAndCornerInstances().empty());
    // Without the corner mesh the edges are left out too, though their own mesh is not marked
    // unavailable.
    VMeshManager::GetMeshManager()->SetUnavailable(
        Nimbral::Framework::ResolveAbsolutePath("meshes/corner.vmesh").c_str(), true);
    EXPECT_TRUE(borders.CreateBorders(BorderManager::MILITARY));
    EXPECT_TRUE(borders.GetEdgeAndCornerInstances().empty());
    // Makes the corner mesh usable again, so that the empty result below is due to the missing
    // terrain alone.
    VMeshManager::GetMeshManager()->Reset();
    VTerrainManager::GlobalManager().RemoveAllTerrains();
    EXPECT_TRUE(borders.CreateBorders(BorderManager::MILITARY));
    EXPECT_TRUE(borders.GetEdgeAndCornerInstances().empty());
}
} // namespace
