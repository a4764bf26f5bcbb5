// The save file's envelope: checksum, versions, the map it was made on, and what a refused
// file leaves behind.
#include "framework/GameFramework.h"

#include "TestSupport.h"

#include "assets/PhysicsManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityProxy.h"
#include "environment/DayManager.h"
#include "environment/WeatherManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/SimulationManager.h"
#include "placement/PlacementProxy.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "scenario/CameraNodeManager.h"
#include "scenario/FireworksManager.h"
#include "scenario/MapMarkerManager.h"
#include "terrain/WaterManager.h"
#include "vision/VArchive.h"
#include "vision/VHash64.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"
#include "walls/WallManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace TorvaneBase;

namespace
{
const char* DEFINITIONS = R"(<definitions type="GenericEntityDefinition" groups="Building">
  <hut name="Hut"><scripting path="scripts/hut.lua"/></hut>
</definitions>)";

class SaveFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Data.Write("scripts/game.lua", "function Init() return 1 end");
        m_Data.Write("scripts/hut.lua", "counter = 3\nfunction OnInit(self) end");
        m_Data.Write("definitions/test.xml", DEFINITIONS);
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        Nimbral::FileManager::Instance().SetUserDirectory((m_User.Path() / "user").string());
        ASSERT_TRUE(GameFramework::Instance().Init(m_Params));
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        // The scene loader tells the game manager the map's checksum, as a map file's would.
        m_Game.SetSceneFunctions(
            [this](const char*)
            {
                m_Game.SetMapChecksum(m_iMapChecksum);
                return true;
            },
            {});
    }
    void TearDown() override
    {
        m_Game.UnloadWorld();
        GameFramework::Instance().DeInit();
    }

    // Two players with an estate each and three huts; saved to good.sgd, whose bytes are returned.
    std::string MakeAndSaveGame()
    {
        EXPECT_TRUE(m_Game.LoadWorld("castle"));
        Player* a = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(255, 0, 0));
        Player* b = PlayerManager::sm_singleton.CreatePlayer("Rival", VColorRef(0, 0, 255));
        Estate* first = EstateManager::sm_instance.CreateEstate();
        a->AddEstate(first);
        b->AddEstate(EstateManager::sm_instance.CreateEstate());
        EXPECT_TRUE(m_Game.NewGame());
        {
            Nimbral::ScopedSimulationTick tick;
            for (int i = 0; i < 3; ++i)
                if (GameEntity* hut = GameEntityManager::sm_singleton.Create(
                        "Hut", VisVector_cl(300.0f * (i + 1), 400, 0), VisVector_cl()))
                    hut->AddToWorld(first);
        }
        EXPECT_TRUE(m_Game.Save(Good().c_str(), false));
        return Read(Good());
    }

    std::string Good() const { return (m_User.Path() / "good.sgd").string(); }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // The envelope's checksum made right again after a change: the record inside has to catch it.
    static void Reseal(std::string& bytes)
    {
        const uint32_t crc =
            VSceneFile::Checksum(reinterpret_cast<const uint8_t*>(bytes.data()) + 12, bytes.size() - 12);
        for (int i = 0; i < 4; ++i)
            bytes[8 + i] = static_cast<char>(crc >> (8 * i));
    }

    // What frame version 5 added (the water, map-marker, camera-node and fireworks records), as
    // the managers would write them now; each found beside its neighbours in the frame, so a
    // short record cannot be matched elsewhere.
    struct FrameFiveRecords
    {
        std::string m_sWater, m_sDay, m_sMarkers, m_sWalls, m_sNodes, m_sFireworks, m_sWeather;
    };
    static FrameFiveRecords RecordsNow()
    {
        auto record = [](auto&& serialize)
        {
            VArchive ar;
            serialize(ar);
            const std::vector<uint8_t>& bytes = ar.GetBuffer();
            return std::string(bytes.begin() + 8, bytes.end());
        };
        return {record([](VArchive& ar) { WaterManager::ms_instance.OnSerialize(ar); }),
                record([](VArchive& ar) { DayManager::ms_instance.OnSerialize(ar); }),
                record([](VArchive& ar) { MapMarkerManager::sm_singleton.OnSerialize(ar); }),
                record([](VArchive& ar) { WallManager::m_sInstance.Serialize(ar); }),
                record([](VArchive& ar) { CameraNodeManager::sm_singleton.OnSerialize(ar); }),
                record([](VArchive& ar) { FireworksManager::sm_singleton.OnSerialize(ar); }),
                record([](VArchive& ar) { WeatherManager::ms_instance.OnSerialize(ar); })};
    }
    // The save as a version-4 frame: the records version 5 added cut out, the version lowered.
    static std::string AsFrameFour(std::string bytes, const FrameFiveRecords& r)
    {
        auto cut = [&bytes](const std::string& around, const std::string& kept)
        {
            const size_t at = bytes.find(around);
            EXPECT_NE(std::string::npos, at);
            if (at != std::string::npos)
                bytes.replace(at, around.size(), kept);
        };
        cut(r.m_sWater + r.m_sDay, r.m_sDay);
        cut(r.m_sMarkers + r.m_sWalls + r.m_sNodes, r.m_sWalls);
        cut(r.m_sFireworks + r.m_sWeather, r.m_sWeather);
        const size_t frame = bytes.find(std::string("\x05\0\0\0\x02\0\0\0", 8));
        EXPECT_NE(std::string::npos, frame);
        if (frame != std::string::npos)
            bytes[frame] = '\x04';
        Reseal(bytes);
        return bytes;
    }

    // The bytes of a save with a few bytes zeroed inside the first estate's record.
    static std::string ZeroInsideEstate(std::string bytes)
    {
        // The class name of the first estate object: its length, then the name.
        const size_t at = bytes.find(std::string("\x06\0\0\0Estate", 10));
        EXPECT_NE(std::string::npos, at);
        for (size_t i = at + 10; i < at + 18 && i < bytes.size(); ++i)
            bytes[i] = 0;
        return bytes;
    }

    TestSupport::TempDir m_Data;
    TestSupport::TempDir m_User;
    Nimbral::FrameworkParams m_Params;
    VisLogCapture m_Log;
    Nimbral::GameManager& m_Game = Nimbral::GameManager::Instance();
    uint32_t m_iMapChecksum = 0x12345678;
};
} // namespace

