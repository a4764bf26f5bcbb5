/*
 * Drives the model and animation managers with small XML, mesh and animation files in a temporary
 * data folder, from parsing through lookup to loading and streaming. The fixture writes the mesh
 * and animation files, and its Load method writes both definition files and reads the models
 * first, then the animations. Models refer to animations by name pattern, and animations refer to
 * models as props, so the tests also cover links between the two. IDs are positions in reading
 * order starting at 1, and 0 means no match. The managers and the loaders below them are global,
 * so TearDown resets them after each test.
 */
#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"

#include "nimbral/EventArgs.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/StreamManager.h"
#include "vision/VisAnimSequenceSet.h"
#include "vision/VisError.h"
#include "vision/VisRenderer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// The number after a bone is its parent's index: root has none (-1) and hand_r hangs from bone 0.
// The props below name hand_r as their joint, and the shader overrides name the surface body.
const char* const MESH = "tmesh 1\nbbox -1 -1 0 1 1 2\nbone root -1\nbone hand_r 0\nsurface body\n";
// Wave is the one vertex sequence, which lets a later test show that a lookup needs the right kind
// as well as the right name.
const char* const ANIMS = "tanim 1\nsequence Idle skeletal 2.0\nsequence Walk skeletal 1.0 0.5\n"
                          "sequence Wave vertex 0.5\n";

class AssetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string());
        m_Dir.Write("models/unit.tmesh", MESH);
        // Same content as the near mesh, so the two differ only by path.
        m_Dir.Write("models/unit_far.tmesh", MESH);
        m_Dir.Write("anims/unit.tanim", ANIMS);
        ModelManager::Instance().JoinCallbacks();
    }
    // The managers go first because their LODs hold meshes and stream resources that belong to the
    // systems reset after them. Resetting the mesh loader and the sequence sets matters too: tests
    // compare load counts from zero and mark files as failing.
    void TearDown() override
    {
        AnimationManager::sm_singleton.DeInit();
        ModelManager::Instance().DeInit();
        Nimbral::StreamManager::Instance().Reset();
        VDynamicMesh::ResetLoader();
        VisAnimSequenceSetManager_cl::GlobalManager().Reset();
        Nimbral::EventDefinitionManager::Instance().Reset();
        Nimbral::FileManager::Instance().Reset();
    }
    // A failed ASSERT in here leaves only this helper. The failure is recorded, but the calling
    // test runs on.
    void Load(const std::string& sModels, const std::string& sAnims)
    {
        m_Dir.Write("definitions/models.xml", sModels);
        m_Dir.Write("definitions/animations.xml", sAnims);
        // The animations are not known yet at this point, so a model's animation pattern can only
        // be matched later. The prop models of the animations, in contrast, can already be looked
        // up.
        ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
        ASSERT_TRUE(AnimationManager::sm_singleton.LoadDefinitions());
    }

    TestSupport::TempDir m_Dir;
};

// Yields two models: Peasant with ID 1 and Sword with ID 2. The LODs stand out of order on
// purpose, and the rest are faults to be skipped: a duplicate name in other case, a nameless
// model, an incomplete override, an empty lod and an empty animation.
const char* const MODELS = R"(<models name="Units">
  <model name="Peasant" visibility_distance="4000">
    <lod path="models/unit.tmesh" distance="500"/>
    <lod path="models/unit.tmesh" distance="0" unscaled_distance="10"/>
    <lod path="models/unit_far.tmesh" distance="1500"/>
    <animation name="units.peasant.*"/>
    <shader_override surface="body" shader="Plain"/>
    <shader_override surface="body" shader="Team"/>
    <shader_override surface="cloth"/>
  </model>
  <model name="PEASANT"><lod path="models/unit.tmesh"/></model>
  <model visibility_distance="1"/>
  <group name="Props">
    <model name="Sword"><lod/><lod path="models/unit.tmesh"/><animation/></model>
  </group>
</models>)";

