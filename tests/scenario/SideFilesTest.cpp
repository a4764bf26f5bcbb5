/*
 * Feeds hand-built byte buffers to the briefing and objective parsers, then reads the same two
 * kinds of data back through a map archive mounted by the game manager. The byte builder chains
 * its writers, so each buffer is spelled out in file order. Both table tests seed the output with
 * old content, which separates inputs that leave it alone from inputs that clear it. The last test
 * works on the shared game manager, so it unmounts its map before it goes on.
 */
#include "scenario/MapSettings.h"

#include "TestSupport.h"

#include "nimbral/GameManager.h"
#include "nimbral/MapArchive.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
// Little-endian side-file bytes written field by field.
struct Bytes
{
    std::vector<uint8_t> m_Data;
    Bytes& U32(uint32_t v)
    {
        // The low byte goes out first whatever the host's byte order, so 0x0102 becomes 2, 1, 0,
        // 0.
        for (int i = 0; i < 4; ++i)
            m_Data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Bytes& Text(const std::string& s)
    {
        // A byte count comes first and no terminator follows, so an embedded zero stays in the
        // data.
        U32(static_cast<uint32_t>(s.size()));
        m_Data.insert(m_Data.end(), s.begin(), s.end());
        return *this;
    }
};
} // namespace

TEST(SideFilesTest, BriefingTexts)
{
    struct Case
    {
        const char* m_szName;
        std::vector<uint8_t> m_Data;
        std::string m_sExpected;
    };
    const std::string kept = "kept";
    // The explicit size 9 is needed: built from the literal alone, the string would end at the
    // zero and "junk" would never reach the parser.
    const Case cases[] = {
        {"plain", Bytes().Text("Hold the keep").m_Data, "Hold the keep"},
        {"cut at zero", Bytes().Text(std::string("Hold\0junk", 9)).m_Data, "Hold"},
        {"length 0 keeps", Bytes().U32(0).m_Data, kept},
        {"length to the last byte", {3, 0, 0, 0, 'a', 'b', 'c'}, "abc"},
        {"length one past the end", {4, 0, 0, 0, 'a', 'b', 'c'}, kept},
        {"no length", {1, 0}, kept},
    };
    for (const Case& c : cases)
    {
        std::string text = kept;
        MapSettings_s::ParseMissionBriefing(c.m_Data, text);
        EXPECT_EQ(c.m_sExpected, text) << c.m_szName;
    }
}

TEST(SideFilesTest, ObjectiveLists)
{
    using Lists = MapSettings_s::ObjectiveLists;
    struct Case
    {
        const char* m_szName;
        std::vector<uint8_t> m_Data;
        Lists m_Expected;
    };
    // From version 1 an entry takes at least 8 bytes, its index and its text length. A count of 2
    // over 8 remaining bytes therefore drops even the first, complete entry. Version 0 entries
    // carry no index.
    const Case cases[] = {
        {"empty file", {}, {}},
        {"no entries", Bytes().I32(1).U32(0).m_Data, {}},
        {"version 0 is all neutral", Bytes().I32(0).U32(2).Text("a").Text("b").m_Data,
         Lists{{{}, {}, {"a", "b"}}}},
        {"indices out of range are skipped",
         Bytes()
             .I32(1)
             .U32(5)
             .I32(0)
             .Text("win")
             .I32(3)
             .Text("x")
             .I32(-1)
             .Text("y")
             .I32(1)
             .Text("lose")
             .I32(2)
             .Text("n")
             .m_Data,
         Lists{{{"win"}, {"lose"}, {"n"}}}},
        {"count one past what the bytes hold", Bytes().I32(1).U32(2).I32(0).Text("").m_Data, {}},
        {"count the bytes just hold", Bytes().I32(1).U32(1).I32(0).Text("").m_Data, Lists{{{""}, {}, {}}}},
        {"huge count", Bytes().I32(1).U32(0xFFFFFFFF).m_Data, {}},
        {"length past the end", Bytes().I32(1).U32(1).I32(0).U32(100).m_Data, {}},
    };
    for (const Case& c : cases)
    {
        // A failed parse has to clear these, unlike the briefing text.
        Lists lists{{{"stale"}, {"stale"}, {"stale"}}};
        MapSettings_s::ParseObjectives(c.m_Data, lists);
        EXPECT_EQ(c.m_Expected, lists) << c.m_szName;
    }
}

TEST(SideFilesTest, ReadersUseTheMountedMap)
{
    TestSupport::TempDir dir;
    Nimbral::MapArchive map;
    map.SetEntry("briefing_text.dat", Bytes().Text("Siege").m_Data);
    map.SetEntry("world.sob", Bytes().I32(1).U32(1).I32(1).Text("Lose the keep").m_Data);
    const std::string path = (dir.Path() / "m.trmap").string();
    ASSERT_TRUE(map.SaveToFile(path.c_str()));

    Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    std::string briefing = "none";
    MapSettings_s::ObjectiveLists lists;
    MapSettings_s::ReadMissionBriefing(briefing);
    EXPECT_EQ("none", briefing) << "nothing mounted";

    ASSERT_TRUE(game.MountMap(path.c_str()));
    MapSettings_s::ReadMissionBriefing(briefing);
    MapSettings_s::ReadObjectivesInfoFile(lists);
    EXPECT_EQ("Siege", briefing);
    EXPECT_EQ((std::vector<std::string>{"Lose the keep"}), lists[MapSettings_s::OBJECTIVES_LOSE]);
    game.UnmountMap();
    MapSettings_s::ReadObjectivesInfoFile(lists);
    // The list still held the line read above, so reading with nothing mounted must empty it.
    EXPECT_TRUE(lists[MapSettings_s::OBJECTIVES_LOSE].empty());

    // A file that is no map mounts nothing.
    VisLogCapture log;
    const std::filesystem::path junk = dir.Write("junk.trmap", "not a map");
    EXPECT_FALSE(game.MountMap(junk.string().c_str()));
    EXPECT_EQ(nullptr, game.GetMountedFile("world.sob"));
}
