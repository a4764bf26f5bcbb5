/*
 * Checks how vegetation instances are split into batches, drawn and tinted with the terrain
 * colour. Instances and Pointers build the arrays that PlanBatches and RenderBatch take. The plain
 * tests need just a model and a pass, while the fixture starts the framework, loads a world and
 * generates the minimap, because tinting needs the minimap's picture and the sectors' lightmap
 * transforms. Draws are recorded in the global Vision::RenderLoopHelper, so a test clears it
 * before it counts them, and effects defined in Vision::Shaders are global too and are reset
 * afterwards.
 */
#include "TerrainWorld.h"
#include "TestSupport.h"

#include "environment/MiniMap.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/FileManager.h"
#include "terrain/TerrainVegetation.h"
#include "vision/VisRenderLoopHelper.h"
#include "vision/VisShaders.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
using Batch = TerrainVegetation::Batch_s;

// Makes one instance per entry, in the same order. The index goes into element 3 of the transform,
// so an instance can be recognised later in the uploaded buffer: the fifth one carries 4.0f.
std::vector<VTerrainDecorationInstance> Instances(const std::vector<int32_t>& sectors)
{
    std::vector<VTerrainDecorationInstance> instances(sectors.size());
    for (size_t i = 0; i < sectors.size(); ++i)
    {
        instances[i].m_iSector = sectors[i];
        instances[i].m_fTransform[3] = static_cast<float>(i);
    }
    return instances;
}

// The pointers refer to the caller's vector, which must outlive them and must not be resized
// meanwhile. The returned vector is often a temporary whose data() is passed on directly; it lives
// until the end of that full expression, which covers the call.
std::vector<const VTerrainDecorationInstance*>
Pointers(const std::vector<VTerrainDecorationInstance>& instances)
{
    std::vector<const VTerrainDecorationInstance*> pointers;
    for (const VTerrainDecorationInstance& instance : instances)
        pointers.push_back(&instance);
    return pointers;
}

TEST(VegetationTest, BatchesHoldAtMost256AndBreakOnSectorsOnlyWhenTinted)
{
    const auto one = Instances(std::vector<int32_t>(600, 3));
    // A batch is {first instance, count, sector}. 600 instances of one sector give 256 + 256 + 88,
    // starting at 0, 256 and 512.
    EXPECT_EQ((std::vector<Batch>{{0, 256, 3}, {256, 256, 3}, {512, 88, 3}}),
              TerrainVegetation::PlanBatches(Pointers(one).data(), 600, true));
    // Builds the sectors 0 0 0 1 1 1 0 0 0 1 1 1, so that each sector comes back after the other
    // one.
    std::vector<int32_t> alternating;
    for (int run = 0; run < 4; ++run)
        for (int i = 0; i < 3; ++i)
            alternating.push_back(run % 2);
    const auto two = Instances(alternating);
    // A returning sector opens a new batch and is not merged with its earlier run, so the order of
    // the instances is kept.
    EXPECT_EQ((std::vector<Batch>{{0, 3, 0}, {3, 3, 1}, {6, 3, 0}, {9, 3, 1}}),
              TerrainVegetation::PlanBatches(Pointers(two).data(), 12, true));
    // Untinted, the sector changes do not matter: all twelve fit in one batch, which reports the
    // first instance's sector.
    EXPECT_EQ((std::vector<Batch>{{0, 12, 0}}),
              TerrainVegetation::PlanBatches(Pointers(two).data(), 12, false));
    // A null array is accepted when the count is zero and gives no batches.
    EXPECT_TRUE(TerrainVegetation::PlanBatches(nullptr, 0, true).empty());
}

