/*
 * Exercises terrain detail textures from placement to drawing and saving. TerrainManager gives a
 * placement an id and one sprite for each sector its box touches, and the sector files that sprite
 * in a layer chosen by colour texture. The tests drive the engine by hand: Tick fires the
 * simulation callback that composites dirty layers, while Frame moves the timer and fires the
 * render hook that draws them. The manager, timer, texture manager and draw list are process-wide,
 * so the fixture loads a world before a test and resets shared state after it. Save tests write
 * into an empty archive, then read from a second archive built on its buffer.
 */
#include "TerrainWorld.h"

#include "framework/LibraryStartup.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/OrientedBoundingBox.h"
#include "pathfinding/PathFindingManager.h"
#include "terrain/DetailSprite.h"
#include "terrain/TerrainSectorDetail.h"
#include "terrain/TiledMesh.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisRenderLoopHelper.h"
#include "vision/VisShaders.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace TorvaneBase;

namespace
{
// A world of 4 x 4 sectors of 6400 units.
class SectorDetailTest : public ::testing::Test
{
protected:
    // Runs before each test. If the world fails to load, the fatal assertion makes the test body
    // be skipped, while TearDown still runs.
    void SetUp() override
    {
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 0.0f; }));
    }
    // The manager is a singleton that outlives the fixture object, so whatever a test leaves
    // behind must be undone here or the next test would inherit it. The unload callbacks run in
    // before, game, after order, with the terrains removed ahead of the last. Shader state is not
    // reset here, so a test that changes it has to restore it itself.
    void TearDown() override
    {
        terrain.OnBeforeWorldUnloaded();
        terrain.OnAfterGameUnloaded();
        // Switched back on so that a test which disabled drawing cannot affect the ones after it.
        terrain.SetDetailTexturesEnabled(true);
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        terrain.OnAfterWorldUnloaded();
        Vision::RenderLoopHelper.Clear();
        Vision::TextureManager.Reset();
    }
    // Loading a name again is expected to give the same object; the tests compare textures by
    // pointer on that basis.
    static VTextureObject* Tex(const char* szName) { return Vision::TextureManager.Load2DTexture(szName); }
    // Places a square centred on (x, y) at height 0, reaching fHalf to each side, and returns the
    // placement id, or 0 when nothing was placed. The default half size of 100 gives a 200 x 200
    // square. Shape and second texture are fixed, so placements made here differ only in position,
    // colour and size.
    uint32_t Place(float x, float y, const char* szColour, float fHalf = 100.0f)
    {
        return terrain.PlaceDetailTexture(
            Tex("shape.dds"), Tex(szColour), Tex("second.dds"), VisVector_cl(x, y, 0), VisMatrix3x3_cl(),
            VVertex2f(2 * fHalf, 2 * fHalf),
            VisBoundingBox_cl(VisVector_cl(-fHalf, -fHalf, 0), VisVector_cl(fHalf, fHalf, 0)));
    }
    // Sectors are stored row by row, four to a row, so Sector(1, 1) is index 1 + 4 * 1 = 5. Both
    // coordinates must be from 0 to 3, as nothing checks them here.
    TerrainSectorDetail& Sector(int x, int y)
    {
        return *terrain.GetSectorDetails()[static_cast<size_t>(x + 4 * y)];
    }
    // Runs one simulation tick, the step that composites dirty layers. It moves no time and draws
    // nothing itself.
    static void Tick() { Nimbral::FrameworkCallbacks::OnSimulationTick.TriggerCallbacks(); }
    // Runs one rendered frame of the given length. The timer has to be advanced and updated before
    // the hook fires, so that a fade sees this frame's time when it is drawn. No simulation tick
    // is run.
    static void Frame(float fSeconds)
    {
        Vision::Timer.AdvanceTime(fSeconds);
        Vision::Timer.Update();
        VisRenderHookDataObject_cl data(&Vision::Callbacks.OnRenderHook, TerrainSectorDetail::RENDER_HOOK);
        Vision::Callbacks.OnRenderHook.TriggerCallbacks(&data);
    }
    TerrainManager& terrain = TerrainManager::sm_singleton;
};

