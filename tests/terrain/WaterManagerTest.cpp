/*
 * Checks how water pieces take their look from the definitions file, how pieces, sea and flow map
 * are saved and read back, and how the flow map and the view's constants reach the shader passes.
 * The fixture writes the definitions into a temporary data directory and works on the one global
 * WaterManager, so TearDown has to put its state back. Setting a type on a piece loads its
 * parameters and creates its pass, which the tests then inspect by constant name or sampler. The
 * chunk and view tests call Init first and then drive the manager through engine callbacks, as a
 * scene save or a renderer switch would.
 */
#include "TerrainWorld.h"
#include "TestSupport.h"

#include "framework/LibraryStartup.h"
#include "nimbral/FileManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "terrain/WaterManager.h"
#include "terrain/WaterShaderPass.h"
#include "vision/VArchive.h"
#include "vision/VSceneChunkDataObject.h"
#include "vision/VSceneLoader.h"
#include "vision/VisError.h"
#include "vision/VisShaders.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TorvaneBase;

namespace
{
// "River" sets every value the tests look at, while "Still" gives two numbers and neither colours
// nor textures, to show what a partial type leaves alone. The second "River" differs in its
// opacity, 0.1 against 0.8, so it is visible which one was taken. The last element has no name and
// must not be found by an empty type name.
const char* WATER_XML = R"(<water_types>
  <type name="River">
    <opacity>0.8</opacity><flow_speed>1.5</flow_speed><roughness>0.3</roughness>
    <normals_uv_scale>0.002</normals_uv_scale><normals_scale>0.2</normals_scale>
    <fresnel_power>3</fresnel_power><fresnel_scale>0.9</fresnel_scale>
    <shore_fadeout_range>0.05</shore_fadeout_range><reflection_multiplier>0.7</reflection_multiplier>
    <dark_water_color r="255" g="128" b="0"/>
    <light_water_color r="10" g="20" b="30"/>
    <water_tint_color r="51" g="102" b="204"/>
    <texture diffuse="water/river.dds" normals="water/river_n.dds"/>
    <foam texture="water/foam.dds"/>
  </type>
  <type name="Still">
    <opacity>0.4</opacity><flow_speed>0</flow_speed>
  </type>
  <type name="River"><opacity>0.1</opacity></type>
  <nameless><opacity>0.9</opacity></nameless>
</water_types>)";

// Shared base of the water tests. The manager is a global object that outlives each test, so
// whatever a test changes in it has to be undone here.
class WaterManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        m_Data.Write("definitions/water.xml", WATER_XML);
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
    }
    void TearDown() override
    {
        // The pieces go first, while the terrain, shaders and textures they refer to still exist.
        // The sea's switch and height are then set back explicitly.
        water.DeInit();
        water.SetSeaEnabled(false);
        water.SetSeaHeight(0.0f);
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        TerrainManager::sm_singleton.OnAfterWorldUnloaded();
        Vision::Shaders.Reset();
        Vision::TextureManager.Reset();
        Vision::Renderer.SetTimeOfDayHandler(nullptr);
    }
    // The values start as NaN, which equals nothing, not even itself. A constant the lookup leaves
    // untouched therefore fails the comparison instead of passing as zero.
    static std::vector<float> Constant(const TiledMeshObject* piece, const char* szName)
    {
        float values[4] = {NAN, NAN, NAN, NAN};
        piece->GetTiledMesh()->GetShaderPass()->GetSingleParameterF(szName, values);
        return {values[0], values[1], values[2], values[3]};
    }
    // Returns an empty vector when the pass has no such value, so a test can tell "never written"
    // from "written as zero".
    static std::vector<float> Constant(const VCompiledShaderPass* pass, const char* szName)
    {
        float values[4] = {NAN, NAN, NAN, NAN};
        if (!pass->GetSingleParameterF(szName, values))
            return {};
        return {values[0], values[1], values[2], values[3]};
    }
    TestSupport::TempDir m_Data;
    WaterManager& water = WaterManager::ms_instance;
};

