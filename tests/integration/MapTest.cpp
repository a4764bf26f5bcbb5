/*
 * Holds the bundled map files to the code that writes and reads them. The maps are generated
 * afresh and compared byte for byte. Damaged or re-versioned copies, made in memory from the good
 * castle bytes, then go through the archive loader. The remaining tests unpack the castle map's
 * entries and parse them with the game's own readers, up to loading its scene into the engine.
 * That last step works on process-wide managers, so it sets them up before the load and takes its
 * scene and factory out again afterwards.
 */
#include "TestSupport.h"

#include "entities/MathUtils.h"
#include "nimbral/FileManager.h"
#include "nimbral/MapArchive.h"
#include "scenario/EstateMapInfo.h"
#include "scenario/MapSettings.h"
#include "terrain/TerrainVegetation.h"
#include "vision/VArchive.h"
#include "vision/VEditableTerrain.h"
#include "vision/VSceneFile.h"
#include "vision/VTerrainDecorationModel.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace
{
// Gives the file's raw bytes, zero bytes included. A file that cannot be opened gives an empty
// string and no error, so callers that go on to index or cut the result check its size first.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
} // namespace

TEST(MapTest, TheBundledMapsAreWhatTheGeneratorWrites)
{
    // The generator's argument for each map (none: the castle map), and the file it is bundled as.
    const std::pair<const char*, const char*> maps[] = {{"", "castle"}, {" siege4", "siege4"}};
    // Each argument brings its own leading space because it is appended after the closing quote:
    // "" leaves the command with the output path alone, " siege4" adds a second argument.
    for (const auto& [argument, name] : maps)
    {
        SCOPED_TRACE(name);
        TestSupport::TempDir dir;
        const std::string path = (dir.Path() / (std::string(name) + ".trmap")).string();
        const TestSupport::ProcessResult run =
            TestSupport::RunProcess("'" + TestSupport::MapGeneratorPath() + "' '" + path + "'" + argument);
        // Without a clean exit there is no file worth comparing, so the test stops here and shows
        // the generator's output.
        ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;
        EXPECT_EQ(ReadFile(TestSupport::SourceDir() + "/game/Maps/" + name + ".trmap"), ReadFile(path));
    }
    // A map name the generator does not know must end in exit code 2. The output path is
    // /dev/null, so the run leaves no file behind.
    const TestSupport::ProcessResult unknown =
        TestSupport::RunProcess("'" + TestSupport::MapGeneratorPath() + "' /dev/null siege5");
    EXPECT_EQ(2, unknown.m_iExitCode) << unknown.m_sOutput;
}

TEST(MapTest, DamagedMapsAreRefusedWhole)
{
    const std::string good = ReadFile(TestSupport::SourceDir() + "/game/Maps/castle.trmap");
    ASSERT_FALSE(good.empty());
    Nimbral::MapArchive map;
    ASSERT_TRUE(map.LoadFromBuffer(reinterpret_cast<const uint8_t*>(good.data()), good.size(), "castle"));
    ASSERT_NE(nullptr, map.GetEntry(Nimbral::MapArchive::SCENE_ENTRY));

    // The bytes are owned by each case, because every damaged copy differs and may hold zero
    // bytes; the size is passed on with them.
    struct Case
    {
        const char* m_szName;
        std::string m_sBytes;
    };
    // The cuts fall at different depths: 6 bytes end just inside the version that begins at byte
    // 4, while the last two cases are a single byte short and a single byte long, so the loader
    // has to account for the exact length.
    std::vector<Case> cases = {{"empty", ""},
                               {"cut header", good.substr(0, 6)},
                               {"cut entry", good.substr(0, 40)},
                               {"cut end", good.substr(0, good.size() - 1)},
                               {"extra byte", good + "x"}};
    // A flipped byte anywhere: the version, the count, an entry's name, size, checksum and
    // bytes, and the file checksum.
    for (size_t at : {size_t(5), size_t(9), size_t(15), size_t(20), size_t(24), size_t(30), good.size() / 2,
                      good.size() - 5, good.size() - 1})
    {
        std::string flipped = good;
        // Flipping one bit changes the byte whatever its value, for example 0x02 becomes 0x42, so
        // no case can turn out identical to the good file.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x40);
        cases.push_back({"flipped byte", flipped});
    }
    std::string escaping = good;
    // Two characters replace two, so the length and all later offsets stay as they were.
    escaping.replace(14, 2, ".."); // the entry name turns into a path upwards
    cases.push_back({"escaping name", escaping});
    for (const Case& c : cases)
    {
        // A fresh capture for each case, so the count of one warning below belongs to this load
        // alone.
        VisLogCapture log;
        Nimbral::MapArchive damaged;
        // An entry set before the load shows whether a refused file disturbs what the archive
        // already held.
        damaged.SetEntry("keep", {1, 2, 3});
        EXPECT_FALSE(damaged.LoadFromBuffer(reinterpret_cast<const uint8_t*>(c.m_sBytes.data()),
                                            c.m_sBytes.size(), "castle"))
            << c.m_szName;
        EXPECT_EQ(1u, log.Count(VLogLevel_e::Warning)) << c.m_szName;
        EXPECT_NE(nullptr, damaged.GetEntry("keep")) << c.m_szName; // nothing half-loaded
    }
}