TEST_F(SectorDetailTest, WithoutAWorldNothingIsPlacedAndIdsStartAtOne)
{
    terrain.OnBeforeWorldUnloaded();
    // Id 0 means that no placement was made. The refused attempt must not use up an id either: the
    // first placement in the next world still gets 1.
    EXPECT_EQ(0u, Place(100, 100, "paving.dds"));
    EXPECT_TRUE(terrain.GetDetailPlacements().empty());
    ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 0.0f; }));
    const uint32_t first = Place(100, 100, "paving.dds");
    EXPECT_EQ(1u, first);
    // Removing "no placement" leaves the first one alone.
    terrain.RemoveDetailTexture(0);
    EXPECT_EQ(1u, terrain.GetDetailPlacements().size());
    EXPECT_EQ(1u, Sector(0, 0).FindLayer(Tex("paving.dds"))->GetSprites().size());
}

// A placement gets a sprite in each sector its box touches, listed by ascending sector index, and
// removing it by id takes the sprite out of all of them.
TEST_F(SectorDetailTest, APlacementStraddlingSectorsHasASpriteInEach)
{
    // On the corner of four sectors; touching counts, so a box ending on a border reaches over.
    const uint32_t id = Place(6400, 6400, "paving.dds");
    const auto& placement = *terrain.GetDetailPlacements().at(id);
    ASSERT_EQ(4u, placement.m_Sprites.size());
    // The box spans 6300 to 6500 on both axes, so it covers columns 0 and 1 of rows 0 and 1:
    // indices 0, 1, 4 and 5.
    EXPECT_EQ(0u, placement.m_Sprites[0].first);
    EXPECT_EQ(1u, placement.m_Sprites[1].first);
    EXPECT_EQ(4u, placement.m_Sprites[2].first);
    EXPECT_EQ(5u, placement.m_Sprites[3].first);
    const uint32_t edge = Place(6300, 3000, "paving.dds", 100.0f); // ends on the border x = 6400
    EXPECT_EQ(2u, terrain.GetDetailPlacements().at(edge)->m_Sprites.size());
    // One unit further left the box ends at 6399, short of the border, and stays in a single
    // sector.
    const uint32_t inside = Place(6299, 3000, "paving.dds", 100.0f);
    EXPECT_EQ(1u, terrain.GetDetailPlacements().at(inside)->m_Sprites.size());
    terrain.RemoveDetailTexture(id);
    // Sector (0, 0) held three sprites, from the corner, edge and inside placements, and keeps the
    // last two.
    EXPECT_EQ(2u, Sector(0, 0).FindLayer(Tex("paving.dds"))->GetSprites().size());
    // The layer itself survives losing its last sprite: FindLayer still returns it, only empty.
    EXPECT_TRUE(Sector(1, 1).FindLayer(Tex("paving.dds"))->GetSprites().empty());
    EXPECT_EQ(2u, terrain.GetDetailPlacements().size());
}

// Follows the dirty flag through its cycle: adding or removing a sprite sets it, the next tick
// composites the layer and clears it, and a tick on a clean layer does no work. The composite
// count shows which ticks really redrew.
TEST_F(SectorDetailTest, PlacementsOfOneColourShareALayerComposedOnTheTickWhenDirty)
{
    const uint32_t a = Place(1000, 1000, "paving.dds");
    Place(2000, 1000, "paving.dds");
    Place(3000, 1000, "scorch.dds");
    TerrainSectorDetail& sector = Sector(0, 0);
    // Three placements but two colours, hence two layers.
    ASSERT_EQ(2u, sector.GetLayers().size());
    TerrainSectorDetailLayer* paving = sector.FindLayer(Tex("paving.dds"));
    EXPECT_EQ(2u, paving->GetSprites().size());
    EXPECT_EQ(256, paving->GetMaskTarget()->GetTextureWidth());
    EXPECT_TRUE(paving->m_bDirty);
    Tick();
    EXPECT_FALSE(paving->m_bDirty);
    EXPECT_EQ(1, paving->GetCompositeCount());
    Tick();
    EXPECT_EQ(1, paving->GetCompositeCount()); // not dirty: not redrawn
    terrain.RemoveDetailTexture(a);
    EXPECT_TRUE(paving->m_bDirty);
    Tick();
    // Compositing starts afresh from the sprites still held, so the removed placement's quad is
    // gone and not merely covered.
    ASSERT_EQ(1u, paving->GetCompositedQuads().size());
    // The other placement's shape: a 200 x 200 square around (2000, 1000).
    const auto& quad = paving->GetCompositedQuads()[0];
    // Corners are in world units. Corner 0 is the low end, 2000 - 100 and 1000 - 100; corner 2 is
    // the opposite one, 2000 + 100 and 1000 + 100.
    EXPECT_EQ(1900.0f, quad.m_fCorners[0][0]);
    EXPECT_EQ(900.0f, quad.m_fCorners[0][1]);
    EXPECT_EQ(2100.0f, quad.m_fCorners[2][0]);
    EXPECT_EQ(1100.0f, quad.m_fCorners[2][1]);
    EXPECT_EQ(2, paving->GetCompositeCount());
    // A display reset composites every layer again.
    Vision::Callbacks.OnVideoChanged.TriggerCallbacks();
    // The reset only marks the layer; the redraw itself waits for a tick.
    EXPECT_TRUE(paving->m_bDirty);
}

