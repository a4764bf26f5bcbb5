/*
 * Saves scenes to memory or a file, loads them back and compares the terrain, tint map and
 * decoration that arrive. The tests go through VSceneFile, while the results sit in process-wide
 * managers: VTerrainManager holds the terrain, TerrainManager the tint and
 * VTerrainDecorationModelManager the decoration groups. The scene builders therefore unload after
 * saving, so that what is found later comes from the bytes. Refused loads are checked against the
 * state set up before, which must not have changed.
 */
#include "TerrainWorld.h"

#include "TestSupport.h"
#include "nimbral/EditableTexture.h"
#include "nimbral/FileManager.h"
#include "terrain/TerrainManager.h"
#include "terrain/TerrainVegetation.h"
#include "vision/VSceneFile.h"
#include "vision/VSceneLoader.h"
#include "vision/VTerrainDecorationModel.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

using namespace TorvaneBase;

namespace
{
// Fixture for scenes with terrain and tint. TerrainManager joins the callbacks before a scene is
// loaded, since the tests count on it to answer scene events, for instance to hand the tint to the
// sectors.
class SceneFileTest : public ::testing::Test
{
protected:
    void SetUp() override { TerrainManager::sm_singleton.JoinCallbacks(); }
    void TearDown() override
    {
        // The end of a world is played by hand: the before-unload step and DeInit run ahead of the
        // scene's unloading, the after-unload step behind it.
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        TerrainManager::sm_singleton.DeInit();
        VSceneFile::Unload();
        // As a world's end does: the next test's grid is sized as in a fresh process.
        TerrainManager::sm_singleton.OnAfterWorldUnloaded();
    }

    // A scene with a 4 x 4 sector terrain and a tint map with one marked texel.
    std::vector<uint8_t> MakeScene()
    {
        // Height x - y tells the axes apart, so swapped coordinates would show: sample (7, 2) is
        // 5, while (2, 7) is -5.
        VTerrainManager::GlobalManager().SetTerrain(
            TerrainTest::MakeTerrain(6400.0f, [](int x, int y) { return static_cast<float>(x - y); }));
        // 128 x 128 texels of four bytes, filled with 128; only byte 1 of texel (3, 4) differs.
        VSmartPtr<Nimbral::EditableTexture> tint = new Nimbral::EditableTexture(128, 128, 4, 128);
        tint->SetByte(3, 4, 1, 200);
        TerrainManager::sm_singleton.SetTintMap(tint);
        std::vector<uint8_t> bytes = VSceneFile::SaveToBuffer();
        VSceneFile::Unload();
        TerrainManager::sm_singleton.SetTintMap(nullptr);
        return bytes;
    }
};
} // namespace

TEST_F(SceneFileTest, ASavedSceneLoadsBackWithItsTerrainAndTint)
{
    const std::vector<uint8_t> bytes = MakeScene();
    ASSERT_TRUE(VSceneFile::LoadFromBuffer(bytes.data(), bytes.size()));
    VEditableTerrain* terrain = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    ASSERT_NE(terrain, nullptr);
    // Neighbouring sectors share their border samples: four sectors of 32 steps give 4 x 32 + 1 =
    // 129.
    EXPECT_EQ(terrain->GetSamplesX(), 129);
    EXPECT_FLOAT_EQ(terrain->GetHeightSample(7, 2), 5.0f);
    Nimbral::EditableTexture* tint = TerrainManager::sm_singleton.GetTintMap();
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->GetByte(3, 4, 1), 200);
    EXPECT_EQ(tint->GetByte(0, 0, 0), 128);

    // Scene loaded: the tint reaches every sector.
    ASSERT_TRUE(TerrainManager::sm_singleton.OnAfterWorldLoaded(false));
    Vision::Callbacks.OnAfterSceneLoaded.TriggerCallbacks();
    for (int32_t i = 0; i < terrain->GetSectorCount(); ++i)
    {
        // Pointers are compared: the sector and its render data must both refer to the tint's own
        // GPU texture, not to a copy.
        EXPECT_EQ(terrain->GetSector(i)->GetTintTexture(), tint->GetGPUTexture());
        EXPECT_EQ(terrain->GetSector(i)->GetRenderDataTintTexture(), tint->GetGPUTexture());
    }

    // Through a file as well.
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "terrain_scene_test.vscene";
    ASSERT_TRUE(VSceneFile::SaveToFile(path.c_str()));
    // Without this the height check below could pass on the terrain still in memory.
    VSceneFile::Unload();
    ASSERT_TRUE(VSceneFile::LoadFromFile(path.c_str()));
    EXPECT_FLOAT_EQ(VTerrainManager::GlobalManager().GetResourceByIndex(0)->GetHeightSample(7, 2), 5.0f);
    std::filesystem::remove(path);
}