TEST_F(SaveFileTest, AFileThatFailsItsEnvelopeIsRefusedAndTheRunningGameStays)
{
    const std::string good = MakeAndSaveGame();
    ASSERT_GT(good.size(), 200u);
    ASSERT_EQ("TSAV", good.substr(0, 4));
    auto flip = [&](size_t at)
    {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
        return bytes;
    };
    std::string newerFile = good;
    newerFile[4] = 2;
    std::string newerGame = good;
    newerGame[16 + 8] = 3; // the saved-game version inside the archive
    Reseal(newerGame);
    struct Case_s
    {
        const char* m_szName;
        std::string m_sBytes;
        const char* m_szCause;
    };
    const Case_s cases[] = {
        {"flipped magic", flip(0), "is not a saved game"},
        {"flipped checksum field", flip(9), "failed its checksum"},
        {"flipped map checksum", flip(13), "failed its checksum"},
        {"flipped archive header", flip(17), "failed its checksum"},
        {"flipped byte at a third", flip(good.size() / 3), "failed its checksum"},
        {"flipped byte at a half", flip(good.size() / 2), "failed its checksum"},
        {"flipped last byte", flip(good.size() - 1), "failed its checksum"},
        {"cut by one byte", good.substr(0, good.size() - 1), "failed its checksum"},
        {"cut inside the envelope", good.substr(0, 15), "is cut short"},
        {"garbage", "garbage that is no save", "is not a saved game"},
        {"empty", "", "is not a saved game"},
        {"newer save file", newerFile,
         "is from a newer version (save file version 2; this game reads up to 1)"},
        {"newer saved game", newerGame,
         "is from a newer version (saved-game version 3; this game reads up to 2)"},
    };
    const int entities = Nimbral::EntityManager::Instance().GetEntityCount();
    ASSERT_EQ(3, entities);
    for (const Case_s& c : cases)
    {
        const std::filesystem::path path = m_User.Write("bad.sgd", c.m_sBytes);
        m_Log.Clear();
        EXPECT_FALSE(m_Game.LoadGame(path.string().c_str())) << c.m_szName;
        EXPECT_NE(std::string::npos, m_Game.GetLastError().find(c.m_szCause))
            << c.m_szName << ": " << m_Game.GetLastError();
        EXPECT_NE(std::string::npos, m_Game.GetLastError().find("bad.sgd")) << c.m_szName;
        EXPECT_EQ(1u, m_Log.Count(VLogLevel_e::Warning)) << c.m_szName;
        // Refused before anything was read into the game: the running game is as it was.
        EXPECT_TRUE(m_Game.IsGameLoaded()) << c.m_szName;
        EXPECT_EQ(entities, Nimbral::EntityManager::Instance().GetEntityCount()) << c.m_szName;
        EXPECT_EQ(2u, EstateManager::sm_instance.GetCount()) << c.m_szName;
    }
    EXPECT_FALSE(m_Game.LoadGame((m_User.Path() / "missing.sgd").string().c_str()));
    EXPECT_NE(std::string::npos, m_Game.GetLastError().find("missing.sgd' was not found"))
        << m_Game.GetLastError();
    EXPECT_TRUE(m_Game.IsGameLoaded());
}

