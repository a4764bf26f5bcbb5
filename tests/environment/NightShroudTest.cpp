/*
 * Checks the night shroud from light emitters and building footprints to the quads each render
 * pass leaves in its image, then the fade over the day, the occupation counts and the
 * post-process's archive record. The fixture builds a small world with two scripted building types
 * and two players owning one estate each; tests place entities in it and render into targets of
 * their own. Nearly all of that state lives in singletons and one static, so whatever SetUp
 * changes has to be undone by TearDown. The passes draw only while the occupation grid holds data,
 * which is why it is regenerated before any test body runs.
 */
#include "../entities/EntityTestSupport.h"

#include "entities/GameEntity.h"
#include "environment/DayManager.h"
#include "environment/NightShroud.h"
#include "grid/Location.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/OccupationGrid.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"

using namespace TorvaneBase;

namespace
{
// Towers answer "AffectsShroud" with 1 and stand on two footprint boxes; sheds answer 0. Both
// are attackable, so they count in the occupation grid.
const char* const TOWER_SCRIPT = R"(
function DoFunction(self, name)
  if name == "AffectsShroud" or name == "IsAttackable" then return 1 end
  return 0
end
)";
const char* const SHED_SCRIPT = R"(
function DoFunction(self, name)
  if name == "IsAttackable" then return 1 end
  return 0
end
)";
// The tower's second box lies off the entity's origin, centred on x = (200 + 240) / 2 = 220, so a
// pass that ignored box offsets or merged the boxes would be noticed.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition" groups="Building">
  <tower name="Tower"><scripting path="scripts/tower.lua"/>
    <footprint><min x="-100" y="-50" z="0"/><max x="100" y="50" z="10"/></footprint>
    <footprint><min x="200" y="-20" z="0"/><max x="240" y="20" z="10"/></footprint>
  </tower>
  <shed name="Shed"><scripting path="scripts/shed.lua"/>
    <footprint><min x="-100" y="-100" z="0"/><max x="100" y="100" z="10"/></footprint>
  </shed>
</definitions>)";

class NightShroudTest : public EntityTest::EntityFixture
{
protected:
    // The scripts and definitions must be on disk before LoadDefinitions reads them, and the grid
    // comes last because it is kept per player and needs the players and their estates in place.
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/tower.lua", TOWER_SCRIPT);
        Write("scripts/shed.lua", SHED_SCRIPT);
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        m_iDimension = Location::DIMENSION;
        // With bounds of 51200 units this gives cells of 51200 / 256 = 200 units, the size the
        // expected positions and projections below rest on.
        Location::DIMENSION = 256;
        TerrainManager::sm_singleton.SetBounds(VVertex2f(0, 0), VVertex2f(51200, 51200));
        m_pLocal = PlayerManager::sm_singleton.CreatePlayer("Local", VColorRef(255, 0, 0));
        m_pOther = PlayerManager::sm_singleton.CreatePlayer("Other", VColorRef(0, 0, 255));
        m_pMine = EstateManager::sm_instance.CreateEstate();
        m_pTheirs = EstateManager::sm_instance.CreateEstate();
        m_pLocal->AddEstate(m_pMine);
        m_pOther->AddEstate(m_pTheirs);
        PlayerManager::sm_singleton.SetLocalPlayer(m_pLocal);
        OccupationGrid::ms_instance.Regenerate();
    }
    void TearDown() override
    {
        // An entity may have several records and each call removes just one, so the list is asked
        // for again on every turn instead of being walked with an iterator that a removal could
        // invalidate.
        while (!DayManager::ms_instance.GetLightEmitters().empty())
            DayManager::ms_instance.RemoveLightEmitter(
                DayManager::ms_instance.GetLightEmitters().front().m_pEntity.Get());
        OccupationGrid::ms_instance.Clear();
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        TerrainManager::sm_singleton.SetBounds(VVertex2f(), VVertex2f());
        // The dimension is a static shared by the whole process; left at 256 it would leak into
        // whichever test runs next.
        Location::DIMENSION = m_iDimension;
        EntityFixture::TearDown();
    }
    // The name must be one from DEFINITIONS, as the result is used without a check. A null estate
    // is allowed and gives an entity that belongs to neither player.
    GameEntity* Place(const char* szName, float x, float y, Estate* pEstate)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szName, VisVector_cl(x, y, 0), VisVector_cl());
        pEntity->AddToWorld(pEstate);
        return pEntity;
    }

    Nimbral::ScopedSimulationTick m_Tick;
    // Holds the dimension found by SetUp until TearDown puts it back.
    int16_t m_iDimension = 0;
    Player* m_pLocal = nullptr;
    Player* m_pOther = nullptr;
    // Owned by the local player, whose view the passes render; m_pTheirs belongs to the other one.
    Estate* m_pMine = nullptr;
    Estate* m_pTheirs = nullptr;
};