TEST_F(WaterManagerTest, AWaterTypeBecomesTheRiverPassesConstantsAndTextures)
{
    TiledMeshObject* river = water.CreateRiver();
    river->SetWaterType("River");
    const TiledMeshShaderParameters& p = river->GetParameters();
    // The first of two types of one name wins.
    EXPECT_FLOAT_EQ(0.8f, p.m_fOpacity);
    EXPECT_FLOAT_EQ(1.5f, p.m_fFlowSpeed);
    // Colour bytes are divided by 255: 255 gives 1, 128 about 0.502 and 0 gives 0. The definitions
    // hold no alpha, which becomes 1.
    EXPECT_FLOAT_EQ(1.0f, p.m_vDarkWaterColour[0]);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, p.m_vDarkWaterColour[1]);
    EXPECT_FLOAT_EQ(0.0f, p.m_vDarkWaterColour[2]);
    EXPECT_FLOAT_EQ(1.0f, p.m_vDarkWaterColour[3]);
    VCompiledShaderPass* pass = river->GetTiledMesh()->GetShaderPass();
    ASSERT_NE(nullptr, pass);
    EXPECT_NE(nullptr, dynamic_cast<WaterShaderPass*>(pass));
    EXPECT_EQ("shaders/River.ShaderLib", std::string(pass->GetLibrary().AsChar()));
    EXPECT_EQ("RiverWater", std::string(pass->GetTechnique().AsChar()));
    // The diffuse texture belongs in sampler 0, the normals in 1 and the foam in 4.
    EXPECT_EQ("water/river.dds", std::string(pass->GetSamplerTexture(0)->GetFilename().AsChar()));
    EXPECT_EQ("water/river_n.dds", std::string(pass->GetSamplerTexture(1)->GetFilename().AsChar()));
    EXPECT_EQ("water/foam.dds", std::string(pass->GetSamplerTexture(4)->GetFilename().AsChar()));
    // Opacity and flow speed fill all four components, while the shore range and the reflection
    // multiplier fill three and leave 1 in the last. "reflectionParams" packs normals scale,
    // Fresnel power and Fresnel scale; "waterNormalParams" has the normals' UV scale second and
    // the roughness third. The 0.5 at the end of both does not come from the definitions. The tint
    // is 51, 102 and 204 over 255, which is 0.2, 0.4 and 0.8.
    struct Row
    {
        const char* m_szName;
        std::vector<float> m_Values;
    } rows[] = {
        {"waterOpacity", {0.8f, 0.8f, 0.8f, 0.8f}},
        {"fFlowSpeed", {1.5f, 1.5f, 1.5f, 1.5f}},
        {"reflectionParams", {0.2f, 3.0f, 0.9f, 0.5f}},
        {"waterNormalParams", {0.0f, 0.002f, 0.3f, 0.5f}},
        {"darkWaterColor", {1.0f, 128.0f / 255.0f, 0.0f, 1.0f}},
        {"brightWaterColor", {10.0f / 255.0f, 20.0f / 255.0f, 30.0f / 255.0f, 1.0f}},
        {"waterTintColor", {0.2f, 0.4f, 0.8f, 1.0f}},
        {"fShoreFadeoutRange", {0.05f, 0.05f, 0.05f, 1.0f}},
        {"fReflectionMultiplier", {0.7f, 0.7f, 0.7f, 1.0f}},
    };
    for (const Row& row : rows)
    {
        const std::vector<float> got = Constant(river, row.m_szName);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(row.m_Values[i], got[i]) << row.m_szName << " " << i;
    }
}