// Of the seven animations the first three are kept, as IDs 1 to 3. The others repeat a name in
// other case or lack a sequence, a file or a name.
const char* const ANIMATIONS = R"(<animations name="Units">
  <group name="Peasant">
    <animation name="Idle" sequence="Idle" file="anims/unit.tanim" noblend="TRUE">
      <prop model="units.props.sword" joint="hand_r" animation="units.peasant.walk_b"/>
      <prop model="no.such.model" joint="hand_r" animation="run"/>
      <prop joint="hand_r"/>
      <event frame_number="20" name="OnStep"/>
      <event frame_time="0.25" args_type="SoundEventArgs" sound="step"/>
      <event frame_number="4" args_type="NoSuchArgs"/>
      <event name="NoTime"/>
    </animation>
    <animation name="Walk_A" sequence="Walk" file="anims/unit.tanim" noblend="true"/>
    <animation name="Walk_B" sequence="Walk" file="anims/unit.tanim"/>
    <animation name="idle" sequence="Idle" file="anims/unit.tanim"/>
    <animation name="NoSeq" file="anims/unit.tanim"/>
    <animation name="NoFile" sequence="Idle"/>
    <animation sequence="Idle" file="anims/unit.tanim"/>
  </group>
</animations>)";
} // namespace

TEST_F(AssetFixture, ModelFileElementsOrderAndWarnings)
{
    VisLogCapture log;
    // With no animations at all, the warnings in the log come from the model file.
    Load(MODELS, "<animations/>");
    ModelManager& models = ModelManager::Instance();
    ASSERT_EQ(models.GetDefinitionCount(), 2u);

    const ModelDefinition* pPeasant = models.GetDefinition(1);
    // The model's own name is turned to upper case, while the group in front of it keeps its
    // spelling.
    EXPECT_EQ(pPeasant->m_sFullName, "Units.PEASANT");
    EXPECT_EQ(pPeasant->m_sName, "PEASANT");
    // This distance and the three LODs come from the first Peasant, so the later duplicate changed
    // nothing.
    EXPECT_FLOAT_EQ(pPeasant->m_fVisibilityDistance, 4000.0f);
    ASSERT_EQ(pPeasant->GetLODCount(), 3);
    // The LODs are sorted by distance: the file lists 500, 0, 1500 and they end up as 0, 500,
    // 1500. An LOD index is therefore not the position in the file.
    const float distances[] = {0.0f, 500.0f, 1500.0f};
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(pPeasant->m_LODs[i]->m_fDistance, distances[i]) << i;
    EXPECT_FLOAT_EQ(pPeasant->m_LODs[0]->m_fUnscaledDistance, 10.0f);
    // A LOD without an unscaled_distance gets -1, which keeps it apart from a real distance of 0.
    EXPECT_FLOAT_EQ(pPeasant->m_LODs[1]->m_fUnscaledDistance, -1.0f);
    ASSERT_EQ(pPeasant->m_ShaderOverrides.size(), 1u);
    // Overrides are keyed by surface and the last one wins, the opposite of the rule for duplicate
    // models. The one for cloth names no shader and is dropped.
    EXPECT_EQ(pPeasant->m_ShaderOverrides.at("body"), "Team");

    const ModelDefinition* pSword = models.GetDefinition(2);
    // Nested groups are joined with dots, outermost first.
    EXPECT_EQ(pSword->m_sFullName, "Units.Props.SWORD");
    // The empty lod is skipped without costing the model its valid one.
    EXPECT_EQ(pSword->GetLODCount(), 1);
    EXPECT_TRUE(pSword->m_Animations.empty());

    const std::vector<std::string> expected = {
        "ModelManager::LoadDefinitions : Definition 'Units.PEASANT' already loaded; aborting load!",
        "ModelManager::LoadDefinitions : Unable to load NULL model as LOD; Skipping",
        "ModelManager::LoadDefinitions : Unable to load NULL animation; Skipping",
    };
    for (const std::string& s : expected)
        EXPECT_TRUE(log.Contains(s)) << s;
    EXPECT_TRUE(
        log.Contains("ModelManager::LoadDefinitions : shader override of 'Units.PEASANT' needs a surface and "
                     "a shader; Skipping"));
    EXPECT_TRUE(
        log.Contains("ModelManager::LoadDefinitions : model without a name in group 'Units'; Skipping"));
}