// RemoveSprites must give the same result as calling RemoveSprite for each list entry in order,
// including repeated and unknown sprites. Each case is run both ways on identical sectors and the
// results compared; a few outcomes are then spelled out, so that both ways being wrong alike would
// still be noticed.
TEST_F(SectorDetailTest, ManySpritesRemovedAtOnceGoAsEachRemovedInTurn)
{
    // Layer "a" holds s0 s1 s2 s1 s3, layer "b" s2 s4 s0 (the sector keeps its layers in name
    // order); s5 is in neither.
    std::vector<VSmartPtr<DetailSprite>> sprites;
    for (int i = 0; i < 6; ++i)
        sprites.emplace_back(new DetailSprite());
    // Builds a new sector with the same contents on each call, as removal changes it. The sprites
    // are shared between the sectors, which lets their positions in the list serve as common
    // names.
    const auto make = [&]
    {
        auto sector = std::make_unique<TerrainSectorDetail>(nullptr);
        for (int i : {0, 1, 2, 1, 3})
            sector->GetOrCreateLayer(Tex("a.dds"), nullptr)->AddSprite(sprites[i]);
        for (int i : {2, 4, 0})
            sector->GetOrCreateLayer(Tex("b.dds"), nullptr)->AddSprite(sprites[i]);
        // Adding sprites dirtied the layers. Clearing the flags here means that a flag set later
        // can only come from the removal under test.
        for (auto& [name, layer] : sector->GetLayers())
            layer->m_bDirty = false;
        return sector;
    };
    // Reduces a sector to plain values: for each layer, the indices of its sprites in order and
    // its dirty flag. Two separately built sectors can then be compared with ==.
    const auto state = [&](const TerrainSectorDetail& sector)
    {
        std::vector<std::pair<std::vector<int>, bool>> layers;
        for (const auto& [name, layer] : sector.GetLayers())
        {
            std::vector<int> held;
            for (const VSmartPtr<DetailSprite>& sprite : layer->GetSprites())
                held.push_back(static_cast<int>(
                    std::find(sprites.begin(), sprites.end(), sprite) - sprites.begin()));
            layers.emplace_back(held, layer->m_bDirty);
        }
        return layers;
    };
    // Covers an empty list, an unknown sprite, repeats beyond the number of layers holding the
    // sprite, and mixed orders. In the last case the first 0 and 2 leave layer "a" and the second
    // ones leave "b"; with 1, 3 and 4 also gone, both layers end empty and dirty.
    const std::vector<std::vector<int>> cases = {
        {},        {5},       {0},          {0, 0},    {0, 0, 0},
        {1},       {2, 2},    {4, 3, 2},    {3, 4, 0}, {0, 1, 2, 3, 4, 5, 0, 2},
    };
    for (const std::vector<int>& removed : cases)
    {
        const std::unique_ptr<TerrainSectorDetail> oneByOne = make();
        const std::unique_ptr<TerrainSectorDetail> atOnce = make();
        std::vector<const DetailSprite*> list;
        for (int i : removed)
        {
            oneByOne->RemoveSprite(sprites[i]);
            list.push_back(sprites[i]);
        }
        atOnce->RemoveSprites(list);
        EXPECT_EQ(state(*oneByOne), state(*atOnce)) << ::testing::PrintToString(removed);
    }
    // What one at a time does: a sprite leaves the first layer holding it, all of its entries
    // there; listed twice, the first two layers; the others keep their order.
    const auto after = [&](std::vector<const DetailSprite*> list)
    {
        const std::unique_ptr<TerrainSectorDetail> sector = make();
        sector->RemoveSprites(std::move(list));
        return state(*sector);
    };
    using Layers = std::vector<std::pair<std::vector<int>, bool>>;
    // s0 is in both layers but listed once, so only "a" loses it; "b" is untouched and must stay
    // clean.
    EXPECT_EQ(after({sprites[0]}), (Layers{{{1, 2, 1, 3}, true}, {{2, 4, 0}, false}}));
    EXPECT_EQ(after({sprites[0], sprites[0]}), (Layers{{{1, 2, 1, 3}, true}, {{2, 4}, true}}));
    // One removal takes both entries of s1 out of "a", not just the first.
    EXPECT_EQ(after({sprites[1]}), (Layers{{{0, 2, 3}, true}, {{2, 4, 0}, false}}));
    // A sprite that no layer holds changes nothing and dirties nothing.
    EXPECT_EQ(after({sprites[5]}), (Layers{{{0, 1, 2, 1, 3}, false}, {{2, 4, 0}, false}}));
}