TEST_F(WaterManagerTest, APartialTypeKeepsNumbersAndTexturesButResetsColours)
{
    TiledMeshObject* river = water.CreateRiver();
    river->SetWaterType("River");
    // The second type is set on the same piece, so whatever "Still" does not mention shows what
    // remains of "River".
    river->SetWaterType("Still");
    const TiledMeshShaderParameters& p = river->GetParameters();
    EXPECT_FLOAT_EQ(0.4f, p.m_fOpacity);
    EXPECT_FLOAT_EQ(0.0f, p.m_fFlowSpeed);
    EXPECT_FLOAT_EQ(0.3f, p.m_fRoughness); // kept
    EXPECT_FLOAT_EQ(3.0f, p.m_fFresnelPower);
    // Unlike the numbers, a colour missing from the type does not keep its old value but goes back
    // to black with alpha 1.
    for (const float* colour : {p.m_vDarkWaterColour, p.m_vLightWaterColour, p.m_vWaterTintColour})
        EXPECT_EQ((std::vector<float>{0, 0, 0, 1}), std::vector<float>(colour, colour + 4));
    EXPECT_EQ("water/river.dds", p.m_sDiffuseTexture);
    EXPECT_EQ("water/foam.dds", p.m_sFoamTexture);
}

TEST_F(WaterManagerTest, UnknownTypesOtherCaseAndMissingFilesChangeNothing)
{
    struct Case
    {
        const char* m_szType;
        // Names have to match exactly: other case, a shorter name, a longer one and an empty one
        // all miss. The last case asks for a type that does exist but deletes the file first, and
        // it has to stay last because the file is not written again.
        bool m_bRemoveFile;
    } cases[] = {{"river", false}, {"Rive", false}, {"Riverside", false}, {"", false}, {"River", true}};
    for (const Case& c : cases)
    {
        if (c.m_bRemoveFile)
            std::filesystem::remove(m_Data.Path() / "definitions/water.xml");
        VisLogCapture log;
        // A new piece for each case, so the values checked are the defaults and not left over from
        // an earlier case. A match with "River" would give an opacity of 0.8 and a normals scale
        // of 0.2.
        VSmartPtr<TiledMeshObject> piece = new TiledMeshObject();
        piece->SetWaterType(c.m_szType);
        EXPECT_EQ(0.0f, piece->GetParameters().m_fOpacity) << c.m_szType;
        EXPECT_FLOAT_EQ(0.1f, piece->GetParameters().m_fNormalsScale);
        EXPECT_EQ(nullptr, piece->GetTiledMesh()->GetShaderPass()) << c.m_szType;
        // An unknown type is passed over silently, unlike the missing shader library in the next
        // test.
        EXPECT_TRUE(log.GetAllTexts().empty()) << c.m_szType;
    }
}

TEST_F(WaterManagerTest, AMissingShaderLibraryWarnsAndLeavesThePieceUndrawn)
{
    // Has to come before SetWaterType, which is where the library is loaded and the pass created.
    Vision::Shaders.SetLibraryUnavailable("shaders/River.ShaderLib", true);
    VisLogCapture log;
    TiledMeshObject* river = water.CreateRiver();
    river->SetWaterType("River");
    EXPECT_TRUE(log.Contains("Failed to load shader library River.ShaderLib"));
    // The piece itself survives without a pass, so code that uses the pass has to expect null.
    EXPECT_EQ(nullptr, river->GetTiledMesh()->GetShaderPass());
}

TEST_F(WaterManagerTest, PiecesAreMadeAndDestroyedInTheirOwnSets)
{
    TiledMeshObject* river = water.CreateRiver();
    TiledMeshObject* pitch = water.CreatePitch();
    TiledMeshObject* moat = water.CreateMoat();
    // A piece of another set is refused with false and stays in its own set, as the counts below
    // show.
    EXPECT_FALSE(water.DestroyRiver(pitch));
    EXPECT_EQ(1u, water.GetRivers().size());
    EXPECT_EQ(1u, water.GetPitches().size());
    EXPECT_TRUE(water.DestroyPitch(pitch));
    // The first call took the piece out of the set, so the second finds nothing to destroy.
    EXPECT_FALSE(water.DestroyPitch(pitch));
    // The refused river is still intact and can be destroyed through its own set two lines below.
    EXPECT_FALSE(water.DestroyMoat(river));
    EXPECT_TRUE(water.DestroyMoat(moat));
    EXPECT_TRUE(water.DestroyRiver(river));
    EXPECT_TRUE(water.GetRivers().empty() && water.GetPitches().empty() && water.GetMoats().empty());
}