TEST(VegetationTest, FiveInstancesDrawInstancedFourOneByOne)
{
    // Four is the last count drawn singly and five the first drawn instanced. With false as the
    // first argument even 600 instances are not drawn instanced.
    EXPECT_FALSE(TerrainVegetation::DrawsInstanced(true, 4));
    EXPECT_TRUE(TerrainVegetation::DrawsInstanced(true, 5));
    EXPECT_FALSE(TerrainVegetation::DrawsInstanced(false, 600));

    TerrainVegetation model("trees/oak.model", {});
    // The same model and pass serve both draws below, so the count alone decides between the two
    // ways of drawing.
    model.SetInstancingPass(VCompiledShaderPass::CreateFromLibrary("lib", "Instancing"));
    const auto five = Instances({0, 0, 0, 0, 0});
    Vision::RenderLoopHelper.Clear();
    model.RenderBatch(Pointers(five).data(), 5, false);
    ASSERT_EQ(1u, Vision::RenderLoopHelper.GetDraws().size());
    EXPECT_EQ(5, Vision::RenderLoopHelper.GetDraws()[0].m_iInstanceCount);
    // The shared buffer holds the batch's transforms, 48 bytes each.
    const VisMeshBufferStore* buffer = VTerrainDecorationModelManager::GlobalManager().m_spInstanceBuffer;
    ASSERT_NE(nullptr, buffer);
    // The size is that of a full batch, 256 * 48 = 12288 bytes, though just five instances are
    // drawn.
    EXPECT_EQ(256u * 48u, buffer->GetSize());
    float fourthOffset = 0.0f;
    // Instance 4 starts at byte 4 * 48 = 192, and element 3 of its transform lies 12 bytes
    // further, at 204. Instances stored the index there, hence 4.0f. Copying the bytes avoids
    // reading a float through a byte pointer.
    std::memcpy(&fourthOffset, buffer->GetData() + 4 * 48 + 12, 4);
    EXPECT_EQ(4.0f, fourthOffset);
    Vision::RenderLoopHelper.Clear();
    // The same array with a count of 4 leaves out the last instance and falls below the instancing
    // limit: four draws of one instance each.
    model.RenderBatch(Pointers(five).data(), 4, false);
    EXPECT_EQ(4u, Vision::RenderLoopHelper.GetDraws().size());
    EXPECT_EQ(1, Vision::RenderLoopHelper.GetDraws()[0].m_iInstanceCount);
}

TEST(VegetationTest, AMaterialSamplingTheTerrainColourTintsTheModel)
{
    TerrainVegetation model("trees/oak.model", {});
    VisShaderManager_cl::EffectDefinition_s tinted;
    // The terrain colour comes first, so its index is 0. That is a valid sampler and must not be
    // mistaken for "not found", which is -1.
    tinted.m_Samplers = {"TerrainColour", "BaseTexture"};
    Vision::Shaders.DefineEffect("Tinted", tinted);
    VSmartPtr<VCompiledTechnique> technique =
        Vision::Shaders.CreateTechnique(Vision::Shaders.LoadShaderLibrary("lib"), "Tinted", "");
    model.SetInstancingPass(technique->GetShader(0));
    // UpdateParameter works out the flag and the sampler index from the pass set before it, so it
    // has to be called again after each change of pass.
    model.UpdateParameter();
    EXPECT_TRUE(model.m_bUsesTerrainColour);
    EXPECT_EQ(0, model.m_iTerrainColourSampler);
    // This pass has no terrain colour sampler. The earlier result has to be cleared, not kept from
    // the tinted pass.
    model.SetInstancingPass(VCompiledShaderPass::CreateFromLibrary("lib", "Plain"));
    model.UpdateParameter();
    EXPECT_FALSE(model.m_bUsesTerrainColour);
    EXPECT_EQ(-1, model.m_iTerrainColourSampler);
    // The effect is global, and the fixture below defines "Tinted" with another sampler order.
    Vision::Shaders.Reset();
}

TEST(VegetationTest, TheFactoryTakesModelFilesOnlyAndTheDebugTextNamesTheModel)
{
    TerrainDecorationEntityModelFactory& factory = TerrainDecorationEntityModelFactory::ms_instance;
    // Another extension is refused, and so is a path that merely ends in the word "model" without
    // the dot.
    EXPECT_EQ(nullptr, factory.CreateModelInstance("trees/oak.srt", {}));
    EXPECT_EQ(nullptr, factory.CreateModelInstance("trees/model", {}));
    // A leading slash does not stop the file from being recognised.
    VSmartPtr<IVTerrainDecorationModel> model = factory.CreateModelInstance("/trees/oak.model", {});
    ASSERT_NE(nullptr, model);
    EXPECT_NE(nullptr, dynamic_cast<TerrainVegetation*>(model.GetPtr()));
    model->m_iModelID = 7;
    VString text;
    model->GetDebugText(text);
    EXPECT_EQ("ID:7", std::string(text.AsChar()));
    // The second call replaces the text instead of adding to it; otherwise the string would begin
    // with "ID:7ID:7".
    model->m_bIgnored = true;
    model->GetDebugText(text);
    EXPECT_EQ("ID:7 (ignored)", std::string(text.AsChar()));
}