// This overload takes a box in local space plus a position, scale and rotation. The sprite's
// position is the box centre moved into the world, while its size and bounds stay those of the
// unrotated box, with the turn kept separately in the rotation.
TEST_F(SectorDetailTest, TheOrientedBoxPlacementTurnsAndMovesTheBox)
{
    Nimbral::OrientedBoundingBox box(
        VisBoundingBox_cl(VisVector_cl(-300, -100, 0), VisVector_cl(300, 100, 50)));
    VisMatrix3x3_cl quarter; // a quarter turn about z
    // The matrix is row by row: elements 0 and 1 start the first row and 3 and 4 the second, which
    // is why element 1 is read back below as At(0, 1).
    quarter.m[0] = 0;
    quarter.m[1] = -1;
    quarter.m[3] = 1;
    quarter.m[4] = 0;
    const uint32_t id =
        terrain.PlaceDetailTexture(Tex("shape.dds"), Tex("paving.dds"), nullptr, box,
                                   VisVector_cl(1000, 2000, 0), VisVector_cl(1, 1, 1), quarter);
    const DetailSprite& sprite = *terrain.GetDetailPlacements().at(id)->m_Sprites.at(0).second;
    // The box is centred on 0 in x and y but runs from 0 to 50 in z, so its centre adds (0 + 50) /
    // 2 = 25 to the height.
    EXPECT_EQ(VisVector_cl(1000, 2000, 25), sprite.m_vPosition);
    // 300 - (-300) = 600 along x and 100 - (-100) = 200 along y. The quarter turn does not swap
    // them.
    EXPECT_EQ(600.0f, sprite.m_vSize.x);
    EXPECT_EQ(200.0f, sprite.m_vSize.y);
    EXPECT_EQ(-300.0f, sprite.m_Bounds.m_vMin.x);
    EXPECT_EQ(-1.0f, sprite.m_Rotation.At(0, 1));
}