TEST_F(SceneFileTest, ATerrChunkWithoutTintKeepsTheEarlierTint)
{
    VSmartPtr<Nimbral::EditableTexture> earlier = new Nimbral::EditableTexture(128, 128, 4, 1);
    // The tint is unset while the scene is saved, so none is written, and set before loading,
    // which must leave that very object in place.
    TerrainManager::sm_singleton.SetTintMap(nullptr);
    const std::vector<uint8_t> bytes = VSceneFile::SaveToBuffer(); // no tint written
    TerrainManager::sm_singleton.SetTintMap(earlier);
    ASSERT_TRUE(VSceneFile::LoadFromBuffer(bytes.data(), bytes.size()));
    EXPECT_EQ(TerrainManager::sm_singleton.GetTintMap(), earlier.GetPtr());
}

TEST_F(SceneFileTest, TruncatedOrCorruptedScenesAreRefusedWhole)
{
    const std::vector<uint8_t> good = MakeScene();
    // What a refused load must leave alone: an earlier terrain and tint.
    VEditableTerrain* earlier = TerrainTest::MakeTerrain(100.0f, [](int, int) { return 1.0f; });
    VTerrainManager::GlobalManager().SetTerrain(earlier);
    VSmartPtr<Nimbral::EditableTexture> earlierTint = new Nimbral::EditableTexture(128, 128, 4, 7);
    TerrainManager::sm_singleton.SetTintMap(earlierTint);

    struct Case
    {
        const char* m_szWhat;
        std::vector<uint8_t> m_Bytes;
        const char* m_szReason;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "bad header"});
    // Six bytes reach past the start of the version at offset 4 but do not fill the header.
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 6), "truncated header"});
    for (size_t cut : {size_t(12), size_t(20), good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut), ""});
    std::vector<uint8_t> flipped = good;
    // One flipped bit a third into the file falls in the terrain's data, the one 100 bytes before
    // the end in the tint's. Both offsets depend on the order and size of the chunks, so a new
    // layout may move them to other data.
    flipped[good.size() / 3] ^= 0x10;
    cases.push_back({"corrupted terrain", flipped, "checksum"});
    std::vector<uint8_t> tintFlip = good;
    tintFlip[good.size() - 100] ^= 0x01;
    cases.push_back({"corrupted tint", tintFlip, "checksum"});
    std::vector<uint8_t> trailing = good;
    // The chunks are whole here and their checksums match; the one byte left over is what gets the
    // file refused.
    trailing.push_back(0);
    cases.push_back({"trailing byte", trailing, "after the last chunk"});
    std::vector<uint8_t> version = good;
    version[4] = 9;
    cases.push_back({"future version", version, "version"});

    for (const Case& c : cases)
    {
        VisLogCapture log;
        EXPECT_FALSE(VSceneFile::LoadFromBuffer(c.m_Bytes.data(), c.m_Bytes.size(), "broken")) << c.m_szWhat;
        // A refusal logs exactly one warning; with none the test must stop here, as the next line
        // takes the first text.
        ASSERT_EQ(log.Count(VLogLevel_e::Warning), 1u) << c.m_szWhat;
        const std::string text = log.GetTexts(VLogLevel_e::Warning)[0];
        EXPECT_NE(text.find("cannot load scene 'broken'"), std::string::npos) << text;
        EXPECT_NE(text.find("nothing was loaded"), std::string::npos) << text;
        EXPECT_NE(text.find(c.m_szReason), std::string::npos) << c.m_szWhat << ": " << text;
        // A refused load must not replace anything on the way: even an equal terrain built anew
        // would have another address.
        EXPECT_EQ(VTerrainManager::GlobalManager().GetResourceByIndex(0), earlier) << c.m_szWhat;
        EXPECT_EQ(TerrainManager::sm_singleton.GetTintMap(), earlierTint.GetPtr()) << c.m_szWhat;
    }
}