// In the tool mode a reload tells the model callback's listeners which model it was: a view
// reads the model's name from the data. Outside the tool mode nobody is told.
TEST(VegetationTest, InTheToolModeAReloadNamesItsModelToTheListeners)
{
    struct Listener : public IVisCallbackHandler_cl
    {
        std::vector<std::string> m_Heard;
        void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
        {
            // The cast gives null for a data object of another type. The listener then records
            // "(no model)", so a failure shows up in the compared list instead of crashing.
            const auto* pModel = dynamic_cast<const VTerrainDecorationModelDataObject*>(pData);
            m_Heard.push_back(pModel && pModel->m_pModel ? pModel->m_pModel->GetFilename().AsChar() : "(no model)");
        }
    } listener;
    VisCallback_cl& changed = VTerrainDecorationModelManager::GlobalManager().m_OnModelChanged;
    changed.RegisterCallback(&listener);
    VSmartPtr<TerrainVegetation> oak = new TerrainVegetation("trees/oak.model", {});
    VSmartPtr<TerrainVegetation> birch = new TerrainVegetation("trees/birch.model", {});
    // Both models are reloaded in each mode, four reloads in all, but just the two in tool mode
    // may be heard. Birch is reloaded before oak, against the order of creation, so the list also
    // shows that each call names its own model.
    for (const bool bToolMode : {false, true})
    {
        GameFramework::Instance().SetReducedMode(bToolMode);
        birch->Reload();
        oak->Reload();
    }
    // The mode and the callback are global while the listener is a local object, so both are put
    // back before the test ends.
    GameFramework::Instance().SetReducedMode(false);
    changed.DeregisterCallback(&listener);
    EXPECT_EQ(listener.m_Heard, (std::vector<std::string>{"trees/birch.model", "trees/oak.model"}));
}
} // namespace

namespace
{
// A running framework with a world of 4 x 4 sectors of 6400 and its minimap's picture made, as
// a game has it when the vegetation is drawn.
class VegetationTintTest : public ::testing::Test
{
protected:
    // The order matters: the directories are set before Init, the world is loaded before the
    // minimap is generated from it, and the effect is defined before a technique is created from
    // it.
    void SetUp() override
    {
        m_Data.Write("scripts/game.lua", "function Init() return 1 end\n");
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        Nimbral::FileManager::Instance().SetUserDirectory((m_User.Path() / "user").string());
        Nimbral::FrameworkParams params;
        ASSERT_TRUE(GameFramework::Instance().Init(params));
        ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 0.0f; }));
        ASSERT_TRUE(GameFramework::Instance().GetMiniMap()->Generate());
        VisShaderManager_cl::EffectDefinition_s tinted;
        // Here the terrain colour comes second, so its index is 1 and a hard-coded 0 would fail.
        tinted.m_Samplers = {"BaseTexture", "TerrainColour"};
        Vision::Shaders.DefineEffect("Tinted", tinted);
        m_spTechnique =
            Vision::Shaders.CreateTechnique(Vision::Shaders.LoadShaderLibrary("lib"), "Tinted", "");
        m_spModel = new TerrainVegetation("trees/oak.model", {});
        m_spModel->SetInstancingPass(m_spTechnique->GetShader(0));
        m_spModel->UpdateParameter();
        Vision::RenderLoopHelper.Clear();
    }
    void TearDown() override
    {
        // The model uses a pass of the technique, so it is released first. Both go before the
        // shader manager is reset and the framework shut down.
        m_spModel = nullptr;
        m_spTechnique = nullptr;
        Vision::RenderLoopHelper.Clear();
        Vision::Shaders.Reset();
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        TerrainManager::sm_singleton.OnAfterGameUnloaded();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        GameFramework::Instance().DeInit();
    }
    // Reads the expected transform from the first terrain's sector itself, so the tests need not
    // repeat how it is calculated.
    static std::array<float, 4> SectorTransform(int iSector)
    {
        return VTerrainManager::GlobalManager()
            .GetResourceByIndex(0)
            ->GetSector(iSector)
            ->GetLightmapTransform();
    }
    // As members, the directories outlive TearDown, so they still exist while the framework shuts
    // down.
    TestSupport::TempDir m_Data, m_User;
    VSmartPtr<VCompiledTechnique> m_spTechnique;
    VSmartPtr<TerrainVegetation> m_spModel;
};
} // namespace

