/*
 * Checks how estates are turned into overlay textures and how the blur passes for them are set up,
 * saved and loaded. The fixture builds a small world, gives three players an estate each and marks
 * cells on the estate layer; the renderer then packs four estates into one texture, one per colour
 * channel, with the owners' colours kept beside it. Tests read single texels to see which estate a
 * cell went to. The blur tests need no world: they use the recorded calls of a pass and
 * hand-written archive records.
 */
#include "../terrain/TerrainWorld.h"

#include "environment/BlurPostProcess.h"
#include "environment/EstateRenderer.h"
#include "framework/LibraryStartup.h"
#include "grid/EstateLayer.h"
#include "grid/Location.h"
#include "nimbral/FrameworkCallbacks.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VArchive.h"
#include "vision/VTerrainManager.h"
#include "vision/VType.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
// A world of 128 x 128 cells; five estates, the first two owned by red and green, estate 5
// owned by blue, the rest without owner. Estate IDs 0..4 stand on cells (i, 0).
class EstateRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 0.0f; }));
        Player* pRed = PlayerManager::sm_singleton.CreatePlayer("Red", VColorRef(255, 0, 0));
        Player* pGreen = PlayerManager::sm_singleton.CreatePlayer("Green", VColorRef(0, 255, 0));
        Player* pBlue = PlayerManager::sm_singleton.CreatePlayer("Blue", VColorRef(0, 0, 255));
        for (int i = 0; i < 5; ++i)
            m_pEstates[i] = EstateManager::sm_instance.CreateEstate();
        pRed->AddEstate(m_pEstates[0]);
        pGreen->AddEstate(m_pEstates[1]);
        pBlue->AddEstate(m_pEstates[4]);
        EstateLayer* pLayer = TerrainManager::sm_singleton.GetEstateLayer();
        // Estate i goes on cell (i + 1, 0), so cell (0, 0) is left unset. The layer reads as
        // estate 0 there, which the texel test has to allow for.
        for (int i = 0; i < 5; ++i)
            pLayer->Set(Location(static_cast<int16_t>(i + 1), 0), i, false, false);
        pLayer->Set(Location(10, 10), 77, false, false); // no estate has that ID
    }
    // The renderer goes first, while the estates, players and terrain it draws from still exist.
    // The managers are singletons, so anything left in them would reach the next test.
    void TearDown() override
    {
        EstateRenderer::DestroyCurrent();
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        TerrainManager::sm_singleton.OnAfterGameUnloaded();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        TerrainManager::sm_singleton.OnAfterWorldUnloaded();
    }
    // Rows are 128 texels of four bytes, so cell (10, 10) starts at byte (10 x 128 + 10) x 4 =
    // 5160. The first byte becomes the lowest one of the result. The last is widened to unsigned
    // before the shift, because 255 << 24 does not fit a signed int.
    static uint32_t Texel(const EstateRenderer::OverlayGroup_s& group, int x, int y)
    {
        const auto& bytes = group.m_spTexture->GetTexels();
        const size_t i = (static_cast<size_t>(y) * 128 + static_cast<size_t>(x)) * 4;
        return bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
    }
    Estate* m_pEstates[5] = {};
};