TEST_F(SaveFileTest, ADamagedRecordInsideASoundEnvelopeFailsTheWholeLoad)
{
    const std::string good = MakeAndSaveGame();
    m_Game.UnloadWorld();
    std::string damaged = ZeroInsideEstate(good);
    Reseal(damaged);
    // The same damage in a save from before the envelope, which has no checksum to catch it.
    const std::string oldDamaged = ZeroInsideEstate(good.substr(16));
    for (const std::string& bytes : {damaged, oldDamaged})
    {
        const std::filesystem::path path = m_User.Write("damaged.sgd", bytes);
        EXPECT_FALSE(m_Game.LoadGame(path.string().c_str()));
        EXPECT_NE(std::string::npos, m_Game.GetLastError().find("damaged.sgd' is damaged ("))
            << m_Game.GetLastError();
        EXPECT_FALSE(m_Game.IsWorldLoaded());
        EXPECT_EQ(0, Nimbral::EntityManager::Instance().GetEntityCount());
        EXPECT_EQ(0u, EstateManager::sm_instance.GetCount());
        EXPECT_EQ(0u, PlayerManager::sm_singleton.GetCount());
    }
    // Bytes after the last record are damage too.
    std::string longer = good + "x";
    Reseal(longer);
    const std::filesystem::path path = m_User.Write("longer.sgd", longer);
    EXPECT_FALSE(m_Game.LoadGame(path.string().c_str()));
    EXPECT_NE(std::string::npos, m_Game.GetLastError().find("bytes after the end of the saved game"))
        << m_Game.GetLastError();
    EXPECT_FALSE(m_Game.IsWorldLoaded());
}

TEST_F(SaveFileTest, ASaveFromBeforeTheChecksumStillLoads)
{
    const std::string good = MakeAndSaveGame();
    m_Game.UnloadWorld();
    // Before the envelope a save file was the archive alone, byte for byte as inside it now.
    const std::filesystem::path old = m_User.Write("old.sgd", good.substr(16));
    m_iMapChecksum = 0x0BADF00D; // and it carries no map checksum to compare
    ASSERT_TRUE(m_Game.LoadGame(old.string().c_str())) << m_Game.GetLastError();
    EXPECT_EQ(3, Nimbral::EntityManager::Instance().GetEntityCount());
    EXPECT_EQ(2u, EstateManager::sm_instance.GetCount());
    EXPECT_EQ("", m_Game.GetLastError());
    // Saved again, it gets the envelope, with the map it is on now.
    const std::string again = (m_User.Path() / "again.sgd").string();
    ASSERT_TRUE(m_Game.Save(again.c_str(), false));
    const std::string bytes = Read(again);
    EXPECT_EQ("TSAV", bytes.substr(0, 4));
    EXPECT_EQ(good.substr(16), bytes.substr(16));
    EXPECT_EQ('\x0D', bytes[12]);
}