// Writes the chunk through the scene loader's callback, as a scene save does.
std::vector<uint8_t> WriteChunk()
{
    // Other handlers on the same callback may add chunks of their own, so the water's chunk is
    // picked by its ID. The result is empty if none was written.
    std::vector<VSceneChunkDataObject_cl::Chunk_s> chunks;
    VSceneChunkDataObject_cl data(&VSceneLoader::OnCustomChunkSerialization, &chunks);
    VSceneLoader::OnCustomChunkSerialization.TriggerCallbacks(&data);
    for (const auto& chunk : chunks)
        if (chunk.m_iID == WaterManager::WATER_CHUNK_ID)
            return chunk.m_Data;
    return {};
}

void ReadChunk(const std::vector<uint8_t>& bytes)
{
    // Offers the bytes under the water chunk's ID, as a scene load would. The data object is given
    // a pointer and a size, so the bytes have to stay alive until the callbacks have run.
    VSceneChunkDataObject_cl data(&VSceneLoader::OnCustomChunkSerialization, WaterManager::WATER_CHUNK_ID,
                                  bytes.data(), bytes.size());
    VSceneLoader::OnCustomChunkSerialization.TriggerCallbacks(&data);
}

TEST_F(WaterManagerTest, TheWaterChunkCarriesThePiecesInCreationOrderAndTheSea)
{
    water.Init();
    VTerrainManager::GlobalManager().SetTerrain(
        TerrainTest::MakeTerrain(6400.0f, [](int, int) { return 0.0f; }));
    // The middle type differs from its neighbours, so a wrong order or a type given to the wrong
    // piece would show after reading.
    for (const char* type : {"Still", "River", "Still"})
    {
        TiledMeshObject* river = water.CreateRiver();
        river->SetWaterType(type);
        river->GetTiledMesh()->PlaceOnTerrain(VisVector_cl(1000, 1000, 0), VisVector_cl(400, 400, 0));
    }
    water.CreatePitch()->SetWaterType("River");
    water.CreateMoat();
    water.SetSeaEnabled(true);
    // -35.5 is exact in binary, so the height can be compared for equality after the round trip.
    water.SetSeaHeight(-35.5f);
    const std::vector<uint8_t> first = WriteChunk();
    ASSERT_FALSE(first.empty());

    water.DeInit();
    // The sea is set to other values than those saved, so the later checks pass only if reading
    // restores it.
    water.SetSeaEnabled(false);
    water.SetSeaHeight(12.0f);
    water.Init();
    ReadChunk(first);
    ASSERT_EQ(3u, water.GetRivers().size());
    EXPECT_EQ("Still", water.GetRivers()[0]->GetWaterType());
    EXPECT_EQ("River", water.GetRivers()[1]->GetWaterType());
    // The type was loaded again: parameters and pass come from the definitions.
    EXPECT_FLOAT_EQ(0.8f, water.GetRivers()[1]->GetParameters().m_fOpacity);
    ASSERT_NE(nullptr, water.GetRivers()[1]->GetTiledMesh()->GetShaderPass());
    EXPECT_EQ(1u, water.GetPitches().size());
    EXPECT_EQ(1u, water.GetMoats().size());
    EXPECT_TRUE(water.IsSeaEnabled());
    EXPECT_EQ(-35.5f, water.GetSeaHeight());
    // Comparing bytes also covers what is not checked singly here, such as the placement of the
    // rivers.
    EXPECT_EQ(first, WriteChunk()); // written, read, written: the same bytes

    // Version 1: the sets fill, the sea stays as it is.
    water.DeInit();
    water.Init();
    // Builds an old chunk by hand: the version, then three counted sets, of which the first holds
    // one piece and the other two none. Nothing about the sea follows.
    VArchive v1;
    v1 << int32_t(1);
    v1.WriteCount(1);
    VSmartPtr<TiledMeshObject> piece = new TiledMeshObject();
    v1.WriteObject(piece);
    v1.WriteCount(0);
    v1.WriteCount(0);
    // These values stand for the state before loading. Reading version 1 must not overwrite them
    // with defaults.
    water.SetSeaEnabled(false);
    water.SetSeaHeight(7.0f);
    ReadChunk(v1.GetBuffer());
    EXPECT_EQ(1u, water.GetRivers().size());
    EXPECT_FALSE(water.IsSeaEnabled());
    EXPECT_EQ(7.0f, water.GetSeaHeight());
}