TEST_F(SceneFileTest, ATerrainRecordOutOfRangeIsRefused)
{
    VTerrainConfig config;
    // A sector count of 0 along one side is enough for Create to return null with a single
    // warning.
    config.m_iSectorCount[0] = 0;
    VisLogCapture log;
    EXPECT_EQ(VEditableTerrain::Create(config), nullptr);
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
}

namespace
{
// A scene whose terrain carries decoration: pines (an engine model file, which the game's
// factory turns into vegetation) over three sectors, and boulders of another kind of file that
// no factory takes.
class SceneDecorationTest : public SceneFileTest
{
protected:
    void SetUp() override
    {
        SceneFileTest::SetUp();
        // The box's upper z of 700 is what the loading test looks for in the vegetation's own box.
        m_Data.Write("trees/pine.model",
                     "tmesh 1\nbbox -60 -60 0 60 60 700\nsurface bark\nsurface needles\n");
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
    }
    void TearDown() override
    {
        VTerrainDecorationModelManager::GlobalManager().RemoveAllGroups();
        SceneFileTest::TearDown();
    }

    static VTerrainDecorationInstance Instance(float x, float y, int32_t iSector)
    {
        VTerrainDecorationInstance instance;
        // The transform is stored row by row, four values a row, so indices 3, 7 and 11 hold the
        // position's x, y and z.
        instance.m_fTransform[3] = x;
        instance.m_fTransform[7] = y;
        instance.m_fTransform[11] = 0.5f;
        instance.m_iSector = iSector;
        return instance;
    }

    std::vector<uint8_t> MakeDecoratedScene()
    {
        VTerrainManager::GlobalManager().SetTerrain(
            TerrainTest::MakeTerrain(1600.0f, [](int, int) { return 0.0f; }));
        VTerrainDecorationModelManager& decoration = VTerrainDecorationModelManager::GlobalManager();
        decoration.AddInstance("trees/pine.model", Instance(100, 100, 0));
        // With sectors of 1600 units, four to a row, x 1700 lies in sector 1 and (6300, 6300) in
        // column 3 of row 3: 3 x 4 + 3 = 15. The boulder is added between pines, yet instances end
        // up grouped by file.
        decoration.AddInstance("rocks/boulder.vmesh", Instance(1700, 100, 1));
        decoration.AddInstance("trees/pine.model", Instance(1800, 200, 1));
        decoration.AddInstance("trees/pine.model", Instance(6300, 6300, 15));
        std::vector<uint8_t> bytes = VSceneFile::SaveToBuffer();
        VSceneFile::Unload();
        return bytes;
    }

    TestSupport::TempDir m_Data;
};

// A record of one group of the file and the instances' sectors, as the writer lays it out.
std::vector<uint8_t> DecorationRecord(const std::string& sFile, const std::vector<int32_t>& sectors)
{
    VTerrainDecorationModelManager manager;
    for (int32_t iSector : sectors)
    {
        VTerrainDecorationInstance instance;
        instance.m_iSector = iSector;
        manager.AddInstance(sFile.c_str(), instance);
    }
    std::vector<uint8_t> record;
    manager.WriteRecord(record);
    return record;
}

} // namespace

TEST_F(SceneDecorationTest, TheTerrainsDecorationComesBackWithItsVegetation)
{
    const std::vector<uint8_t> bytes = MakeDecoratedScene();
    EXPECT_TRUE(VTerrainDecorationModelManager::GlobalManager().GetGroups().empty()) << "unloading drops it";
    ASSERT_TRUE(VSceneFile::LoadFromBuffer(bytes.data(), bytes.size()));

    const std::vector<VTerrainDecorationGroup>& groups =
        VTerrainDecorationModelManager::GlobalManager().GetGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].m_sFile, "trees/pine.model");
    ASSERT_EQ(groups[0].m_Instances.size(), 3u);
    EXPECT_EQ(groups[0].m_Instances[1].m_iSector, 1);
    EXPECT_FLOAT_EQ(groups[0].m_Instances[1].m_fTransform[3], 1800.0f);
    EXPECT_FLOAT_EQ(groups[0].m_Instances[2].m_fTransform[7], 6300.0f);
    EXPECT_EQ(groups[0].m_Instances[2].m_iSector, 15);
    // The factory registered when the world began made the pines vegetation with their mesh.
    auto* pines = dynamic_cast<TerrainVegetation*>(groups[0].m_spModel.GetPtr());
    ASSERT_NE(pines, nullptr);
    EXPECT_TRUE(pines->m_bValid);
    EXPECT_EQ(pines->m_iModelID, 1);
    EXPECT_FLOAT_EQ(pines->m_LocalBBox.m_vMax.z, 700.0f);
    EXPECT_EQ(groups[1].m_sFile, "rocks/boulder.vmesh");
    EXPECT_EQ(groups[1].m_spModel, nullptr) << "no factory takes the file";

    // Holds only if groups and instances keep their order and the boulders are written although no
    // model was made for them.
    EXPECT_EQ(VSceneFile::SaveToBuffer(), bytes) << "written again byte for byte";
    // A scene without decoration leaves none behind.
    VSceneFile::Unload();
    VTerrainManager::GlobalManager().SetTerrain(
        TerrainTest::MakeTerrain(1600.0f, [](int, int) { return 0.0f; }));
    const std::vector<uint8_t> bare = VSceneFile::SaveToBuffer();
    // There is no Unload between the two loads: the second one itself must drop the groups of the
    // first.
    ASSERT_TRUE(VSceneFile::LoadFromBuffer(bytes.data(), bytes.size()));
    ASSERT_TRUE(VSceneFile::LoadFromBuffer(bare.data(), bare.size()));
    EXPECT_TRUE(VTerrainDecorationModelManager::GlobalManager().GetGroups().empty());
}