// Drawn one by one (four instances) or in batches (five), every draw of a model that reads the
// terrain colour gets the minimap's picture in its sampler, register 49 (one over the terrain's
// width and depth) and the model-to-lightmap transform of its instances' sector.
TEST_F(VegetationTintTest, OneByOneAndBatchedDrawsAreTintedPerSector)
{
    ASSERT_TRUE(m_spModel->m_bUsesTerrainColour);
    const int sampler = m_spModel->m_iTerrainColourSampler;
    const VTextureObject* picture = GameFramework::Instance().GetMiniMap()->GetBaseTexture();
    ASSERT_NE(picture, nullptr);
    // If both sectors had the same transform, the comparisons per sector below would prove
    // nothing.
    ASSERT_NE(SectorTransform(0), SectorTransform(5));
    // Without the render context nothing is tinted: the surfaces are not handed the picture
    // and register 49 stays unset.
    VCompiledShaderPass* pass = m_spTechnique->GetShader(0);
    // The later checks compare with this count, since creating the pass may already have raised
    // it.
    const int untouched = pass->GetModifiedCount();
    const auto plain = Instances({0, 5, 5, 0});
    m_spModel->RenderBatch(Pointers(plain).data(), 4, false);
    EXPECT_EQ(nullptr, pass->GetSamplerTexture(sampler));
    EXPECT_EQ(untouched, pass->GetModifiedCount());
    float scale[4] = {0, 0, 0, 0};
    EXPECT_FALSE(pass->GetSingleParameterF(TerrainVegetation::TERRAIN_COLOUR_CONSTANT, scale));
    for (const auto& draw : Vision::RenderLoopHelper.GetDraws())
        EXPECT_TRUE(draw.m_Textures.empty());
    struct Case
    {
        // Four instances give four draws. Five pass the limit as a whole and split at the sector
        // change into 2 + 3, two instanced draws, though neither part would reach five alone.
        std::vector<int32_t> m_Sectors;
        std::vector<int32_t> m_DrawSectors; // the sector each draw's transform is of
    } cases[] = {{{0, 0, 5, 5}, {0, 0, 5, 5}}, {{0, 0, 5, 5, 5}, {0, 5}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Sectors.size());
        const auto instances = Instances(c.m_Sectors);
        Vision::RenderLoopHelper.Clear();
        m_spModel->RenderBatch(Pointers(instances).data(), static_cast<int>(instances.size()), true);
        const auto& draws = Vision::RenderLoopHelper.GetDraws();
        ASSERT_EQ(c.m_DrawSectors.size(), draws.size());
        for (size_t i = 0; i < draws.size(); ++i)
        {
            // Has to stop the test on failure, because the next line indexes the texture list with
            // the sampler.
            ASSERT_GT(draws[i].m_Textures.size(), static_cast<size_t>(sampler)) << i;
            EXPECT_EQ(picture, draws[i].m_Textures[static_cast<size_t>(sampler)]) << i;
            EXPECT_EQ(SectorTransform(c.m_DrawSectors[i]), draws[i].m_LightmapTransform) << i;
        }
        const std::array<float, 4> scale = m_spTechnique->GetShader(0)->GetConstant4("c49");
        // The terrain is 4 sectors of 6400 wide and deep: 4 * 6400 = 25600.
        EXPECT_EQ(1.0f / 25600.0f, scale[0]);
        EXPECT_EQ(1.0f / 25600.0f, scale[1]);
    }
    // One by one, the surfaces get the picture once (their pass uploads again); drawing again
    // changes nothing on them.
    EXPECT_EQ(untouched + 1, pass->GetModifiedCount());
    EXPECT_EQ(picture, pass->GetSamplerTexture(sampler));
    // The sectors are swapped, but the picture is the same for the whole terrain, so the surfaces
    // need no new upload.
    const auto four = Instances({5, 5, 0, 0});
    m_spModel->RenderBatch(Pointers(four).data(), 4, true);
    EXPECT_EQ(untouched + 1, pass->GetModifiedCount());
    // Unloaded and given a new pass, the model hands the picture to it again.
    m_spModel->Unload();
    VSmartPtr<VCompiledTechnique> fresh =
        Vision::Shaders.CreateTechnique(Vision::Shaders.LoadShaderLibrary("lib"), "Tinted", "");
    // The new technique's pass has not been given a picture yet, so finding it there afterwards
    // proves that it was handed over again.
    m_spModel->SetInstancingPass(fresh->GetShader(0));
    m_spModel->UpdateParameter();
    m_spModel->RenderBatch(Pointers(four).data(), 4, true);
    EXPECT_EQ(picture, fresh->GetShader(0)->GetSamplerTexture(sampler));
}