TEST_F(SaveFileTest, ASaveLoadsOnlyOntoTheMapItWasMadeOn)
{
    MakeAndSaveGame();
    m_Game.UnloadWorld();
    m_iMapChecksum = 0x12345679;
    EXPECT_FALSE(m_Game.LoadGame(Good().c_str()));
    EXPECT_NE(std::string::npos,
              m_Game.GetLastError().find(
                  "was made on a different version of the map 'castle' (map checksum 12345678; "
                  "the map found now has 12345679)"))
        << m_Game.GetLastError();
    EXPECT_FALSE(m_Game.IsWorldLoaded());
    EXPECT_EQ(0, Nimbral::EntityManager::Instance().GetEntityCount());

    m_iMapChecksum = 0x12345678;
    EXPECT_FALSE(m_Game.LoadGame(Good().c_str(), "island"));
    EXPECT_NE(std::string::npos, m_Game.GetLastError().find("was made on the map 'castle', not on 'island'"))
        << m_Game.GetLastError();
    EXPECT_FALSE(m_Game.IsWorldLoaded());
    ASSERT_TRUE(m_Game.LoadGame(Good().c_str(), "Castle")) << m_Game.GetLastError();
    EXPECT_EQ(3, Nimbral::EntityManager::Instance().GetEntityCount());
}

// The bytes a fixed game saves, pinned: work on how saving runs must not move a byte. The value
// changes only with a deliberate change of what a save holds.
TEST_F(SaveFileTest, AFixedGameSavesTheSameBytes)
{
    const std::string good = MakeAndSaveGame();
    const std::string archive = good.substr(16);
    // Each of the two estates carries its proximity layer: 65,536 cells on this 256 x 256 map.
    EXPECT_EQ(archive.size(), 133565u);
    EXPECT_EQ(VHash64::Of(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()),
              0xf4ca43eb016558bbull);
    EXPECT_EQ(m_Game.HashSaveGame(), 0xf4ca43eb016558bbull);
}

// A build preview is shown on one machine alone: while it stands and while it waits for its
// removal, the save, the state hash and the GUID counters are as if it never was.
TEST_F(SaveFileTest, ABuildPreviewIsNeitherSavedNorHashed)
{
    MakeAndSaveGame();
    const uint64_t iState = m_Game.HashGameState();
    const uint64_t iSave = m_Game.HashSaveGame();
    const size_t iEntities = Nimbral::EntityManager::Instance().GetEntityList().size();
    const std::map<uint32_t, uint64_t> counters = Nimbral::GUIDManager::Instance().GetNextInBuckets();
    // Shown as a hut, whose definition puts it in the "Building" group.
    GameEntityProxy* pPreview = PlacementProxy::Create(GameEntityManager::sm_singleton.GetDefinition("Hut"),
                                                       VisVector_cl(500, 500, 0));
    ASSERT_NE(pPreview, nullptr);
    EXPECT_TRUE(pPreview->GetGroups().empty());
    ASSERT_TRUE(Nimbral::GUIDManager::IsLocalGUID(pPreview->GetUniqueID()));
    ASSERT_EQ(iEntities + 1, Nimbral::EntityManager::Instance().GetEntityList().size());
    EXPECT_EQ(iState, m_Game.HashGameState());
    EXPECT_EQ(iSave, m_Game.HashSaveGame());
    EXPECT_EQ(counters, Nimbral::GUIDManager::Instance().GetNextInBuckets());
    PlacementProxy::Remove(pPreview);
    ASSERT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pPreview));
    EXPECT_EQ(iState, m_Game.HashGameState());
    EXPECT_EQ(iSave, m_Game.HashSaveGame());
}