TEST_F(SceneDecorationTest, AScenesBadDecorationRefusesTheWholeScene)
{
    const std::vector<uint8_t> good = MakeDecoratedScene();
    // A handler that writes a decoration chunk of its own: one too many, or a bad one alone.
    struct ExtraChunk : IVisCallbackHandler_cl
    {
        std::vector<uint8_t> m_Record;
        void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
        {
            auto* chunk = static_cast<VSceneChunkDataObject_cl*>(pData);
            // The same event serves loading and saving, and the extra chunk belongs to saving
            // only.
            if (!chunk->IsLoading())
                chunk->WriteChunk(VSceneFile::DECORATION_CHUNK_ID, m_Record);
        }
    } extra;
    // Sector 0 exists, so this record is valid by itself and the scene is refused for having a
    // second chunk.
    extra.m_Record = DecorationRecord("a.model", {0});
    VSceneLoader::OnCustomChunkSerialization.RegisterCallback(&extra);
    VTerrainManager::GlobalManager().SetTerrain(
        TerrainTest::MakeTerrain(1600.0f, [](int, int) { return 0.0f; }));
    VTerrainDecorationModelManager::GlobalManager().AddInstance("trees/pine.model", Instance(1, 1, 0));
    const std::vector<uint8_t> twice = VSceneFile::SaveToBuffer();
    // With no groups left the scene writes no decoration chunk of its own, so the handler's is the
    // only one. Its sector 99 is off a terrain of 16 sectors, 0 to 15.
    VTerrainDecorationModelManager::GlobalManager().RemoveAllGroups();
    extra.m_Record = DecorationRecord("a.model", {99});
    const std::vector<uint8_t> badSector = VSceneFile::SaveToBuffer();
    // The handler must be off the list before extra goes out of scope, or the event would call a
    // dead object.
    VSceneLoader::OnCustomChunkSerialization.DeregisterCallback(&extra);
    VSceneFile::Unload();

    // Gives the refused loads something to leave alone: a terrain and two groups, pines and
    // boulders.
    ASSERT_TRUE(VSceneFile::LoadFromBuffer(good.data(), good.size()));
    VEditableTerrain* earlier = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    for (const auto& [what, bytes, reason] :
         {std::tuple{"two decoration chunks", twice, "more than one decoration chunk"},
          std::tuple{"a sector off the terrain", badSector, "sector 99 not on the terrain"}})
    {
        VisLogCapture log;
        EXPECT_FALSE(VSceneFile::LoadFromBuffer(bytes.data(), bytes.size(), "broken")) << what;
        ASSERT_EQ(log.Count(VLogLevel_e::Warning), 1u) << what;
        EXPECT_NE(log.GetTexts(VLogLevel_e::Warning)[0].find(reason), std::string::npos)
            << log.GetTexts(VLogLevel_e::Warning)[0];
        EXPECT_EQ(VTerrainManager::GlobalManager().GetResourceByIndex(0), earlier) << what;
        EXPECT_EQ(VTerrainDecorationModelManager::GlobalManager().GetGroups().size(), 2u) << what;
    }
}
