#include "TestSupport.h"

#include "nimbral/MapArchive.h"
#include "scenario/EstateMapInfo.h"
#include "scenario/MapSettings.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
} // namespace

TEST(MapTest, TheBundledMapIsWhatTheGeneratorWrites)
{
    TestSupport::TempDir dir;
    const std::string path = (dir.Path() / "castle.trmap").string();
    const TestSupport::ProcessResult run = TestSupport::RunProcess("'" + TestSupport::MapGeneratorPath() + "' '" + path + "'");
    ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;
    EXPECT_EQ(ReadFile(TestSupport::SourceDir() + "/game/Maps/castle.trmap"), ReadFile(path));
}

TEST(MapTest, DamagedMapsAreRefusedWhole)
{
    const std::string good = ReadFile(TestSupport::SourceDir() + "/game/Maps/castle.trmap");
    ASSERT_FALSE(good.empty());
    Nimbral::MapArchive map;
    ASSERT_TRUE(map.LoadFromBuffer(reinterpret_cast<const uint8_t*>(good.data()), good.size(), "castle"));
    ASSERT_NE(nullptr, map.GetEntry(Nimbral::MapArchive::SCENE_ENTRY));

    struct Case
    {
        const char* m_szName;
        std::string m_sBytes;
    };
    std::vector<Case> cases = {{"empty", ""}, {"cut header", good.substr(0, 6)}, {"cut entry", good.substr(0, 40)},
                               {"cut end", good.substr(0, good.size() - 1)}, {"extra byte", good + "x"}};
    // A flipped byte anywhere: the version, the count, an entry's name, size, checksum and
    // bytes, and the file checksum.
    for (size_t at : {size_t(5), size_t(9), size_t(15), size_t(20), size_t(24), size_t(30), good.size() / 2,
                      good.size() - 5, good.size() - 1})
    {
        std::string flipped = good;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x40);
        cases.push_back({"flipped byte", flipped});
    }
    std::string escaping = good;
    escaping.replace(14, 2, ".."); // the entry name turns into a path upwards
    cases.push_back({"escaping name", escaping});
    for (const Case& c : cases)
    {
        VisLogCapture log;
        Nimbral::MapArchive damaged;
        damaged.SetEntry("keep", {1, 2, 3});
        EXPECT_FALSE(damaged.LoadFromBuffer(reinterpret_cast<const uint8_t*>(c.m_sBytes.data()), c.m_sBytes.size(), "castle"))
            << c.m_szName;
        EXPECT_EQ(1u, log.Count(VLogLevel_e::Warning)) << c.m_szName;
        EXPECT_NE(nullptr, damaged.GetEntry("keep")) << c.m_szName; // nothing half-loaded
    }
}

TEST(MapTest, AMapFromBeforeTheFileChecksumStillLoads)
{
    const std::string good = ReadFile(TestSupport::SourceDir() + "/game/Maps/castle.trmap");
    ASSERT_GT(good.size(), 16u);
    ASSERT_EQ(2, good[4]);
    std::string old = good.substr(0, good.size() - 4);
    old[4] = 1;
    Nimbral::MapArchive map;
    ASSERT_TRUE(map.LoadFromBuffer(reinterpret_cast<const uint8_t*>(old.data()), old.size(), "old"));
    EXPECT_NE(nullptr, map.GetEntry(Nimbral::MapArchive::SCENE_ENTRY));
    old[4] = 3;
    EXPECT_FALSE(map.LoadFromBuffer(reinterpret_cast<const uint8_t*>(old.data()), old.size(), "newer"));
    EXPECT_EQ("the map file 'newer' is damaged (unknown version)", map.GetError());
}

TEST(MapTest, MapNames)
{
    EXPECT_EQ("Maps/castle.trmap", Nimbral::MapArchive::GetMapFileName("castle"));
    EXPECT_EQ("Maps/castle.trmap", Nimbral::MapArchive::GetMapFileName("castle.trmap"));
    EXPECT_EQ("Custom/x.trmap", Nimbral::MapArchive::GetMapFileName("Custom/x.trmap"));
}

// What the lobby reads of the bundled map without loading it: a multiplayer map for four played
// as "KotH", its briefing, one objective text per list, and four estates of which only the
// defender's castle has a keep.
TEST(MapTest, TheBundledMapCarriesItsRules)
{
    using namespace TorvaneBase;
    Nimbral::MapArchive map;
    ASSERT_TRUE(map.LoadFromFile((TestSupport::SourceDir() + "/game/Maps/castle.trmap").c_str()));
    const std::vector<uint8_t>* settings = map.GetEntry("map_settings.dat");
    ASSERT_NE(nullptr, settings);
    VArchive settingsIn(*settings);
    MapDetails_s details;
    details.Serialize(settingsIn);
    EXPECT_EQ(0u, settingsIn.GetBytesLeft());
    EXPECT_EQ(1, details.m_iMapType);
    EXPECT_EQ(1, details.m_iGameType);
    EXPECT_EQ(4, details.m_iMaxPlayers);

    std::string briefing;
    ASSERT_NE(nullptr, map.GetEntry("briefing_text.dat"));
    EXPECT_TRUE(MapSettings_s::ParseMissionBriefing(*map.GetEntry("briefing_text.dat"), briefing));
    EXPECT_EQ(0u, briefing.rfind("The defender holds the keep", 0)) << briefing;
    MapSettings_s::ObjectiveLists lists;
    ASSERT_NE(nullptr, map.GetEntry("world.sob"));
    EXPECT_TRUE(MapSettings_s::ParseObjectives(*map.GetEntry("world.sob"), lists));
    for (const std::vector<std::string>& list : lists)
        EXPECT_EQ(1u, list.size());

    const std::vector<uint8_t>* mapInfo = map.GetEntry(EstateMapInfo::FILE_NAME);
    ASSERT_NE(nullptr, mapInfo);
    VArchive infoIn(*mapInfo);
    EstateMapInfo info;
    info.Serialize(infoIn);
    ASSERT_FALSE(infoIn.IsFailed());
    EXPECT_EQ(0u, infoIn.GetBytesLeft());
    ASSERT_EQ(4u, info.GetEntries().size());
    const uint32_t owners[] = {1, 2, 3, 3};
    for (uint32_t i = 0; i < 4; ++i)
    {
        const EstateMapEntry_s& entry = info.GetEntries()[i];
        EXPECT_EQ(i, entry.m_iEstateID);
        EXPECT_EQ(owners[i], entry.m_iDefaultOwner) << i;
        EXPECT_EQ(i == 0, entry.m_bHasKeep) << i;
        EXPECT_FALSE(entry.m_Triangles.GetTriangles().empty()) << i;
    }
    // The keep on the southern mound, a quarter of the map from its west and a fifth from its south.
    EXPECT_EQ(0.25f, info.GetEntries()[0].m_vKeepPosition.x);
    EXPECT_NEAR(0.203125f, info.GetEntries()[0].m_vKeepPosition.y, 1e-6);
}