TEST_F(SaveFileTest, TheSaveTheStateHashAndTheDumpAreTheSameBytes)
{
    const std::string good = MakeAndSaveGame();
    const std::string archive = good.substr(16);
    const uint64_t hash = VHash64::Of(reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
    EXPECT_EQ(hash, m_Game.HashSaveGame());
    const std::string dump = m_Game.DumpSaveGame();
    char head[128];
    std::snprintf(head, sizeof(head), "state castle tick %u bytes %zu hash %016llx\n",
                  Nimbral::SimulationManager::Instance().GetCurrentTick(), archive.size(),
                  static_cast<unsigned long long>(hash));
    EXPECT_EQ(0u, dump.find(head)) << dump;
    // Its sections add up to the whole, in the save's order.
    size_t bytes = 0;
    std::istringstream lines(dump.substr(dump.find('\n') + 1));
    std::vector<std::string> sections;
    for (std::string line; std::getline(lines, line);)
    {
        const size_t at = line.find(" bytes ");
        ASSERT_NE(std::string::npos, at) << line;
        sections.push_back(line.substr(line.find(' ') + 1, at - line.find(' ') - 1));
        bytes += std::stoul(line.substr(at + 7));
    }
    EXPECT_EQ(archive.size(), bytes);
    ASSERT_EQ(7u, sections.size());
    EXPECT_EQ("archive header", sections[0]);
    EXPECT_EQ("head", sections[1]);
    EXPECT_EQ(0u, sections[2].find("entity ")) << sections[2];
    EXPECT_EQ("removal queue", sections[5]);
    EXPECT_EQ("game data", sections[6]);
}

TEST(ScriptsOfAStartTest, AGameStartedAgainOnAnotherDataFolderRunsThatFoldersScripts)
{
    // Script files are compiled once per game: a second start must not run the first one's.
    TestSupport::TempDir first, second, user;
    first.Write("scripts/game.lua", "function Init() return 1 end\nfunction Version() return 1 end");
    second.Write("scripts/game.lua", "function Init() return 1 end\nfunction Version() return 2 end");
    Nimbral::FileManager::Instance().SetUserDirectory(user.Path().string());
    Nimbral::FrameworkParams params;
    int version = 0;
    for (const TestSupport::TempDir* data : {&first, &second})
    {
        Nimbral::FileManager::Instance().SetDataDirectory(data->Path().string());
        ASSERT_TRUE(GameFramework::Instance().Init(params));
        ASSERT_NE(nullptr, GameFramework::Instance().GetGameScript());
        EXPECT_TRUE(GameFramework::Instance().GetGameScript()->CallFunction("Version", ">i", &version));
        GameFramework::Instance().DeInit();
    }
    EXPECT_EQ(2, version);
}

// The physics manager's record (frame version 3 on) travels with the game: its count of ragdolls
// in use comes back; the pose manager's record leads the frame.
TEST_F(SaveFileTest, ThePhysicsAndPoseRecordsTravelWithTheGame)
{
    auto setRagdolls = [](int32_t iCount)
    {
        VArchive record;
        record << int32_t(1) << iCount;
        VArchive in(record.GetBuffer());
        PhysicsManager::sm_instance.OnSerialize(in);
    };
    setRagdolls(4);
    const std::string good = MakeAndSaveGame();
    // The frame: its version, then the pose manager's record (version 2, two empty lists).
    const std::string head("\x05\0\0\0\x02\0\0\0\0\0\0\0\0\0\0\0", 16);
    EXPECT_EQ(5, GameFramework::SAVE_FRAME_VERSION);
    EXPECT_NE(std::string::npos, good.find(head));
    m_Game.UnloadWorld();
    setRagdolls(0);
    ASSERT_TRUE(m_Game.LoadGame(Good().c_str())) << m_Game.GetLastError();
    EXPECT_EQ(4, PhysicsManager::sm_instance.GetRagdollCount());
}

// Markers, camera nodes and the fireworks travel with the game from frame version 5; a frame of
// version 4, which has none of their records, still loads and leaves them empty.
TEST_F(SaveFileTest, ShowPiecesTravelWithTheGameFromFrameFive)
{
    EXPECT_TRUE(m_Game.LoadWorld("castle"));
    PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(255, 0, 0));
    EXPECT_TRUE(m_Game.NewGame());
    MapMarker* marker = MapMarkerManager::sm_singleton.GetMarker(0x4D4B, true);
    marker->m_vPosition = VisVector_cl(123, 456, 7);
    marker->m_iHideTick = 0x0BEEF;
    CameraNodeManager::sm_singleton.CreateNewNode("GATEHOUSE")->m_fZoom = 4321.0f;
    CameraNodeManager::sm_singleton.MarkNodeAsStartupNode("GATEHOUSE");
    FireworksManager& fireworks = FireworksManager::sm_singleton;
    fireworks.SetMarkerAsFireEmitter(0x4D4B);
    fireworks.SetMarkerAsFireReceiver(0x5A5A);
    fireworks.SetMarkerAsExplosionGenerator(0x6B6B, true);
    fireworks.SetRunning(true);
    ASSERT_TRUE(m_Game.Save(Good().c_str(), false));
    const FrameFiveRecords records = RecordsNow();
    m_Game.UnloadWorld();
    EXPECT_TRUE(MapMarkerManager::sm_singleton.GetMarkers().empty());
    EXPECT_EQ(0, CameraNodeManager::sm_singleton.GetNodeCount());
    fireworks.ResetAllParameters();
    fireworks.SetRunning(false);

    ASSERT_TRUE(m_Game.LoadGame(Good().c_str())) << m_Game.GetLastError();
    const MapMarker* loaded = MapMarkerManager::sm_singleton.GetMarker(0x4D4B, false);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(VisVector_cl(123, 456, 7), loaded->m_vPosition);
    EXPECT_EQ(0x0BEEFu, loaded->m_iHideTick);
    EXPECT_EQ("GATEHOUSE", CameraNodeManager::sm_singleton.GetStartupNodeName());
    EXPECT_EQ(4321.0f, CameraNodeManager::sm_singleton.GetStartupNode()->m_fZoom);
    EXPECT_EQ(FIREWORKS_FIRE_EMITTER, fireworks.GetMarkerState(0x4D4B));
    EXPECT_EQ(FIREWORKS_FIRE_RECEIVER, fireworks.GetMarkerState(0x5A5A));
    EXPECT_TRUE(fireworks.IsMarkerSetAsExplosionGenerator(0x6B6B));
    EXPECT_TRUE(fireworks.IsRunning());
    m_Game.UnloadWorld();
    fireworks.ResetAllParameters();
    fireworks.SetRunning(false);

    // The same game as a version-4 frame.
    const std::string older = AsFrameFour(Read(Good()), records);
    const std::filesystem::path path = m_User.Write("four.sgd", older);
    ASSERT_TRUE(m_Game.LoadGame(path.string().c_str())) << m_Game.GetLastError();
    EXPECT_TRUE(MapMarkerManager::sm_singleton.GetMarkers().empty());
    EXPECT_EQ(0, CameraNodeManager::sm_singleton.GetNodeCount());
    EXPECT_TRUE(fireworks.GetEmitters().empty());
    EXPECT_FALSE(fireworks.IsRunning());
}