TEST_F(WaterManagerTest, ADamagedChunkAddsNothing)
{
    water.Init();
    water.CreateRiver();
    // The good chunk holds one river and is taken before the rivers are destroyed, so each case
    // below starts from an empty set.
    const std::vector<uint8_t> good = WriteChunk();
    water.DestroyAllRivers();
    // A count larger than the bytes left, and the chunk cut short inside a piece.
    VArchive huge;
    // Version 2 followed by a count of 4294967295 with no bytes after it. The reader has to reject
    // the count instead of trying to make that many pieces.
    huge << int32_t(2);
    huge.WriteCount(0xFFFFFFFFu);
    struct Case
    {
        const char* m_szName;
        std::vector<uint8_t> m_Bytes;
    } cases[] = {{"huge count", huge.GetBuffer()},
                 {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 12)}};
    for (const Case& c : cases)
    {
        VisLogCapture log;
        ReadChunk(c.m_Bytes);
        // A piece read before the damage was noticed must not remain either: a chunk is taken
        // whole or not at all.
        EXPECT_TRUE(water.GetRivers().empty()) << c.m_szName;
        bool warned = false;
        // Position 0 means the line has to begin with the message; finding it further on does not
        // count.
        for (const std::string& line : log.GetAllTexts())
            warned = warned || line.find("WaterManager: the map's water chunk is damaged") == 0;
        EXPECT_TRUE(warned) << c.m_szName;
    }
    // The undamaged bytes still load, so the failed reads left the manager usable and the source
    // chunk was sound.
    ReadChunk(good);
    EXPECT_EQ(1u, water.GetRivers().size());
}