TEST_F(AssetFixture, ModelLookupsIgnoreCaseAndRefuseBadIds)
{
    Load(MODELS, "<animations/>");
    ModelManager& models = ModelManager::Instance();
    struct Case_s
    {
        const char* m_szName;
        // The expected ID. A bare "PEASANT" gives 0 because a lookup needs the full name with its
        // groups, and an empty or null name gives 0 as well.
        uint32_t m_iID;
    } cases[] = {
        {"Units.PEASANT", 1}, {"units.peasant", 1}, {"UNITS.PROPS.SWORD", 2}, {"PEASANT", 0}, {"", 0},
        {nullptr, 0}};
    for (const Case_s& c : cases)
        EXPECT_EQ(models.GetDefinitionID(c.m_szName), c.m_iID) << (c.m_szName ? c.m_szName : "null");

    EXPECT_NE(models.GetModel(1, 2), nullptr); // last LOD
    EXPECT_EQ(models.GetModel(1, 3), nullptr); // LOD index == count
    EXPECT_EQ(models.GetModel(1, -1), nullptr);
    // ID 0 is what a failed name lookup returns, so passing it straight on yields null.
    EXPECT_EQ(models.GetModel(0u, 0), nullptr);
    EXPECT_EQ(models.GetModel(3u, 0), nullptr); // beyond the list
    EXPECT_EQ(models.GetDefinition(3), nullptr);
}

TEST_F(AssetFixture, MeshStreamsInAndOutAndReloadsOnNextUse)
{
    Load(MODELS, ANIMATIONS);
    ModelManager& models = ModelManager::Instance();
    // Index 2 after sorting is the LOD at distance 1500, which uses unit_far.tmesh.
    ModelInfo* pInfo = models.GetDefinition(1)->m_LODs[2].get();
    ASSERT_EQ(pInfo->m_spMesh, nullptr); // nothing loads while the file is read

    // Streaming the resource in is what loads the mesh and stores it in the LOD.
    Nimbral::StreamManager::Instance().SetLoaded(pInfo->m_spStreamResource, true);
    VDynamicMesh* pMesh = pInfo->m_spMesh;
    ASSERT_NE(pMesh, nullptr);
    // The way back, from a loaded mesh to the LOD that owns it.
    EXPECT_EQ(models.GetModelInfo(pMesh), pInfo);
    EXPECT_EQ(models.GetModel(pInfo), pMesh); // held: no second load
    EXPECT_EQ(VDynamicMesh::GetLoadCount(), 1);
    // The model's pattern attached the set of every matching animation (one file: one set).
    EXPECT_EQ(pMesh->GetSequenceSetCount(), 1);
    // The pattern "units.peasant.*" matches Idle, Walk_A and Walk_B, which all name the same file,
    // so Walk is reachable through the single attached set.
    EXPECT_NE(pMesh->GetSequence("Walk", VIS_MODELANIM_SKELETAL), nullptr);

    // Streaming out makes the LOD give up its mesh, so pMesh is not used past this point. The next
    // GetModel loads the file again, which raises the count from 1 to 2.
    Nimbral::StreamManager::Instance().SetLoaded(pInfo->m_spStreamResource, false);
    EXPECT_EQ(pInfo->m_spMesh, nullptr);
    EXPECT_NE(models.GetModel(pInfo), nullptr);
    EXPECT_EQ(VDynamicMesh::GetLoadCount(), 2);
}