// Builds a version 1 file out of a version 2 one: the last four bytes, the file checksum, are
// dropped and the version byte at offset 4 is set to 1. Version 3 must be refused.
TEST(MapTest, AMapFromBeforeTheFileChecksumStillLoads)
{
    const std::string good = ReadFile(TestSupport::SourceDir() + "/game/Maps/castle.trmap");
    ASSERT_GT(good.size(), 16u);
    // Pins the version the bundled map has now. If the format moves on, the test stops here
    // instead of cutting up a layout it does not know.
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

// A bare name gets both the folder and the extension, an extension already there is not doubled,
// and a name with a folder of its own stays out of "Maps/".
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
    // Nothing left over means the reader and the stored entry agree on the layout; a field known
    // to only one side would show up here or in the values below.
    EXPECT_EQ(0u, settingsIn.GetBytesLeft());
    EXPECT_EQ(1, details.m_iMapType);
    EXPECT_EQ(1, details.m_iGameType);
    EXPECT_EQ(4, details.m_iMaxPlayers);

    std::string briefing;
    ASSERT_NE(nullptr, map.GetEntry("briefing_text.dat"));
    EXPECT_TRUE(MapSettings_s::ParseMissionBriefing(*map.GetEntry("briefing_text.dat"), briefing));
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the opening words.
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
    // Fatal on a mismatch, because the loop below indexes four entries.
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
    // Positions are fractions of the map: 0.203125 is 13/64, that is 13 cells up on a map of 64.
    EXPECT_NEAR(0.203125f, info.GetEntries()[0].m_vKeepPosition.y, 1e-6);
}

// The forest north of the river and west of the ford is the scene's decoration: pines of one
// engine model that the game's factory makes vegetation of, standing on the ground of their own
// sector, in more sectors than one, clear of the river's valley.
TEST(MapTest, TheBundledMapsForestIsVegetation)
{
    const std::string bytes = ReadFile(TestSupport::SourceDir() + "/game/Maps/castle.trmap");
    Nimbral::MapArchive map;
    ASSERT_TRUE(map.LoadFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "castle"));
    const std::vector<uint8_t>* scene = map.GetEntry(Nimbral::MapArchive::SCENE_ENTRY);
    ASSERT_NE(nullptr, scene);
    Nimbral::FileManager::Instance().SetDataDirectory(TestSupport::SourceDir() + "/game");
    VTerrainDecorationModelManager& decoration = VTerrainDecorationModelManager::GlobalManager();
    // The factory has to be registered before the scene is loaded, as the model's type, checked
    // further down, depends on it.
    decoration.RegisterFactory(&TorvaneBase::TerrainDecorationEntityModelFactory::ms_instance);
    VisLogCapture log;
    ASSERT_TRUE(VSceneFile::LoadFromBuffer(scene->data(), scene->size(), "castle"));
    EXPECT_EQ(0u, log.Count(VLogLevel_e::Warning))
        << (log.Count(VLogLevel_e::Warning) ? log.GetTexts(VLogLevel_e::Warning)[0] : "");

    ASSERT_EQ(1u, decoration.GetGroups().size());
    const VTerrainDecorationGroup& pines = decoration.GetGroups()[0];
    EXPECT_EQ("models/vegetation/pine.model", pines.m_sFile);
    // The cast gives null when the model is of another class, so it proves that the game's factory
    // made it.
    auto* model = dynamic_cast<TorvaneBase::TerrainVegetation*>(pines.m_spModel.GetPtr());
    ASSERT_NE(nullptr, model);
    EXPECT_TRUE(model->m_bValid);
    // More than one instanced batch's worth.
    EXPECT_GT(pines.m_Instances.size(), size_t(TorvaneBase::TerrainVegetation::MAX_BATCH));

    const VEditableTerrain* terrain = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    ASSERT_NE(nullptr, terrain);
    const float sectorSize = terrain->GetConfig().m_vSectorSize[0];
    const int32_t sectorsX = terrain->GetConfig().m_iSectorCount[0];
    std::set<int32_t> sectors;
    std::vector<const VTerrainDecorationInstance*> instances;
    for (const VTerrainDecorationInstance& pine : pines.m_Instances)
    {
        // The position is the last element of each row of four in the transform.
        const float x = pine.m_fTransform[3], y = pine.m_fTransform[7], z = pine.m_fTransform[11];
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        // The river's centre line swings 1400 either side of y = 6400. At x = 0 the sine is 0, so
        // a pine there must stand beyond y = 7300.
        const float riverY = 6400.0f + 1400.0f * TorvaneBase::FastSin(x / 2600.0f);
        EXPECT_GT(y, riverY + 900.0f) << "in the river's valley";
        EXPECT_LT(x, 5600.0f) << "east of the forest, at the ford or beyond";
        EXPECT_NEAR(terrain->GetHeightAtWorldPos(VisVector_cl(x, y, 0.0f)), z, 1.0f) << "off the ground";
        // Sectors are numbered row by row. With 8 sectors across, a pine 2.5 sectors along x and
        // 3.2 along y is in sector 2 + 3 * 8 = 26.
        EXPECT_EQ(static_cast<int32_t>(x / sectorSize) + static_cast<int32_t>(y / sectorSize) * sectorsX,
                  pine.m_iSector);
        sectors.insert(pine.m_iSector);
        // These point into the group's own list, so they are used up before the scene is unloaded.
        instances.push_back(&pine);
    }
    EXPECT_GT(sectors.size(), 1u);
    // Tinted by the terrain, the forest draws in batches of one sector each.
    for (const auto& batch : TorvaneBase::TerrainVegetation::PlanBatches(
             instances.data(), static_cast<int>(instances.size()), true))
        for (int i = 0; i < batch.m_iCount; ++i)
            ASSERT_EQ(batch.m_iSector, instances[static_cast<size_t>(batch.m_iFirst + i)]->m_iSector);

    // The scene goes first and the factory its vegetation came from second; both live in global
    // managers that outlast this test.
    VSceneFile::Unload();
    decoration.UnregisterFactory(&TorvaneBase::TerrainDecorationEntityModelFactory::ms_instance);
}