TEST_F(WaterManagerTest, TheSavedFlowMapIsRestoredAndHandedToEveryPass)
{
    // The world provides the extent that the pass receives along with the flow map.
    ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 0.0f; }));
    TiledMeshObject* river = water.CreateRiver();
    river->SetWaterType("River");
    // The cast is unchecked. It holds because the river's effect creates a WaterShaderPass, which
    // the first test verifies.
    auto* pass = static_cast<WaterShaderPass*>(river->GetTiledMesh()->GetShaderPass());
    ASSERT_EQ(1u, water.GetWaterPasses().size());

    // Without a flow map nothing is written; a save without one keeps what is installed.
    VArchive none;
    // This archive records that there was no flow map. It is read back further down, when one is
    // installed.
    water.OnSerialize(none);
    EXPECT_TRUE(Constant(pass, "vTerrainSizeAndOffset").empty());

    VSmartPtr<Nimbral::EditableTexture> flow = new Nimbral::EditableTexture(64, 64, 4, 0);
    // A single marked byte at (3, 5), channel 1, shows that the pixels are saved and not just the
    // size.
    flow->SetByte(3, 5, 1, 200);
    water.SetFlowMap(flow);
    VArchive saved;
    water.OnSerialize(saved);
    // Without this, the checks after reading would also pass if nothing had been restored.
    water.RemoveFlowMap();

    VArchive in(saved.GetBuffer());
    water.OnSerialize(in);
    ASSERT_FALSE(in.IsFailed());
    ASSERT_NE(nullptr, water.GetFlowMap());
    // The map read back is a new object. The old one is still held by flow, so its address cannot
    // have been used again and the comparison is reliable.
    EXPECT_NE(flow.GetPtr(), water.GetFlowMap());
    EXPECT_EQ(200, water.GetFlowMap()->GetByte(3, 5, 1));
    EXPECT_EQ(water.GetFlowMap()->GetGPUTexture(), pass->GetSamplerTexture(pass->m_iFlowTextureSampler));
    // Size first, then offset: 4 sectors of 6400 make 25600 each way, and the terrain starts at
    // the origin.
    EXPECT_EQ((std::vector<float>{25600, 25600, 0, 0}), Constant(pass, "vTerrainSizeAndOffset"));

    // Reading a save without a flow map leaves the installed one in place instead of removing it.
    VArchive noneIn(none.GetBuffer());
    water.OnSerialize(noneIn);
    EXPECT_NE(nullptr, water.GetFlowMap());
    // Saved again: the same bytes.
    VArchive again;
    water.OnSerialize(again);
    EXPECT_EQ(saved.GetBuffer(), again.GetBuffer());
}

TEST_F(WaterManagerTest, APassMadeAfterTheFlowMapGetsItAtOnceAndTheExtentWithoutAFlowSampler)
{
    // The bounds do not start at zero, so size and offset can be told apart: 3000 - (-1000) = 4000
    // and 2000 - (-2000) = 4000, with the offset at the lower corner, (-1000, -2000).
    TerrainManager::sm_singleton.SetBounds(VVertex2f(-1000, -2000), VVertex2f(3000, 2000));
    // Installed before any pass exists, so the pass has to fetch it on creation; there is no later
    // SetFlowMap call to deliver it.
    water.SetFlowMap(new Nimbral::EditableTexture(64, 64, 4, 0));
    TiledMeshObject* river = water.CreateRiver();
    river->SetWaterType("River");
    auto* pass = static_cast<WaterShaderPass*>(river->GetTiledMesh()->GetShaderPass());
    EXPECT_EQ((std::vector<float>{4000, 4000, -1000, -2000}), Constant(pass, "vTerrainSizeAndOffset"));
    EXPECT_NE(nullptr, pass->GetSamplerTexture(pass->m_iFlowTextureSampler));

    VisShaderManager_cl::EffectDefinition_s noFlow;
    // The effect names the pass class, so its technique gets a WaterShaderPass although no water
    // piece is involved. The sampler list leaves out the flow texture on purpose.
    noFlow.m_sPassClass = "WaterShaderPass";
    noFlow.m_Samplers = {"BaseTexture", "Normalmap"};
    Vision::Shaders.DefineEffect("Pond", noFlow);
    VSmartPtr<VCompiledTechnique> technique =
        Vision::Shaders.CreateTechnique(Vision::Shaders.LoadShaderLibrary("x"), "Pond", "");
    auto* pond = static_cast<WaterShaderPass*>(technique->GetShader(0));
    // -1 means the shader has no such sampler. The extent is still written, as it does not depend
    // on the texture.
    EXPECT_EQ(-1, pond->m_iFlowTextureSampler);
    EXPECT_EQ((std::vector<float>{4000, 4000, -1000, -2000}), Constant(pond, "vTerrainSizeAndOffset"));
    EXPECT_EQ(2u, water.GetWaterPasses().size());
    // Releasing the technique destroys its pass, which then has to leave the manager's list, or
    // the manager would keep a dangling pointer. pond must not be used after this.
    technique = nullptr;
    EXPECT_EQ(1u, water.GetWaterPasses().size());
}