// A mesh loaded for a model gets its lighting shaders from the application's shader provider,
// once per load; a mesh already loaded and a mesh that fails do not ask.
TEST_F(AssetFixture, ALoadedMeshAsksTheShaderProviderForItsShaders)
{
    // Records each mesh it is asked about, so both the number and the order of requests can be
    // compared.
    struct Provider : IVisShaderProvider_cl
    {
        void CreateLightingShaderForModel(VDynamicMesh* pMesh) override { m_Meshes.push_back(pMesh); }
        std::vector<VDynamicMesh*> m_Meshes;
    } provider;
    // Unit gets ID 1 and Lost gets ID 2. The file lost.tmesh is not written by the fixture, so
    // loading that model fails.
    Load(R"(<models><model name="Unit"><lod path="models/unit.tmesh"/></model>
      <model name="Lost"><lod path="models/lost.tmesh"/></model></models>)", "<animations/>");
    Vision::Renderer.SetShaderProvider(&provider);
    VDynamicMesh* pMesh = ModelManager::Instance().GetModel(1, 0);
    // The mesh is already held, so this call must not reach the provider again.
    ModelManager::Instance().GetModel(1, 0);
    VisLogCapture log;
    EXPECT_EQ(ModelManager::Instance().GetModel(2, 0), nullptr);
    // The provider lives on this test's stack, so the renderer has to drop its pointer before the
    // function ends.
    Vision::Renderer.SetShaderProvider(nullptr);
    ASSERT_NE(pMesh, nullptr);
    // Three requests leave exactly one entry: the first load asked, the repeat and the failed load
    // did not.
    EXPECT_EQ(provider.m_Meshes, std::vector<VDynamicMesh*>{pMesh});
}

TEST_F(AssetFixture, MeshThatFailsIsReportedOnEveryAttempt)
{
    Load(MODELS, "<animations/>");
    // The file exists and is well formed; only this mark makes its load fail.
    VDynamicMesh::SetFailing("models/unit_far.tmesh", true);
    // Started after Load, so the warnings that MODELS causes while being read are not captured.
    VisLogCapture log;
    EXPECT_EQ(ModelManager::Instance().GetModel(1, 2), nullptr);
    // The failure is not remembered: the second call tries again and warns again.
    EXPECT_EQ(ModelManager::Instance().GetModel(1, 2), nullptr);
    // Each comparison adds 0 or 1, so only warnings with exactly this text are counted.
    size_t iCount = 0;
    for (const std::string& s : log.GetTexts(VLogLevel_e::Warning))
        iCount += s == "Unable to load model 'models/unit_far.tmesh'; aborting!";
    EXPECT_EQ(iCount, 2u);
}

TEST_F(AssetFixture, ModelResourcesListMeshesAnimationsAndTexture)
{
    Load(
        R"(<models><model name="a"><lod path="models/unit.tmesh"/><lod path="models/unit_far.tmesh" distance="9"/>
             <animation name="units.peasant.walk*"/><ambient_occlusion path="tex/ao.png"/></model></models>)",
        ANIMATIONS);
    Nimbral::ResourcePackage package;
    // With LOD index 0 only the nearest mesh is listed, and unit_far.tmesh is left out.
    ModelManager::Instance().GetDefinition(1)->AddResources(package, 0);
    // Walk_A and Walk_B both match the pattern but share a file, so that file appears once.
    const std::vector<Nimbral::ResourcePackage::Entry_t> expected = {
        {"Static/Dynamic Meshes", "models/unit.tmesh"},
        {"Animations", "anims/unit.tanim"},
        {"Textures", "tex/ao.png"}};
    EXPECT_EQ(package.GetEntries(), expected);

    Nimbral::ResourcePackage loaded;
    ModelManager::Instance().GetLoadedResources(loaded);
    // Reading the definitions loads nothing, so the list of loaded resources is still empty.
    EXPECT_TRUE(loaded.GetEntries().empty());
    Nimbral::ResourcePackage all;
    ModelManager::Instance().GetAllResources(all);
    // Both meshes, the animation file and the texture make four.
    EXPECT_EQ(all.GetEntries().size(), 4u);
}

