#include "framework/LibraryStartup.h"
#include "terrain/TerrainVegetation.h"
#include "vision/VisRenderLoopHelper.h"
#include "vision/VisShaders.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
using Batch = TerrainVegetation::Batch_s;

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
    EXPECT_EQ((std::vector<Batch>{{0, 256, 3}, {256, 256, 3}, {512, 88, 3}}),
              TerrainVegetation::PlanBatches(Pointers(one).data(), 600, true));
    std::vector<int32_t> alternating;
    for (int run = 0; run < 4; ++run)
        for (int i = 0; i < 3; ++i)
            alternating.push_back(run % 2);
    const auto two = Instances(alternating);
    EXPECT_EQ((std::vector<Batch>{{0, 3, 0}, {3, 3, 1}, {6, 3, 0}, {9, 3, 1}}),
              TerrainVegetation::PlanBatches(Pointers(two).data(), 12, true));
    EXPECT_EQ((std::vector<Batch>{{0, 12, 0}}),
              TerrainVegetation::PlanBatches(Pointers(two).data(), 12, false));
    EXPECT_TRUE(TerrainVegetation::PlanBatches(nullptr, 0, true).empty());
}

TEST(VegetationTest, FiveInstancesDrawInstancedFourOneByOne)
{
    EXPECT_FALSE(TerrainVegetation::DrawsInstanced(true, 4));
    EXPECT_TRUE(TerrainVegetation::DrawsInstanced(true, 5));
    EXPECT_FALSE(TerrainVegetation::DrawsInstanced(false, 600));

    TerrainVegetation model("trees/oak.model", {});
    model.SetInstancingPass(VCompiledShaderPass::CreateFromLibrary("lib", "Instancing"));
    const auto five = Instances({0, 0, 0, 0, 0});
    Vision::RenderLoopHelper.Clear();
    model.RenderBatch(Pointers(five).data(), 5, false);
    ASSERT_EQ(1u, Vision::RenderLoopHelper.GetDraws().size());
    EXPECT_EQ(5, Vision::RenderLoopHelper.GetDraws()[0].m_iInstanceCount);
    // The shared buffer holds the batch's transforms, 48 bytes each.
    const VisMeshBufferStore* buffer = VTerrainDecorationModelManager::GlobalManager().m_spInstanceBuffer;
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(256u * 48u, buffer->GetSize());
    float fourthOffset = 0.0f;
    std::memcpy(&fourthOffset, buffer->GetData() + 4 * 48 + 12, 4);
    EXPECT_EQ(4.0f, fourthOffset);
    Vision::RenderLoopHelper.Clear();
    model.RenderBatch(Pointers(five).data(), 4, false);
    EXPECT_EQ(4u, Vision::RenderLoopHelper.GetDraws().size());
    EXPECT_EQ(1, Vision::RenderLoopHelper.GetDraws()[0].m_iInstanceCount);
}

TEST(VegetationTest, AMaterialSamplingTheTerrainColourTintsTheModel)
{
    TerrainVegetation model("trees/oak.model", {});
    VisShaderManager_cl::EffectDefinition_s tinted;
    tinted.m_Samplers = {"TerrainColour", "BaseTexture"};
    Vision::Shaders.DefineEffect("Tinted", tinted);
    VSmartPtr<VCompiledTechnique> technique =
        Vision::Shaders.CreateTechnique(Vision::Shaders.LoadShaderLibrary("lib"), "Tinted", "");
    model.SetInstancingPass(technique->GetShader(0));
    model.UpdateParameter();
    EXPECT_TRUE(model.m_bUsesTerrainColour);
    EXPECT_EQ(0, model.m_iTerrainColourSampler);
    model.SetInstancingPass(VCompiledShaderPass::CreateFromLibrary("lib", "Plain"));
    model.UpdateParameter();
    EXPECT_FALSE(model.m_bUsesTerrainColour);
    EXPECT_EQ(-1, model.m_iTerrainColourSampler);
    Vision::Shaders.Reset();
}

TEST(VegetationTest, TheFactoryTakesModelFilesOnlyAndTheDebugTextNamesTheModel)
{
    TerrainDecorationEntityModelFactory& factory = TerrainDecorationEntityModelFactory::ms_instance;
    EXPECT_EQ(nullptr, factory.CreateModelInstance("trees/oak.srt", {}));
    EXPECT_EQ(nullptr, factory.CreateModelInstance("trees/model", {}));
    VSmartPtr<IVTerrainDecorationModel> model = factory.CreateModelInstance("/trees/oak.model", {});
    ASSERT_NE(nullptr, model);
    EXPECT_NE(nullptr, dynamic_cast<TerrainVegetation*>(model.GetPtr()));
    model->m_iModelID = 7;
    VString text;
    model->GetDebugText(text);
    EXPECT_EQ("ID:7", std::string(text.AsChar()));
    model->m_bIgnored = true;
    model->GetDebugText(text);
    EXPECT_EQ("ID:7 (ignored)", std::string(text.AsChar()));
}
} // namespace