// Adds a river and a renderer node with known camera, screen and depth values, so each constant
// can be worked out by hand. SetUp does not fire the switch: a test changes the context first if
// it needs to and then calls Switch.
class ViewTest : public WaterManagerTest
{
protected:
    void SetUp() override
    {
        WaterManagerTest::SetUp();
        water.Init();
        m_pRiver = water.CreateRiver();
        m_pRiver->SetWaterType("River");
        m_pPass = static_cast<WaterShaderPass*>(m_pRiver->GetTiledMesh()->GetShaderPass());
        m_spNode = new VDeferredRenderingSystem();
        m_spContext = new VisRenderContext_cl();
        // The manager requires 0x80000 and refuses contexts with 0x1. The 0x4 has no influence and
        // shows that other flags are allowed.
        m_spContext->m_iRenderFlags = 0x80000 | 0x4;
        m_spContext->m_iWidth = 1280;
        m_spContext->m_iHeight = 720;
        m_spContext->m_fNear = 10.0f;
        m_spContext->m_fFar = 5000.0f;
        // The camera sits at (100, 200, 300) looking along its own axes.
        m_spContext->m_CameraWorldMatrix.SetTranslation(VisVector_cl(100, 200, 300));
        m_spNode->SetReferenceContext(m_spContext);
        // The order is upper left, lower left, lower right, upper right, at a depth of 10. The
        // expected corner, right and down vectors are derived from these.
        const float corners[4][4] = {{-4, 3, 10, 1}, {-4, -3, 10, 1}, {4, -3, 10, 1}, {4, 3, 10, 1}};
        std::memcpy(m_spNode->m_fFarCorners, corners, sizeof(corners));
        m_spNode->SetDepthTexture(VTextureObject::CreateEmpty2DTexture("<depth>", 4, 4));
        Vision::TextureManager.Register("water/river_n.dds",
                                        VTextureObject::CreateEmpty2DTexture("n", 512, 256));
        // The normal map was registered after the first pass had been made, so the mesh is reset
        // to build a pass that picks it up. The pointer has to be fetched again, since the old one
        // belongs to the pass just replaced.
        m_pRiver->ResetTiledMesh();
        m_pPass = static_cast<WaterShaderPass*>(m_pRiver->GetTiledMesh()->GetShaderPass());
    }
    // Announces the node as the renderer now in use, through the same callback the engine would
    // trigger.
    void Switch()
    {
        VisRendererNodeDataObject_cl data(&Vision::Callbacks.OnRendererNodeSwitched, m_spNode);
        Vision::Callbacks.OnRendererNodeSwitched.TriggerCallbacks(&data);
    }
    // Both pointers are plain: the manager owns the river and the river's mesh leads to the pass,
    // so neither may be used after the water is shut down.
    TiledMeshObject* m_pRiver = nullptr;
    WaterShaderPass* m_pPass = nullptr;
    VSmartPtr<VDeferredRenderingSystem> m_spNode;
    VSmartPtr<VisRenderContext_cl> m_spContext;
};