// Load asserts that both loaders return true, so such a file counts as read although it gives no
// definitions. The warning, one for each file, is the only sign of it.
TEST_F(AssetFixture, FileOpeningWithADeclarationYieldsNothingButWarns)
{
    VisLogCapture log;
    Load("<?xml version=\"1.0\"?><models><model name=\"a\"/></models>",
         "<?xml version=\"1.0\"?><animations><animation name=\"a\" sequence=\"s\" file=\"f\"/></animations>");
    EXPECT_EQ(ModelManager::Instance().GetDefinitionCount(), 0u);
    EXPECT_EQ(AnimationManager::sm_singleton.GetDefinitionCount(), 0u);
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 2u);
    // The model file is read first, so its warning comes first.
    EXPECT_TRUE(log.GetTexts(VLogLevel_e::Warning)[0].find("models.xml") != std::string::npos);
}

TEST_F(AssetFixture, AnimationFileNamesPropsEventsAndWarnings)
{
    VisLogCapture log;
    Load(MODELS, ANIMATIONS);
    AnimationManager& anims = AnimationManager::sm_singleton;
    ASSERT_EQ(anims.GetDefinitionCount(), 3u);
    const AnimationDefinition* pIdle = anims.GetDefinition(1);
    // Here the whole name, groups included, is in upper case, unlike the full name of a model.
    EXPECT_EQ(pIdle->m_sName, "UNITS.PEASANT.IDLE");
    EXPECT_FALSE(pIdle->m_bNoBlend); // "TRUE" is not "true"
    EXPECT_TRUE(anims.GetDefinition(2)->m_bNoBlend);

    // Three props are written and two are kept. The one without a model is dropped, while the one
    // naming an unknown model stays with ID 0.
    ASSERT_EQ(pIdle->m_Props.size(), 2u);
    EXPECT_EQ(pIdle->m_Props[0]->m_iModelID, 2u);
    EXPECT_EQ(pIdle->m_Props[0]->m_iAnimationID, 3u); // a later animation, resolved after reading
    EXPECT_EQ(pIdle->m_Props[1]->m_iModelID, 0u);
    // "run" matches no animation, which leaves 0 and does not cost the animation its prop.
    EXPECT_EQ(pIdle->m_Props[1]->m_iAnimationID, 0u);

    // Four events are written; the two that are kept stay in file order.
    ASSERT_EQ(pIdle->m_Events.size(), 2u);
    EXPECT_EQ(pIdle->m_Events[0]->m_sName, "OnStep");
    EXPECT_FLOAT_EQ(pIdle->m_Events[0]->m_fTime, 0.5f); // frame 20 at 40 per second
    // An event without a name gets one made from its arguments and time: the type Sound, the sound
    // step and 0.25 printed with six decimals.
    EXPECT_EQ(pIdle->m_Events[1]->m_sName, "Sound.step.0.250000");
    EXPECT_NE(dynamic_cast<Nimbral::SoundEventArgs*>(pIdle->m_Events[1]->m_spArgs.GetPtr()), nullptr);
    // The generated name is registered like a written one, and the event carries the registered
    // ID.
    EXPECT_EQ(Nimbral::EventDefinitionManager::Instance().GetEventID("Sound.step.0.250000", false),
              pIdle->m_Events[1]->m_iEventID);
    // The event of an unknown args type keeps no arguments and, having no name, is dropped; so
    // is the event without a time.

    const std::vector<std::string> expectedWarnings = {
        "AnimationManager::LoadDefinitions : Unable to load prop without a valid model ID; Skipping.",
        "AnimationManager::LoadDefinitions : Invalid args type for event; Continuing without them.",
        "AnimationManager::LoadDefinitions : No frame time specified for event; Skipping.",
        "AnimationManager::LoadDefinitions : Unable to generate event name for 'Units.Peasant.IDLE'; "
        "skipping...",
        "AnimationManager::LoadDefinitions : Definition 'Units.Peasant.IDLE' already loaded; Skipping!",
        "AnimationManager::LoadDefinitions : Unable to load NULL sequence; Skipping!",
        "AnimationManager::LoadDefinitions : Unable to load NULL file name; Skipping!",
    };
    for (const std::string& s : expectedWarnings)
        EXPECT_TRUE(log.Contains(s)) << s;
    EXPECT_TRUE(log.Contains("AnimationManager::LoadDefinitions : Unable to load NULL animation name for "
                             "group 'Units.Peasant'; Skipping."));
}