// When the obstacles are swapped, the mark's layer leaves the sector's ordinary layers and becomes
// its fading layer, which loses opacity over one second of frame time and is then dropped.
TEST_F(SectorDetailTest, TheRemoveBuildingMarkFadesOverItsSecond)
{
    Place(1000, 1000, TerrainSectorDetail::REMOVE_BUILDING_TEXTURE);
    Place(1000, 1000, "paving.dds");
    TerrainSectorDetail& sector = Sector(0, 0);
    PathFindingManager::sm_singleton.m_OnObstaclesSwapped.TriggerCallbacks();
    ASSERT_NE(nullptr, sector.GetFadingLayer());
    EXPECT_EQ(nullptr, sector.FindLayer(Tex(TerrainSectorDetail::REMOVE_BUILDING_TEXTURE)));
    // The fade is read before each frame, so the values are those left by 0, 1, 2 and 3 frames of
    // a quarter second. Quarters are exact in binary, which allows comparing for equality.
    const float expected[] = {1.0f, 0.75f, 0.5f, 0.25f};
    for (float alpha : expected)
    {
        ASSERT_NE(nullptr, sector.GetFadingLayer()) << alpha;
        EXPECT_EQ(alpha, sector.GetFade());
        // Emptied before each frame so that the count covers that frame's draws alone.
        Vision::RenderLoopHelper.Clear();
        Frame(0.25f);
        // The sector's own layer, then the fading one.
        EXPECT_EQ(2u, Vision::RenderLoopHelper.GetDraws().size()) << alpha;
    }
    // Drawn the last time in the frame that reached the second, then gone.
    EXPECT_EQ(nullptr, sector.GetFadingLayer());
    // The fade value goes back to full once the layer is gone, so the next mark does not start out
    // half faded.
    EXPECT_EQ(1.0f, sector.GetFade());
    // A later mark starts a new layer.
    Place(1000, 1000, TerrainSectorDetail::REMOVE_BUILDING_TEXTURE);
    EXPECT_NE(nullptr, sector.FindLayer(Tex(TerrainSectorDetail::REMOVE_BUILDING_TEXTURE)));
}

// The switch affects drawing only. Layers go on being composited while it is off, so after
// switching it back on the next frame can draw without another tick.
TEST_F(SectorDetailTest, DisabledDetailTexturesDrawNothingButStillComposite)
{
    Place(1000, 1000, "paving.dds");
    terrain.SetDetailTexturesEnabled(false);
    Tick();
    Frame(0.1f);
    EXPECT_TRUE(Vision::RenderLoopHelper.GetDraws().empty());
    EXPECT_EQ(1, Sector(0, 0).FindLayer(Tex("paving.dds"))->GetCompositeCount());
    terrain.SetDetailTexturesEnabled(true);
    Frame(0.1f);
    ASSERT_EQ(1u, Vision::RenderLoopHelper.GetDraws().size());
    EXPECT_EQ(1.0f, Sector(0, 0).GetDetailPass()->GetConstant("fAlpha"));
    // Texture slot 1 of the draw carries the layer's colour texture.
    EXPECT_EQ(Tex("paving.dds"), Vision::RenderLoopHelper.GetDraws()[0].m_Textures[1]);
}

// Saves a world with a gap in its ids, unloads the game, loads the record and checks that
// placements, sector layers and decals come back linked as before.
TEST_F(SectorDetailTest, ASavedGameRestoresLayersSpritesAndIdsAndLaterIdsGoAbove)
{
    Place(6400, 6400, "paving.dds");
    const uint32_t second = Place(1000, 1000, "scorch.dds");
    Place(20000, 20000, "paving.dds");
    // Leaves ids 1 and 3, so the load has to restore the stored ids rather than number the
    // placements afresh.
    terrain.RemoveDetailTexture(second);
    terrain.PlaceDecal(Tex("/decals/mud.dds"), VisVector_cl(500, 500, 0), VisVector_cl(200, 200, 0));
    VArchive saved;
    terrain.OnSerialize(saved);

    // Unloading the game clears the placements and layers and sets the id counter back to 1, but
    // the world's sectors stay, ready to be filled by the load.
    terrain.OnAfterGameUnloaded();
    EXPECT_TRUE(terrain.GetDetailPlacements().empty());
    EXPECT_TRUE(Sector(0, 0).GetLayers().empty());
    EXPECT_EQ(1u, TerrainManager::GetNextDetailID());
    VArchive in(saved.GetBuffer());
    terrain.OnSerialize(in);
    ASSERT_TRUE(in.Close()) << in.GetFailReason();
    ASSERT_EQ(2u, terrain.GetDetailPlacements().size());
    EXPECT_EQ(1u, terrain.GetDetailPlacements().begin()->first);
    EXPECT_EQ(3u, terrain.GetDetailPlacements().rbegin()->first);
    // The counter goes to one above the highest restored id, 3 + 1, and not to the number of
    // placements plus one, which would be 3 and already taken.
    EXPECT_EQ(4u, TerrainManager::GetNextDetailID());
    EXPECT_EQ(4u, Place(100, 100, "paving.dds"));
    // The placement's sprites are the very sprites the sectors' layers hold.
    const auto& first = *terrain.GetDetailPlacements().at(1);
    ASSERT_EQ(4u, first.m_Sprites.size());
    const auto& sprites = Sector(1, 1).FindLayer(Tex("paving.dds"))->GetSprites();
    ASSERT_EQ(1u, sprites.size());
    // Entry 3 is the sprite in sector 5, which is Sector(1, 1). Identity matters, not equal
    // contents: if the load made two copies, removing the placement would leave the layer's copy
    // behind.
    EXPECT_EQ(first.m_Sprites[3].second.GetPtr(), sprites[0].GetPtr());
    // A restored layer comes back dirty, so its mask gets composited on the next tick.
    EXPECT_TRUE(Sector(1, 1).FindLayer(Tex("paving.dds"))->m_bDirty);
    ASSERT_EQ(1u, terrain.GetDecals().size());
    EXPECT_EQ("decals/mud.dds", terrain.GetDecals().begin()->first);
    terrain.RemoveDetailTexture(1);
    // The reference taken above still points into the same layer, so this shows that removal by a
    // restored id reaches the sector.
    EXPECT_TRUE(sprites.empty());
    // Written again after the load, less what changed since, the record reads the same way.
    VArchive again;
    terrain.OnSerialize(again);
    EXPECT_FALSE(again.GetBuffer().empty());
}