TEST_F(ViewTest, TheViewConstantsFollowTheNodesReferenceContext)
{
    // A recognisable value is written first, so the test can tell "left alone" from "set to a
    // default".
    const float previous[4] = {9, 9, 9, 9};
    m_pPass->SetSingleParameterF("sunColor", previous);
    Switch();
    EXPECT_EQ(m_spContext.GetPtr(), water.GetViewContext());
    const std::vector<float> inv = Constant(m_pPass, "InvScreenSize");
    // One over the screen size: 1 / 1280 = 0.00078125 and 1 / 720 = about 0.00138889.
    EXPECT_FLOAT_EQ(0.00078125f, inv[0]);
    EXPECT_FLOAT_EQ(0.0013888889f, inv[1]);
    EXPECT_EQ(0.0f, inv[2]);
    // Near plane, far plane and the distance between them: 5000 - 10 = 4990.
    EXPECT_EQ((std::vector<float>{10, 5000, 4990, 0}), Constant(m_pPass, "ClipPlanes"));
    // The size of the registered normal map, 512 by 256, which is wide rather than square so that
    // swapped sides would show.
    EXPECT_EQ((std::vector<float>{512, 256, 0, 0}), Constant(m_pPass, "normalMapSize"));
    // Without a time-of-day object: the sun shines straight down, its colour stays.
    EXPECT_EQ((std::vector<float>{0, 0, -1, 1}), Constant(m_pPass, "sunDirection"));
    EXPECT_EQ((std::vector<float>{9, 9, 9, 9}), Constant(m_pPass, "sunColor"));
    // The camera's matrix with its z row negated maps (x, y, z) to (x + 100, y + 200, -z - 300);
    // its inverse takes the corners to (x - 100, y - 200, -z - 300).
    EXPECT_EQ((std::vector<float>{-104, -197, -310, 1}), Constant(m_pPass, "UpperLeftCorner"));
    // Right and down are differences of two corners, so the camera's position cancels out: 4 -
    // (-4) = 8 across and -3 - 3 = -6 downwards.
    EXPECT_EQ((std::vector<float>{8, 0, 0, 1}), Constant(m_pPass, "RightDir"));
    EXPECT_EQ((std::vector<float>{0, -6, 0, 1}), Constant(m_pPass, "DownDir"));
    EXPECT_EQ(m_spNode->GetDepthTexture(), m_pPass->GetSamplerTexture(m_pPass->m_iDepthTextureSampler));
    EXPECT_GT(m_pPass->GetModifiedCount(), 0);

    // With a time-of-day object the sun's direction and normalised colour are written.
    VSmartPtr<VTimeOfDay> day = new VTimeOfDay(0.5f, 0.25f, 0.75f);
    // The combined value is 0xFF040300, so red is 4, green 3 and blue 0. The length is 5, and the
    // normalised colour is 4/5 = 0.8, 3/5 = 0.6 and 0.
    day->SetSunColor(0xFF000300u | 0x040000u);
    Vision::Renderer.SetTimeOfDayHandler(day);
    Switch();
    const std::vector<float> colour = Constant(m_pPass, "sunColor");
    EXPECT_FLOAT_EQ(0.8f, colour[0]);
    EXPECT_FLOAT_EQ(0.6f, colour[1]);
    EXPECT_FLOAT_EQ(0.0f, colour[2]);
    EXPECT_EQ(0.0f, colour[3]);
    float x = 0, y = 0, z = 0;
    // The expected direction is asked of the time-of-day object itself, so the test checks that it
    // is passed on and not how it is calculated.
    day->GetSunDirection(x, y, z);
    EXPECT_EQ((std::vector<float>{x, y, z, 1}), Constant(m_pPass, "sunDirection"));
}

TEST_F(ViewTest, NodesWhoseContextLacksTheViewFlagOrHasTheExcludedOneChangeNothing)
{
    // The first value lacks the required flag; the second has it together with the excluded one.
    // In both cases no constant is written and no context is remembered.
    for (int flags : {0x4, 0x80000 | 0x1})
    {
        m_spContext->m_iRenderFlags = flags;
        Switch();
        EXPECT_TRUE(Constant(m_pPass, "InvScreenSize").empty()) << flags;
        EXPECT_EQ(nullptr, water.GetViewContext());
    }
    // The required flag alone is enough. This also shows that the node itself was usable and that
    // the flags caused the refusals above.
    m_spContext->m_iRenderFlags = 0x80000;
    Switch();
    EXPECT_NE(nullptr, water.GetViewContext());
    // When the video shuts down, the manager has to let go of the context it remembered.
    Vision::Callbacks.OnVideoDeInitialized.TriggerCallbacks();
    EXPECT_EQ(nullptr, water.GetViewContext());
}
} // namespace