TEST_F(AssetFixture, AnimationNamesAndPatterns)
{
    Load("<models/>", ANIMATIONS);
    AnimationManager& anims = AnimationManager::sm_singleton;
    // A trailing "*" matches by prefix without regard to case, and alone it matches every
    // animation. The two repeated patterns check that a second request answers like the first, for
    // a hit as well as for a miss.
    struct Case_s
    {
        const char* m_szName;
        // The first match in reading order, or 0 for none.
        uint32_t m_iID;
        std::vector<uint32_t> m_IDs; // the caller's list afterwards (starts as {99})
    } cases[] = {
        {"units.peasant.idle", 1, {1}},
        {"UNITS.PEASANT.IDLE", 1, {1}},
        {"Units.Peasant.Idle", 1, {1}},
        {"units.peasant.walk*", 2, {2, 3}},
        {"units.peasant.walk*", 2, {2, 3}}, // served from the prefix cache
        {"*", 1, {1, 2, 3}},
        {"run*", 0, {99}},
        {"run*", 0, {99}},
        {"units.peasant.run", 0, {99}},
    };
    for (const Case_s& c : cases)
    {
        // The 99 is a marker: a hit replaces the caller's list, so it vanishes, while a miss
        // leaves the list untouched.
        std::vector<uint32_t> ids = {99};
        EXPECT_EQ(anims.GetDefinitionID(c.m_szName, &ids), c.m_iID) << c.m_szName;
        EXPECT_EQ(ids, c.m_IDs) << c.m_szName;
    }
    VisLogCapture log;
    // The list argument is optional. Null and empty names both give 0, each with its own warning.
    EXPECT_EQ(anims.GetDefinitionID(nullptr), 0u);
    EXPECT_EQ(anims.GetDefinitionID(""), 0u);
    EXPECT_TRUE(log.Contains("AnimationManager::GetDefinitionID : Cannot process a NULL string; Aborting"));
    EXPECT_TRUE(log.Contains("AnimationManager::GetDefinitionID : Cannot process an empty string; Aborting"));
}

// A pattern asked before any animation matched it (here by the reader itself, for a name
// written with a "*") finds the animations read after it.
TEST_F(AssetFixture, AnEmptyPatternAnswerIsAskedAgain)
{
    // While reading "Walk*" the reader looks up that very name before any animation exists, and so
    // gets an empty answer for the pattern.
    Load("<models/>", R"(<animations name="Units">
    <animation name="Walk*" sequence="Walk" file="anims/unit.tanim"/>
    <animation name="Walk_A" sequence="Walk" file="anims/unit.tanim"/>
  </animations>)");
    AnimationManager& anims = AnimationManager::sm_singleton;
    std::vector<uint32_t> ids;
    // Had that empty answer been kept, this would return 0. Instead it finds ID 1, whose own name
    // contains the star, and ID 2, Walk_A.
    EXPECT_EQ(anims.GetDefinitionID("units.walk*", &ids), 1u);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
}