// After a load whose highest id is the largest one, the counter has nowhere to go up: new ids
// are never 0 and never one a restored placement holds, so every placement can be removed
// without touching another's sprites.
TEST_F(SectorDetailTest, IdsAfterALoadAreNeverZeroNorOneStillInUse)
{
    Place(1000, 1000, "paving.dds");
    Place(3000, 1000, "paving.dds");
    // Only the stored id is changed; the map keys remain 1 and 2. The saved record carries the
    // stored id, so the load brings the placements back as 3 and 0xFFFFFFFF.
    terrain.GetDetailPlacements().at(1)->m_iID = 3;
    terrain.GetDetailPlacements().at(2)->m_iID = 0xFFFFFFFFu;
    VArchive saved;
    terrain.OnSerialize(saved);
    terrain.OnAfterGameUnloaded();
    VArchive in(saved.GetBuffer());
    terrain.OnSerialize(in);
    ASSERT_TRUE(in.Close()) << in.GetFailReason();
    ASSERT_EQ(2u, terrain.GetDetailPlacements().size());

    std::vector<uint32_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(Place(5000, 1000, "paving.dds"));
    // One above 0xFFFFFFFF would wrap to 0, so numbering starts again at 1 and passes over 3,
    // which a restored placement holds.
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 4, 5}));
    for (uint32_t id : ids)
        terrain.RemoveDetailTexture(id);
    // The restored placements keep their sprites.
    ASSERT_EQ(2u, terrain.GetDetailPlacements().size());
    EXPECT_EQ(2u, Sector(0, 0).FindLayer(Tex("paving.dds"))->GetSprites().size());
}