TEST_F(EstateRendererTest, FiveEstatesGiveTwoTexturesWithTheirChannelsAndColours)
{
    EstateRenderer renderer;
    renderer.Refresh();
    ASSERT_EQ(renderer.GetGroups().size(), 2u);
    const auto& first = renderer.GetGroups()[0];
    const auto& second = renderer.GetGroups()[1];
    EXPECT_EQ(first.m_spTexture->GetTextureWidth(), 128);
    // Indexed by x: cells 1 to 4 hold estates 0 to 3, one channel each, and cell 5 holds estate 4,
    // which is the first slot of the second texture. Entry 0 is not used, as the loop expects
    // estate 0's channel there.
    const uint32_t FIRST[] = {0u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, 0u};
    for (int x = 0; x < 6; ++x)
    {
        EXPECT_EQ(Texel(first, x, 0), x == 0 ? 0x00FF0000u : FIRST[x]) << x; // cell (0, 0) is estate 0 too
        EXPECT_EQ(Texel(second, x, 0), x == 5 ? 0x00FF0000u : 0u) << x;
    }
    // Cell (10, 10) carries ID 77, which belongs to no estate, so it must stay empty in both
    // textures.
    EXPECT_EQ(Texel(first, 10, 10), 0u);
    EXPECT_EQ(Texel(second, 10, 10), 0u);
    // Slot colours: red, green, none, none; then blue and three empty slots.
    EXPECT_EQ(EstateRenderer::GetColourConstant(first, 0), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(EstateRenderer::GetColourConstant(first, 1), (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(EstateRenderer::GetColourConstant(first, 2), (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(EstateRenderer::GetColourConstant(second, 0), (std::array<float, 4>{0, 0, 1, 1}));
    for (int slot = 1; slot < 4; ++slot)
        EXPECT_EQ(EstateRenderer::GetColourConstant(second, slot), (std::array<float, 4>{0, 0, 0, 1}));
    // The blur offset is 0.4 of a texel, given as a share of the 128 texels of the texture. The
    // first pass blurs along x and the second along y, so the other offset of the first pass is
    // zero.
    EXPECT_FLOAT_EQ(first.m_BlurSizes[0][0], 0.4f / 128.0f);
    EXPECT_FLOAT_EQ(first.m_BlurSizes[1][1], 0.4f / 128.0f);
    EXPECT_EQ(first.m_BlurSizes[0][1], 0.0f);
}

TEST_F(EstateRendererTest, DisabledOrWithoutEstatesThereAreNoTexturesAndNoDraws)
{
    EstateRenderer renderer;
    renderer.SetEnabled(false);
    renderer.Refresh();
    EXPECT_TRUE(renderer.GetGroups().empty());
    Vision::Callbacks.OnRenderHook.TriggerCallbacks();
    EXPECT_EQ(renderer.GetDrawCount(), 0u);
    renderer.SetEnabled(true);
    // Enabling builds the groups at once, without a call to Refresh.
    EXPECT_EQ(renderer.GetGroups().size(), 2u);
    Vision::Callbacks.OnRenderHook.TriggerCallbacks();
    // One draw for each of the two groups; the count was still 0 because the hook above ran
    // without groups.
    EXPECT_EQ(renderer.GetDrawCount(), 2u);
    EstateManager::sm_instance.Reset();
    renderer.Refresh();
    EXPECT_TRUE(renderer.GetGroups().empty());
}

// Creating the renderer builds nothing; the game load does. From then on an Update of the estate
// layer brings a changed cell into the texture without a Refresh, until the game is unloaded.
TEST_F(EstateRendererTest, RefreshedOnGameLoadAndOnEveryEstateLayerDispatch)
{
    EstateRenderer::CreateCurrent();
    EstateRenderer& renderer = *EstateRenderer::GetCurrent();
    EXPECT_TRUE(renderer.GetGroups().empty());
    Nimbral::FrameworkCallbacks::OnGameLoaded.TriggerCallbacks();
    ASSERT_EQ(renderer.GetGroups().size(), 2u);

    EstateLayer* pLayer = TerrainManager::sm_singleton.GetEstateLayer();
    pLayer->Set(Location(20, 20), 1, true, false);
    pLayer->Update();
    EXPECT_EQ(Texel(renderer.GetGroups()[0], 20, 20), 0x0000FF00u);

    Nimbral::FrameworkCallbacks::OnGameUnloaded.TriggerCallbacks();
    EXPECT_TRUE(renderer.GetGroups().empty());
    pLayer->Set(Location(21, 20), 1, true, false);
    // The layer still sends its update, but after the unload it must not bring the groups back.
    pLayer->Update();
    EXPECT_TRUE(renderer.GetGroups().empty());
    EXPECT_EQ(renderer.GetCallbackSortingKey(&Vision::Callbacks.OnRenderHook), 1000);
}
} // namespace

// A pass built with offsets sets itself up, and one built without them does not. SetUp and
// TearDown may be repeated: the recorded calls show that just the first of each took effect. The
// offset is 0.4 / 256 = 0.0015625, written with eight decimals.
TEST(BlurPostProcessTest, PassesCarryTheirOffsetsAndSetUpOnce)
{
    BlurPostProcess pass(0.4f / 256.0f, 0.0f);
    EXPECT_TRUE(pass.IsSetUp());
    EXPECT_EQ(pass.GetParameters(), "blurSize=0.00156250,0.00000000,0,0;");
    pass.SetUp();
    pass.TearDown();
    pass.TearDown();
    EXPECT_FALSE(pass.IsSetUp());
    size_t iSetUps = 0, iTearDowns = 0;
    for (const auto& call : pass.GetCalls())
    {
        // The comparison adds 1 for a match and 0 otherwise.
        iSetUps += call.m_sName == "SetUp";
        iTearDowns += call.m_sName == "TearDown";
    }
    EXPECT_EQ(iSetUps, 1u);
    EXPECT_EQ(iTearDowns, 1u);
    pass.Apply(); // not set up: nothing
    EXPECT_EQ(pass.GetApplyCount(), 0u);
    BlurPostProcess plain;
    EXPECT_FALSE(plain.IsSetUp());
}

TEST(BlurPostProcessTest, RecordJoinsANodeWithoutOneAndIsRefusedOtherwise)
{
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    VSmartPtr<VDeferredRenderingSystem> spNode = new VDeferredRenderingSystem(nullptr, true, false, 0);
    // Version 0 is the one accepted; 1 and -1 fail even with a good owner. A record without an
    // owner loads but joins nothing, and an owner that is not a node makes the record fail.
    struct Case_s
    {
        int8_t m_iVersion;
        int m_iOwner; // 0 none, 1 the node, 2 something that is no node
        bool m_bFails;
        bool m_bJoins;
    } cases[] = {{0, 1, false, true},
                 {0, 0, false, false},
                 {1, 1, true, false},
                 {-1, 1, true, false},
                 {0, 2, true, false}};
    for (const Case_s& c : cases)
    {
        VSmartPtr<BlurPostProcess> spBlur = new BlurPostProcess();
        VArchive out;
        // The node is written ahead of the pass and read back first, so the owner named in the
        // pass's record is the node just read, spRead, and not spNode.
        out.WriteObject(spNode);
        out << VisTypedEngineObject_cl::COMPONENT_ARCHIVE_VERSION;
        out.WriteCount(0);
        out << c.m_iVersion << false;
        if (c.m_iOwner == 1)
            out.WriteObject(spNode);
        else if (c.m_iOwner == 2)
            out.WriteObject(spBlur);
        else
            out.WriteObject(nullptr);
        VArchive in(out.GetBuffer());
        VSmartPtr<VDeferredRenderingSystem> spRead = in.ReadObject<VDeferredRenderingSystem>();
        ASSERT_TRUE(spRead);
        spBlur->Serialize(in);
        in.Close();
        EXPECT_EQ(in.IsFailed(), c.m_bFails) << int(c.m_iVersion) << c.m_iOwner;
        EXPECT_EQ(spRead->GetPostProcess<BlurPostProcess>() == spBlur.GetPtr(), c.m_bJoins) << c.m_iOwner;
        // A pass that loads is set up even when it has no owner, while a refused record leaves it
        // as it was built.
        EXPECT_EQ(spBlur->IsSetUp(), !c.m_bFails) << int(c.m_iVersion) << c.m_iOwner;
        if (!c.m_bFails)
        {
            EXPECT_FALSE(spBlur->IsActive());
        }
        if (c.m_bJoins)
        {
            // A node that has its blur keeps it: a second record does not join.
            VArchive again(out.GetBuffer());
            // Reading the same buffer again gives a second node. It gets its own blur before the
            // record is read, so the place is taken: the record's pass stays without an owner and
            // the node keeps one component.
            VSmartPtr<VDeferredRenderingSystem> spNode2 = again.ReadObject<VDeferredRenderingSystem>();
            VSmartPtr<BlurPostProcess> spOwn = new BlurPostProcess(1.0f, 0.0f);
            ASSERT_TRUE(spNode2->AddComponent(spOwn));
            VSmartPtr<BlurPostProcess> spSecond = new BlurPostProcess();
            spSecond->Serialize(again);
            again.Close();
            EXPECT_EQ(spNode2->Components().size(), 1u);
            EXPECT_EQ(spSecond->GetOwner(), nullptr);
            // Switching a pass on its node switches the node's context too.
            spOwn->SetActive(false);
            EXPECT_FALSE(spOwn->IsActive());
            ASSERT_NE(spNode2->FindCall("SetContextActive"), nullptr);
            spRead->RemoveComponent(spBlur);
        }
    }
    Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
}