TEST_F(AssetFixture, FailedAnimationSetIsRetriedAndWarnedEachTime)
{
    Load("<models/>", ANIMATIONS);
    AnimationManager& anims = AnimationManager::sm_singleton;
    VisAnimSequenceSetManager_cl::GlobalManager().SetFailing("anims/unit.tanim", true);
    VisLogCapture log;
    EXPECT_EQ(anims.GetAnimationSet(1), nullptr);
    // Animations 1 and 2 share the file, yet the second call tries to load it again, because a
    // failed load is not cached.
    EXPECT_EQ(anims.GetAnimationSet(2), nullptr);
    size_t iCount = 0;
    for (const std::string& s : log.GetTexts(VLogLevel_e::Warning))
        iCount += s == "AnimationManager::GetAnimationSet : Failed to load animation set from the file "
                       "'anims/unit.tanim'";
    EXPECT_EQ(iCount, 2u);

    VisAnimSequenceSetManager_cl::GlobalManager().SetFailing("anims/unit.tanim", false);
    // Once the mark is gone the next request succeeds, with no reset of the manager in between.
    VisAnimSequenceSet_cl* pSet = anims.GetAnimationSet(1);
    ASSERT_NE(pSet, nullptr);
    EXPECT_EQ(anims.GetAnimationSet(3), pSet); // one file, one cached set
    EXPECT_EQ(anims.GetAnimationSet(0u), nullptr);
    // Failed attempts count too: two failures and one success make 3, and the request for
    // animation 3 added none.
    EXPECT_EQ(VisAnimSequenceSetManager_cl::GlobalManager().GetLoadCount(), 3);
    EXPECT_FLOAT_EQ(pSet->GetSequence("Idle", VIS_MODELANIM_SKELETAL)->GetLength(), 2.0f);
    // The name alone is not enough: Wave exists only as a vertex sequence.
    EXPECT_EQ(pSet->GetSequence("Wave", VIS_MODELANIM_SKELETAL), nullptr);
    EXPECT_NE(pSet->GetSequence("Wave", VIS_MODELANIM_VERTEX), nullptr);
}

TEST_F(AssetFixture, StandInFileReadersRefuseMalformedFiles)
{
    struct Case_s
    {
        // The first two cases pass the length 19 because a string built from a plain literal would
        // end at the zero byte and lose the text after it.
        std::string m_sText;
        // Chooses the reader: true for the mesh reader, false for the animation reader.
        bool m_bMesh;
        // A length of 0 loads and a negative one does not. Bone b with parent 1 is refused because
        // 1 is its own index. Near 86400 floats are 0.0078125 apart, so 86400.01 becomes the very
        // next float and is already too long.
        bool m_bLoads;
    } cases[] = {
        // A name with a zero byte in it is refused (it would be cut short where it is used).
        {std::string("tmesh 1\nsurface \0a\n", 19), true, false},
        {std::string("tmesh 1\nbone a\0 -1\n", 19), true, false},
        {"tmesh 1\nsurface a\n", true, true},
        {"tmesh 1\nbone a -1\nbone b 0\n", true, true},
        {"tmesh 1\nbone a -1\nbone b 1\n", true, false}, // a parent must come first
        {"tmesh 2\n", true, false},
        {"tmesh 1\nbbox 0 0 0 1 1\n", true, false},
        {"", true, false},
        {"tanim 1\nsequence A skeletal 0\n", false, true},
        {"tanim 1\nsequence A skeletal -0.5\n", false, false},
        {"tanim 1\nsequence A skeletal 1 x\n", false, false},
        {"tanim 1\nsequence A bones 1\n", false, false},
        // Numbers are finite; a length is at most a day (86400 s), the next float is refused.
        {"tmesh 1\nbbox 0 0 0 1 1 inf\n", true, false},
        {"tmesh 1\nbbox nan 0 0 1 1 1\n", true, false},
        {"tanim 1\nsequence A skeletal 86400\n", false, true},
        {"tanim 1\nsequence A skeletal 86400.01\n", false, false},
        {"tanim 1\nsequence A skeletal inf\n", false, false},
        {"tanim 1\nsequence A skeletal 1 nan\n", false, false},
    };
    for (const Case_s& c : cases)
    {
        // One file name serves all cases, so each load has to read the text afresh: the case with
        // the wrong parent follows two meshes that loaded and must still fail.
        m_Dir.Write("f.txt", c.m_sText);
        VisLogCapture log;
        const bool bLoaded =
            c.m_bMesh ? VDynamicMesh::LoadDynamicMesh("f.txt", true, false) != nullptr
                      : VisAnimSequenceSetManager_cl::GlobalManager().LoadAnimSequenceSet("f.txt") != nullptr;
        EXPECT_EQ(bLoaded, c.m_bLoads) << c.m_sText;
        // A refused file logs exactly one warning and an accepted one logs none.
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), c.m_bLoads ? 0u : 1u) << c.m_sText;
    }
}
