// The detail textures an entity lays on the ground under its footprints: the patch takes the
// entity's scaling, whether the entity places it or the terrain's placement by entity does.

#include "EntityTestSupport.h"

#include "../terrain/TerrainWorld.h"

#include "entities/GameEntity.h"
#include "terrain/DetailSprite.h"
#include "vision/VTextureObject.h"

using namespace TorvaneBase;

namespace
{
// A footprint 200 wide and 100 deep with a detail texture.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <hall name="Hall"><footprint><min x="-100" y="-50" z="0"/><max x="100" y="50" z="10"/>
    <detail_texture colour="paving.dds" second="dirt.dds" shape="square.dds"/></footprint></hall>
</definitions>)";

class EntityDetailTextureTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 0.0f; }));
    }
    void TearDown() override
    {
        EntityFixture::TearDown();
        terrain.OnBeforeWorldUnloaded();
        terrain.OnAfterGameUnloaded();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        Vision::TextureManager.Reset();
    }
    // The size of the one sprite of the placement with that id.
    VVertex2f SpriteSize(uint32_t iID) const
    {
        return terrain.GetDetailPlacements().at(iID)->m_Sprites.at(0).second->m_vSize;
    }
    TerrainManager& terrain = TerrainManager::sm_singleton;
    Nimbral::ScopedSimulationTick m_Tick;
};
} // namespace

TEST_F(EntityDetailTextureTest, ThePatchTakesTheEntitysScaling)
{
    GameEntity* pHall =
        GameEntityManager::sm_singleton.Create("Hall", VisVector_cl(3000, 3000, 0), VisVector_cl());
    ASSERT_NE(pHall, nullptr);
    pHall->SetScaling(VisVector_cl(2.0f, 3.0f, 1.0f));
    pHall->AddToWorld(nullptr);
    ASSERT_EQ(pHall->GetDetailTextures().size(), 1u);
    const VVertex2f own = SpriteSize(pHall->GetDetailTextures()[0]);
    EXPECT_EQ(own.x, 400.0f);
    EXPECT_EQ(own.y, 300.0f);

    // The terrain's placement by entity (the script library's) scales the same way.
    const size_t before = terrain.GetDetailPlacements().size();
    terrain.PlaceDetailTexture(Vision::TextureManager.Load2DTexture("paving.dds"),
                               Vision::TextureManager.Load2DTexture("dirt.dds"), pHall, 0.0f);
    ASSERT_EQ(terrain.GetDetailPlacements().size(), before + 1);
    const VVertex2f placed = SpriteSize(terrain.GetDetailPlacements().rbegin()->first);
    EXPECT_EQ(placed.x, 400.0f);
    EXPECT_EQ(placed.y, 300.0f);
}