TEST_F(NightShroudTest, TargetsAreEightPixelsPerCellAndSeeTheWholeTerrain)
{
    EXPECT_EQ(NightShroudTargets(256).m_iSide, 2048);
    EXPECT_EQ(NightShroudTargets(64).m_iSide, 512);
    NightShroudTargets targets(256);
    RenderNightShroud(targets, NightShroudTargets::PASS_LIGHTS);
    // The camera stands over the middle of the terrain, 51200 / 2 = 25600 on both axes.
    EXPECT_EQ(targets.m_vCamera, VisVector_cl(25600, 25600, 1000));
    // A scale of 2 / 51200 fits the terrain's full width into the clip range from -1 to 1; the y
    // scale is negated, which flips that axis in the image.
    EXPECT_FLOAT_EQ(targets.m_Projection[0], 2.0f / 51200.0f);
    EXPECT_FLOAT_EQ(targets.m_Projection[1], -2.0f / 51200.0f);
    // Taken as scale and offset, this pair maps depth 100 to 0 and depth 50000 to 1, since (50000
    // - 100) / 49900 = 1.
    EXPECT_FLOAT_EQ(targets.m_Projection[2], 1.0f / 49900.0f);
    EXPECT_FLOAT_EQ(targets.m_Projection[3], -100.0f / 49900.0f);
}

TEST_F(NightShroudTest, LightPassDrawsACirclePerEmitterExceptOtherPlayersOwnerOnlyOnes)
{
    GameEntity* pMine = Place("Shed", 1000, 2000, m_pMine);
    GameEntity* pTheirs = Place("Shed", 3000, 4000, m_pTheirs);
    GameEntity* pNone = Place("Shed", 5000, 6000, nullptr);
    DayManager& day = DayManager::ms_instance;
    // The flag marks a record as owner-only. Radius 300 is drawn because its owner is the local
    // player and 500 because it is open to everyone; 400 belongs to the other player and 600 to
    // nobody, so both are left out.
    day.AddLightEmitter(pMine, 300, true);
    day.AddLightEmitter(pTheirs, 400, true);
    day.AddLightEmitter(pTheirs, 500, false);
    day.AddLightEmitter(pNone, 600, true);

    NightShroudTargets targets(256);
    RenderNightShroud(targets, NightShroudTargets::PASS_LIGHTS);
    const ShroudImage_s& image = targets.m_Images[0];
    EXPECT_STREQ(image.m_szTexture, NightShroudTargets::CIRCLE_TEXTURE);
    ASSERT_EQ(image.m_Quads.size(), 2u);
    EXPECT_EQ(image.m_Quads[0].m_fX, 1000.0f);
    // The radius is used as the half axis, so a quad spans twice the radius around its emitter.
    EXPECT_EQ(image.m_Quads[0].m_vAxisX.x, 300.0f);
    EXPECT_EQ(image.m_Quads[1].m_fY, 4000.0f);
    EXPECT_EQ(image.m_Quads[1].m_vAxisY.y, 500.0f);

    // Records go in order; the first of an entity's records is the one removed.
    EXPECT_TRUE(day.RemoveLightEmitter(pTheirs));
    // Removing radius 400 leaves 300, 500, 600, so index 1 now holds the entity's second record.
    EXPECT_EQ(day.GetLightEmitters()[1].m_iRadius, 500);
    EXPECT_FALSE(day.RemoveLightEmitter(nullptr));

    // The world's end forgets them: the next world's emitters are its own.
    day.DeInit();
    EXPECT_TRUE(day.GetLightEmitters().empty());
}

TEST_F(NightShroudTest, EmittersOfEntitiesThatAreGoneAreDroppedNotRead)
{
    GameEntity* pShed = Place("Shed", 1000, 2000, m_pMine);
    // Not owner-only and owned by the local player, so an empty image can only come from the
    // entity being gone.
    DayManager::ms_instance.AddLightEmitter(pShed, 300, false);
    pShed->RemoveFromWorld();
    Nimbral::EntityManager::Instance().Reset();
    NightShroudTargets targets(256);
    RenderNightShroud(targets, NightShroudTargets::PASS_LIGHTS);
    EXPECT_TRUE(targets.m_Images[0].m_Quads.empty());
    // Rendering merely skips dead records; this call is what takes them out of the list.
    DayManager::ms_instance.DropDeadLightEmitters();
    EXPECT_TRUE(DayManager::ms_instance.GetLightEmitters().empty());
}