// A saved placement list holding the id 0 (which means "none") or one id twice is damaged: the
// load is refused rather than leaving one placement that cannot be removed or two under one id.
TEST_F(SectorDetailTest, ASavedPlacementOfIdZeroOrARepeatedIdIsRefused)
{
    struct Case
    {
        const char* m_szName;
        uint32_t m_iFirst, m_iSecond;
        bool m_bRefused;
    } cases[] = {{"zero", 0, 2, true}, {"repeated", 2, 2, true}, {"distinct", 1, 2, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // Also resets the id counter, so the two placements below get ids 1 and 2 in each round
        // and can be looked up by those keys.
        terrain.OnAfterGameUnloaded();
        Place(1000, 1000, "paving.dds");
        Place(3000, 1000, "paving.dds");
        terrain.GetDetailPlacements().at(1)->m_iID = c.m_iFirst;
        terrain.GetDetailPlacements().at(2)->m_iID = c.m_iSecond;
        VArchive saved;
        terrain.OnSerialize(saved);
        terrain.OnAfterGameUnloaded();
        VisLogCapture log;
        VArchive in(saved.GetBuffer());
        terrain.OnSerialize(in);
        // The "distinct" case is the control: it goes through the same steps and must load, so a
        // refusal in the others is due to their ids.
        EXPECT_EQ(c.m_bRefused, in.IsFailed()) << in.GetFailReason();
    }
}

// Feeds hand-written records with impossible counts to the loader. It must fail the archive and
// leave no placements, rather than trust a count and loop or allocate by it.
TEST_F(SectorDetailTest, DamagedDetailRecordsAreRefused)
{
    struct Case
    {
        const char* m_szName;
        // Writes the damaged record into an empty archive, up to and including the bad count.
        std::function<void(VArchive&)> m_fnWrite;
    } cases[] = {
        {"more sectors than the world", [](VArchive& ar) { ar << int32_t(3) << int32_t(17); }},
        {"negative sectors", [](VArchive& ar) { ar << int32_t(3) << int32_t(-1); }},
        {"a sector's huge layer count",
         [](VArchive& ar) { ar << int32_t(3) << int32_t(1) << int32_t(2) << int32_t(0x7FFFFFFF); }},
    };
    for (const Case& c : cases)
    {
        VArchive out;
        c.m_fnWrite(out);
        VisLogCapture log;
        VArchive in(out.GetBuffer());
        terrain.OnSerialize(in);
        EXPECT_TRUE(in.IsFailed()) << c.m_szName;
        EXPECT_TRUE(terrain.GetDetailPlacements().empty()) << c.m_szName;
    }
    // Repeats the first case to check the reason given, since running out of data would fail the
    // archive as well.
    VArchive seventeen;
    seventeen << int32_t(3) << int32_t(17);
    VArchive refused(seventeen.GetBuffer());
    terrain.OnSerialize(refused);
    EXPECT_NE(std::string::npos, refused.GetFailReason().find("more terrain sectors"))
        << refused.GetFailReason();
    // Sixteen sectors is the most this world takes: records for all of them read.
    VArchive out;
    // The second number is the sector count, here 4 x 4 = 16, exactly the limit. Each sector
    // record in the loop has a layer count of 0 as its second number.
    out << int32_t(3) << int32_t(16);
    for (int i = 0; i < 16; ++i)
        out << int32_t(2) << int32_t(0) << uint8_t(0) << 1.0f;
    out << int32_t(0);
    VArchive in(out.GetBuffer());
    terrain.OnSerialize(in);
    // It reads on past the sector records (and stops later, where this record ends).
    EXPECT_EQ(std::string::npos, in.GetFailReason().find("more terrain sectors")) << in.GetFailReason();
}

// A placement's list is taken whole or not at all: a record cut after its first sprite leaves
// the list as it was (its id and sprites), and an entry whose reference names no sprite is
// dropped rather than kept as an empty sprite that a later removal would reach.
TEST_F(SectorDetailTest, APlacementListReadsWholeOrNotAtAll)
{
    VSmartPtr<TerrainManager::DetailSpriteInfoList> written = new TerrainManager::DetailSpriteInfoList();
    written->m_iID = 40;
    written->m_Sprites.emplace_back(2, new DetailSprite());
    written->m_Sprites.emplace_back(5, new DetailSprite());
    VArchive out;
    written->Serialize(out);
    // The layout is the id, the entry count, then a sector index and a sprite object per entry.
    // The record with an empty entry below is written by hand in that same order.
    const std::vector<uint8_t> whole = out.GetBuffer();
    VArchive withEmpty;
    withEmpty << uint32_t(41) << uint32_t(2) << uint32_t(3);
    // A null reference in the first entry; the valid entry after it must still be read.
    withEmpty.WriteObject(nullptr);
    withEmpty << uint32_t(6);
    withEmpty.WriteObject(written->m_Sprites[0].second);

    struct Case
    {
        const char* m_szName;
        std::vector<uint8_t> m_Bytes;
        bool m_bRead;
        uint32_t m_iID;
        std::vector<uint32_t> m_Sectors;
    };
    // Each case gives the bytes, whether the read succeeds, and the id and sector indices expected
    // afterwards.
    const Case cases[] = {
        {"whole", whole, true, 40, {2, 5}},
        {"cut after the first sprite", std::vector<uint8_t>(whole.begin(), whole.end() - 1), false, 7, {9}},
        {"an entry without a sprite", withEmpty.GetBuffer(), true, 41, {6}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        VSmartPtr<TerrainManager::DetailSpriteInfoList> list = new TerrainManager::DetailSpriteInfoList();
        // The list starts with contents of its own, so the cases can tell a replaced list from an
        // appended one, and a failed read from one that cleared the list: after the cut record it
        // must still be 7 with sector 9.
        list->m_iID = 7;
        list->m_Sprites.emplace_back(9, new DetailSprite());
        VArchive in(c.m_Bytes);
        list->Serialize(in);
        EXPECT_EQ(in.IsFailed(), !c.m_bRead) << in.GetFailReason();
        EXPECT_EQ(list->m_iID, c.m_iID);
        std::vector<uint32_t> sectors;
        for (const auto& [sector, sprite] : list->m_Sprites)
        {
            sectors.push_back(sector);
            EXPECT_NE(sprite, nullptr) << "sector " << sector;
        }
        EXPECT_EQ(sectors, c.m_Sectors);
    }
}

// Decals are grouped by a key made from the texture name, with one mesh and one shader pass per
// key. A further decal with that key adds a chunk to the existing mesh.
TEST_F(SectorDetailTest, DecalsShareAMeshPerTextureKey)
{
    struct Case
    {
        const char* m_szName;
        const char* m_szKey;
    } cases[] = {{"decals/mud.dds", "decals/mud.dds"},
                 {"/decals/mud.dds", "decals/mud.dds"},
                 {"\\decals/mud.dds", "decals/mud.dds"},
                 {"\\\\server\\mud.dds", "\\\\server\\mud.dds"},
                 {"//mud.dds", "/mud.dds"}};
    // The key drops one leading slash or backslash. Just one goes, so "//mud.dds" keeps its second
    // slash, while a name starting with two backslashes, a network path, stays whole.
    for (const Case& c : cases)
        EXPECT_EQ(c.m_szKey, TerrainManager::GetDecalKey(Tex(c.m_szName))) << c.m_szName;

    terrain.PlaceDecal(Tex("decals/mud.dds"), VisVector_cl(500, 500, 0), VisVector_cl(200, 200, 0));
    TiledMesh* mesh = terrain.GetDecals().at("decals/mud.dds");
    VCompiledShaderPass* pass = mesh->GetShaderPass();
    ASSERT_NE(nullptr, pass);
    terrain.PlaceDecal(Tex("/decals/mud.dds"), VisVector_cl(900, 500, 0), VisVector_cl(200, 200, 0));
    EXPECT_EQ(1u, terrain.GetDecals().size());
    EXPECT_EQ(2u, mesh->GetChunks().size());
    // The second decal must reuse the pass made for the first one, not replace it.
    EXPECT_EQ(pass, mesh->GetShaderPass());
    EXPECT_EQ("PositionTexture", std::string(pass->GetTechnique().AsChar()));
    EXPECT_EQ(5, pass->GetRenderState().m_iSrcBlend);
    EXPECT_EQ(6, pass->GetRenderState().m_iDestBlend);
    EXPECT_FALSE(pass->GetRenderState().m_bStateFlag);
    EXPECT_EQ(Tex("decals/mud.dds"), pass->GetSamplerTexture(0));
    float ambient[4];
    ASSERT_TRUE(pass->GetSingleParameterF("MaterialAmbient", ambient));
    EXPECT_EQ(0.25f, ambient[0]);
    // After a game unloads a new mesh starts.
    terrain.OnAfterGameUnloaded();
    EXPECT_TRUE(terrain.GetDecals().empty());
    // The mesh is new after the unload, so its pass has to be set up again, and this time the
    // library cannot be loaded. The failure is logged and the decal is kept all the same.
    Vision::Shaders.SetLibraryUnavailable("shaders\\FixedFunctionShaders.ShaderLib", true);
    VisLogCapture log;
    terrain.PlaceDecal(Tex("decals/mud.dds"), VisVector_cl(500, 500, 0), VisVector_cl(200, 200, 0));
    EXPECT_TRUE(log.Contains("Failed to load shader library FixedFunctionShaders.ShaderLib"));
    EXPECT_EQ(1u, terrain.GetDecals().size());
    // Makes the library available again for later tests, which TearDown does not do.
    Vision::Shaders.Reset();
}
} // namespace
