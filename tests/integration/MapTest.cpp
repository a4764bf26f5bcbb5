#include "TestSupport.h"

#include "nimbral/MapArchive.h"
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