TEST_F(NightShroudTest, BuildingPassDrawsEachFootprintBoxOfShroudBuildingsAtOneAndAHalfTimes)
{
    Place("Tower", 10000, 10000, m_pMine);
    Place("Shed", 20000, 20000, m_pMine);
    std::vector<GameEntity*> buildings;
    GetShroudBuildings(buildings);
    // The shed answers 0 to "AffectsShroud", so only the tower is gathered; its two boxes give the
    // two quads expected below.
    ASSERT_EQ(buildings.size(), 1u);

    NightShroudTargets targets(256);
    RenderNightShroud(targets, NightShroudTargets::PASS_BUILDINGS);
    const ShroudImage_s& image = targets.m_Images[1];
    EXPECT_STREQ(image.m_szTexture, NightShroudTargets::SQUARE_TEXTURE);
    ASSERT_EQ(image.m_Quads.size(), 2u);
    // 200 x 100 around (0, 0): half extents 100 and 50, times 1.5.
    EXPECT_FLOAT_EQ(image.m_Quads[0].m_fX, 10000.0f);
    EXPECT_FLOAT_EQ(image.m_Quads[0].m_vAxisX.x, 150.0f);
    EXPECT_FLOAT_EQ(image.m_Quads[0].m_vAxisY.y, 75.0f);
    // 40 x 40 around (220, 0).
    EXPECT_FLOAT_EQ(image.m_Quads[1].m_fX, 10220.0f);
    // Half of 40 is 20, times 1.5 is 30. Only the extents grow: scaling the offset too would move
    // the centre to 10000 + 330 instead of 10220.
    EXPECT_FLOAT_EQ(image.m_Quads[1].m_vAxisX.x, 30.0f);
}

TEST_F(NightShroudTest, WithoutTheLocalPlayersGridThePassIsClearedAndEmpty)
{
    GameEntity* pTower = Place("Tower", 10000, 10000, m_pMine);
    DayManager::ms_instance.AddLightEmitter(pTower, 300, false);
    NightShroudTargets targets(256);
    RenderNightShroud(targets, NightShroudTargets::PASS_LIGHTS);
    RenderNightShroud(targets, NightShroudTargets::PASS_BUILDINGS);
    // Shows that both the light and the tower can be drawn, so the empty images after Clear are
    // due to the missing grid.
    EXPECT_EQ(targets.m_Images[0].m_Quads.size(), 1u);
    OccupationGrid::ms_instance.Clear();
    RenderNightShroud(targets, NightShroudTargets::PASS_LIGHTS);
    RenderNightShroud(targets, NightShroudTargets::PASS_BUILDINGS);
    // The earlier quads must be gone as well: a pass that returned early without clearing would
    // leave the old shroud in place.
    EXPECT_TRUE(targets.m_Images[0].m_Quads.empty());
    EXPECT_TRUE(targets.m_Images[1].m_Quads.empty());
    // A pass that draws nothing still counts as a render, so the two light passes give 2.
    EXPECT_EQ(targets.m_Images[0].m_iRenderCount, 2u);
}

TEST_F(NightShroudTest, ShroudFadeOverTheDay)
{
    // Pairs of day time and fade. The fade falls linearly from 1 to 0 over the first 0.15 of the
    // day, stays 0 until 0.85 and climbs again: (0.99 - 0.85) / 0.15 = 0.93333.
    const float CASES[][2] = {{0.0f, 1.0f},  {0.075f, 0.5f}, {0.15f, 0.0f},      {0.5f, 0.0f},
                              {0.85f, 0.0f}, {0.925f, 0.5f}, {0.99f, 0.9333333f}};
    for (const auto& c : CASES)
        EXPECT_NEAR(ShroudPostProcess::GetShroudFade(c[0]), c[1], 1e-5f) << c[0];
}

TEST_F(NightShroudTest, RebuildCountsEveryEstateEntityOnceForItsOwner)
{
    Place("Shed", 1000, 2000, m_pMine);   // attackable: counted at its position
    Place("Shed", 1010, 2010, m_pMine);   // the same cell
    Place("Shed", 3000, 3000, m_pTheirs); // the other player's
    Place("Shed", 5000, 5000, nullptr);   // no estate: not counted
    OccupationGrid& grid = OccupationGrid::ms_instance;
    // The rebuild has to start from zero; adding to counts already there would push the total
    // below past 3.
    grid.Regenerate();
    const uint8_t* pMine = grid.GetGrid(m_pLocal);
    const uint8_t* pTheirs = grid.GetGrid(m_pOther);
    ASSERT_TRUE(pMine && pTheirs);
    EXPECT_EQ(pMine[grid.GetCellIndex(VisVector_cl(1000, 2000, 0))], 2);
    EXPECT_EQ(pTheirs[grid.GetCellIndex(VisVector_cl(3000, 3000, 0))], 1);
    int iTotal = 0;
    // Summing both grids catches strays the single-cell checks would miss: 2 + 1 = 3 means the
    // shed without an estate is absent and no shed is counted in more than one cell.
    for (int i = 0; i < 256 * 256; ++i)
        iTotal += pMine[i] + pTheirs[i];
    EXPECT_EQ(iTotal, 3);
}
} // namespace