// The water's flow map travels with the game from frame version 5; a frame of version 4 has no
// water record and still loads, keeping whatever flow map the world has.
TEST_F(SaveFileTest, TheWaterFlowMapTravelsWithTheGameFromFrameVersionFive)
{
    const std::string plain = MakeAndSaveGame();
    const FrameFiveRecords records = RecordsNow();
    VSmartPtr<Nimbral::EditableTexture> flow = new Nimbral::EditableTexture(64, 64, 4, 0);
    flow->SetByte(10, 20, 2, 77);
    WaterManager::ms_instance.SetFlowMap(flow);
    const std::string withFlow = (m_User.Path() / "flow.sgd").string();
    ASSERT_TRUE(m_Game.Save(withFlow.c_str(), false));
    const std::string flowBytes = Read(withFlow);
    EXPECT_EQ(plain.size() + 16 + 64 * 64 * 4, flowBytes.size());

    m_Game.UnloadWorld();
    EXPECT_EQ(nullptr, WaterManager::ms_instance.GetFlowMap());
    ASSERT_TRUE(m_Game.LoadGame(withFlow.c_str())) << m_Game.GetLastError();
    ASSERT_NE(nullptr, WaterManager::ms_instance.GetFlowMap());
    EXPECT_EQ(77, WaterManager::ms_instance.GetFlowMap()->GetByte(10, 20, 2));
    // Saved again: the same bytes.
    const std::string again = (m_User.Path() / "again.sgd").string();
    ASSERT_TRUE(m_Game.Save(again.c_str(), false));
    EXPECT_EQ(flowBytes.substr(12), Read(again).substr(12));

    // Without its water record, as a version-4 frame.
    const std::string old = AsFrameFour(plain, records);
    const std::filesystem::path path = m_User.Write("four.sgd", old);
    m_Game.UnloadWorld();
    ASSERT_TRUE(m_Game.LoadGame(path.string().c_str())) << m_Game.GetLastError();
    EXPECT_EQ(3, Nimbral::EntityManager::Instance().GetEntityCount());
    EXPECT_EQ(2u, PlayerManager::sm_singleton.GetCount());
}
