#include "TerrainWorld.h"

#include "nimbral/EditableTexture.h"
#include "terrain/TerrainManager.h"
#include "vision/VSceneFile.h"
#include "vision/VSceneLoader.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace TorvaneBase;

namespace
{
class SceneFileTest : public ::testing::Test
{
protected:
    void SetUp() override { TerrainManager::sm_singleton.JoinCallbacks(); }
    void TearDown() override
    {
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        TerrainManager::sm_singleton.DeInit();
        VSceneFile::Unload();
    }

    // A scene with a 4 x 4 sector terrain and a tint map with one marked texel.
    std::vector<uint8_t> MakeScene()
    {
        VTerrainManager::GlobalManager().SetTerrain(
            TerrainTest::MakeTerrain(6400.0f, [](int x, int y) { return static_cast<float>(x - y); }));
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
        EXPECT_EQ(terrain->GetSector(i)->GetTintTexture(), tint->GetGPUTexture());
        EXPECT_EQ(terrain->GetSector(i)->GetRenderDataTintTexture(), tint->GetGPUTexture());
    }

    // Through a file as well.
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "terrain_scene_test.vscene";
    ASSERT_TRUE(VSceneFile::SaveToFile(path.c_str()));
    VSceneFile::Unload();
    ASSERT_TRUE(VSceneFile::LoadFromFile(path.c_str()));
    EXPECT_FLOAT_EQ(VTerrainManager::GlobalManager().GetResourceByIndex(0)->GetHeightSample(7, 2), 5.0f);
    std::filesystem::remove(path);
}

TEST_F(SceneFileTest, ATerrChunkWithoutTintKeepsTheEarlierTint)
{
    VSmartPtr<Nimbral::EditableTexture> earlier = new Nimbral::EditableTexture(128, 128, 4, 1);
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
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 6), "truncated header"});
    for (size_t cut : {size_t(12), size_t(20), good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut), ""});
    std::vector<uint8_t> flipped = good;
    flipped[good.size() / 3] ^= 0x10;
    cases.push_back({"corrupted terrain", flipped, "checksum"});
    std::vector<uint8_t> tintFlip = good;
    tintFlip[good.size() - 100] ^= 0x01;
    cases.push_back({"corrupted tint", tintFlip, "checksum"});
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    cases.push_back({"trailing byte", trailing, "after the last chunk"});
    std::vector<uint8_t> version = good;
    version[4] = 9;
    cases.push_back({"future version", version, "version"});

    for (const Case& c : cases)
    {
        VisLogCapture log;
        EXPECT_FALSE(VSceneFile::LoadFromBuffer(c.m_Bytes.data(), c.m_Bytes.size(), "broken")) << c.m_szWhat;
        ASSERT_EQ(log.Count(VLogLevel_e::Warning), 1u) << c.m_szWhat;
        const std::string text = log.GetTexts(VLogLevel_e::Warning)[0];
        EXPECT_NE(text.find("cannot load scene 'broken'"), std::string::npos) << text;
        EXPECT_NE(text.find("nothing was loaded"), std::string::npos) << text;
        EXPECT_NE(text.find(c.m_szReason), std::string::npos) << c.m_szWhat << ": " << text;
        EXPECT_EQ(VTerrainManager::GlobalManager().GetResourceByIndex(0), earlier) << c.m_szWhat;
        EXPECT_EQ(TerrainManager::sm_singleton.GetTintMap(), earlierTint.GetPtr()) << c.m_szWhat;
    }
}

TEST_F(SceneFileTest, ATerrainRecordOutOfRangeIsRefused)
{
    VTerrainConfig config;
    config.m_iSectorCount[0] = 0;
    VisLogCapture log;
    EXPECT_EQ(VEditableTerrain::Create(config), nullptr);
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
}