TEST_F(NightShroudTest, PostProcessRecordJoinsItsNodeAndSetsUp)
{
    VSmartPtr<VDeferredRenderingSystem> spNode = new VDeferredRenderingSystem(nullptr, true, false, 0);
    auto* pShroud = new ShroudPostProcess(spNode);
    ASSERT_TRUE(spNode->AddComponent(pShroud));
    pShroud->SetActive(false);

    VArchive out;
    // The node goes first, so that it has already been read when the post-process's record asks
    // for its owner.
    out.WriteObject(spNode);
    out.WriteObject(pShroud);
    VArchive in(out.GetBuffer());
    VSmartPtr<VDeferredRenderingSystem> spReadNode = in.ReadObject<VDeferredRenderingSystem>();
    ASSERT_TRUE(spReadNode);
    // Reading the node alone does not bring the component back; the post-process attaches itself
    // while its own record is read.
    ASSERT_EQ(spReadNode->GetPostProcess<ShroudPostProcess>(), nullptr);
    VSmartPtr<ShroudPostProcess> spRead = in.ReadObject<ShroudPostProcess>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(spRead);
    EXPECT_EQ(spReadNode->GetPostProcess<ShroudPostProcess>(), spRead.GetPtr());
    EXPECT_EQ(spRead->GetOwner(), spReadNode.GetPtr());
    EXPECT_EQ(spRead->GetNode(), spReadNode.GetPtr());
    EXPECT_TRUE(spRead->IsSetUp());
    EXPECT_FALSE(spRead->IsActive());

    // Read again onto a node that already has one: the node keeps its own.
    VArchive again(out.GetBuffer());
    VSmartPtr<VDeferredRenderingSystem> spOther = again.ReadObject<VDeferredRenderingSystem>();
    ASSERT_TRUE(spOther);
    auto* pOwn = new ShroudPostProcess(spOther);
    ASSERT_TRUE(spOther->AddComponent(pOwn));
    VSmartPtr<ShroudPostProcess> spSecond = again.ReadObject<ShroudPostProcess>();
    ASSERT_TRUE(again.Close());
    EXPECT_EQ(spOther->GetPostProcess<ShroudPostProcess>(), pOwn);
    EXPECT_EQ(spOther->Components().size(), 1u);
    // The refused newcomer is still read without failing the archive, but it stays without an
    // owner.
    EXPECT_EQ(spSecond->GetOwner(), nullptr);
}

TEST_F(NightShroudTest, PostProcessRecordOfAnotherVersionOrOwnerIsRefused)
{
    VSmartPtr<VDeferredRenderingSystem> spNode = new VDeferredRenderingSystem(nullptr, true, false, 0);
    // Only version 0 with a renderer node as owner is accepted; a newer version, a negative one
    // and an owner of the wrong type each fail the archive.
    struct Case_s
    {
        int32_t m_iVersion;
        bool m_bNodeOwner;
        bool m_bFails;
    } cases[] = {{0, true, false}, {1, true, true}, {-1, true, true}, {0, false, true}};
    for (const Case_s& c : cases)
    {
        // A stand-alone record: the component base (version, no components), then the record.
        VSmartPtr<ShroudPostProcess> spShroud = new ShroudPostProcess();
        VArchive bad;
        if (c.m_bNodeOwner)
            bad.WriteObject(spNode);
        // These writes must follow the order in which Serialize reads, or a case would fail for
        // the wrong reason.
        bad << VisTypedEngineObject_cl::COMPONENT_ARCHIVE_VERSION;
        bad.WriteCount(0);
        bad << c.m_iVersion << true;
        if (c.m_bNodeOwner)
            bad.WriteObject(spNode);
        else
            bad.WriteObject(spShroud); // a post-process is no renderer node
        VArchive in(bad.GetBuffer());
        // Mirrors the writing side: without a node ahead of the record, reading an object here
        // would eat into the record itself.
        VSmartPtr<VDeferredRenderingSystem> spRead =
            c.m_bNodeOwner ? in.ReadObject<VDeferredRenderingSystem>() : nullptr;
        spShroud->Serialize(in);
        EXPECT_EQ(in.IsFailed(), c.m_bFails) << c.m_iVersion << c.m_bNodeOwner;
        EXPECT_EQ(spShroud->IsSetUp(), !c.m_bFails) << c.m_iVersion;
        EXPECT_EQ(spShroud->GetOwner() != nullptr, !c.m_bFails) << c.m_iVersion;
        if (spShroud->GetOwner())
            spShroud->GetOwner()->RemoveComponent(spShroud);
        // The result is not checked, as three of the four cases fail the archive on purpose.
        in.Close();
    }
}
