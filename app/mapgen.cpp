// torvane-mapgen: writes the bundled sample map, "castle": 64 x 64 cells of 200 units (12800
// units a side) of rolling hills, a river that winds across the map from west to east with a
// shallow ford in the middle, and two raised castle sites on either bank; the river, its ford and
// the moat round the southern castle are water pieces in the scene's "WATR" chunk; the forest north
// of the river and west of the ford is pines of terrain vegetation (the scene's decoration, drawn
// many at once; it blocks no one). Its walking mesh
// ("world.tok") leaves out the river's deep cells, so units cross at the ford.
//
//   torvane-mapgen FILE [MAP]  writes the map MAP (castle, the default, or siege4) to FILE
//                              (game/Maps/castle.trmap and game/Maps/siege4.trmap in the tree)
//
// "siege4" is the map for scale (Siege4Map.h): 256 x 256 cells of gentle hills, two castles in
// the south and two camps in the north, four lords in two teams. Its heights are sampled every
// 400 units (the castle map's every 100) and it has no water or forest, so the file stays small.
//
// Besides the scene and the walking mesh the map carries its rules, as the map tools write them:
// the scene's "SCNR" chunk (the scenario's events and the map's scenario script text), and the
// side files the lobby reads without loading the map: "map_settings.dat" (its details),
// "briefing_text.dat" (the briefing), "world.sob" (the objective texts) and
// "estate_map_info.dat" (each estate's outline, keep and default owner).
//
// Heights use only the library's own float arithmetic (its fast sine), so the same program
// writes the same bytes on every machine.

#include "SampleMap.h"
#include "Siege4Map.h"

#include "entities/MathUtils.h"
#include "grid/ContextLayer.h"
#include "grid/Location.h"
#include "nimbral/MapArchive.h"
#include "os/ReplaceFile.h"
#include "pathfinding/PathFindingManager.h"
#include "scenario/EstateMapInfo.h"
#include "scenario/ScenarioManager.h"
#include "terrain/TerrainManager.h"
#include "terrain/WaterManager.h"
#include "vision/VArchive.h"
#include "vision/VEditableTerrain.h"
#include "vision/VSceneChunkDataObject.h"
#include "vision/VSceneFile.h"
#include "vision/VSceneLoader.h"
#include "vision/VTerrainDecorationModel.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr int SECTORS = 4;
constexpr float SECTOR_SIZE = 3200.0f;
constexpr int SAMPLES_PER_SECTOR = 32; // a sample every 100 units

float Square(float x)
{
    return x * x;
}

using SampleMap::InFord;

// How far a world position lies from the river's middle line.
float RiverDistance(float x, float y)
{
    const float riverY = SampleMap::RiverY(x);
    return y > riverY ? y - riverY : riverY - y;
}

// Height at a world position: hills, a river valley with a ford, two castle mounds.
float HeightAt(float x, float y)
{
    using TorvaneBase::FastSin;
    float height = 260.0f + 180.0f * FastSin(x / 1700.0f) * FastSin(y / 2100.0f + 1.0f) +
                   90.0f * FastSin((x + y) / 900.0f);
    // The river: a valley along a curve across the map, shallow near the middle (the ford).
    const float distance = RiverDistance(x, y);
    if (distance < 900.0f)
    {
        const float depth = InFord(x) ? 120.0f : 420.0f;
        const float t = 1.0f - distance / 900.0f;
        height -= depth * t * t;
    }
    // The castle sites: low flat-topped mounds, the defender's south of the river, the
    // attacker's camp north of it.
    const float siteA = Square(x - 3200.0f) + Square(y - 2600.0f);
    const float siteB = Square(x - 9600.0f) + Square(y - 10400.0f);
    if (siteA < 1200.0f * 1200.0f)
        height = height < 420.0f ? 420.0f : height;
    if (siteB < 1000.0f * 1000.0f)
        height = height < 360.0f ? 360.0f : height;
    return height;
}

// The walking mesh: cells whose centre lies in the deep river are impassable. Empty when the
// mesh could not be written.
using BlockedCell_f = bool (*)(float fCentreX, float fCentreY);

bool CastleBlocked(float cx, float cy)
{
    return RiverDistance(cx, cy) < 400.0f && !InFord(cx);
}

std::string BuildWalkingMesh(const std::string& sScratchPath, BlockedCell_f pBlocked)
{
    using namespace TorvaneBase;
    // The terrain's world set-up fixes the grid (64 cells of 200) and makes the layers.
    TerrainManager::sm_singleton.OnAfterWorldLoaded(false);
    ContextLayer* context = TerrainManager::sm_singleton.GetContextLayer();
    for (int16_t y = 0; y < Location::DIMENSION; ++y)
        for (int16_t x = 0; x < Location::DIMENSION; ++x)
        {
            const float cx = (static_cast<float>(x) + 0.5f) * Location::SIZE;
            const float cy = (static_cast<float>(y) + 0.5f) * Location::SIZE;
            if (pBlocked && pBlocked(cx, cy))
                context->Set(Location(x, y), 0x8000, false, false);
        }
    PathFindingManager& pathFinder = PathFindingManager::sm_singleton;
    if (!pathFinder.Init())
        return std::string();
    pathFinder.BuildAndSaveMeshAroundTerrainObstructions(sScratchPath.c_str());
    pathFinder.DeInit();
    std::ifstream in(sScratchPath, std::ios::binary);
    std::string mesh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::remove(sScratchPath.c_str());
    return mesh;
}

// ---------------------------------------------------------------------------------------------
// The water: the river in two pieces (the deep "River" and the shallow "Ford" across the
// middle), and the "Moat" ring around the defender's castle mound. Pieces follow the terrain
// (the tiled mesh floats them just above it); their look comes from definitions/water.xml
// when the game loads the map.

// Boxes along the river's middle line and round the mound, as SampleMap gives them: the runner
// marks the same cells as water on a new game's logic layer.
void PlaceWater()
{
    using namespace TorvaneBase;
    using namespace SampleMap;
    WaterManager& water = WaterManager::ms_instance;
    TiledMeshObject* river = water.CreateRiver();
    river->SetWaterType("River");
    TiledMeshObject* ford = water.CreateRiver();
    ford->SetWaterType("Ford");
    for (float x = 0.0f; x < SECTORS * SECTOR_SIZE; x += RIVER_STEP)
    {
        const float cx = x + RIVER_STEP / 2.0f;
        const float cy = RiverY(cx);
        TiledMeshObject* piece = InFord(cx) ? ford : river;
        piece->GetTiledMesh()->PlaceOnTerrain(VisVector_cl(cx, cy, 0.0f),
                                              VisVector_cl(RIVER_STEP, RIVER_WIDTH, 0.0f));
    }
    TiledMeshObject* moat = water.CreateMoat();
    moat->SetWaterType("Moat");
    for (int i = 0; i < MOAT_PIECES; ++i)
        moat->GetTiledMesh()->PlaceOnTerrain(VisVector_cl(MoatPieceX(i), MoatPieceY(i), 0.0f),
                                             VisVector_cl(MOAT_BOX, MOAT_BOX, 0.0f));
}

// ---------------------------------------------------------------------------------------------
// The forest: pines on a 250-unit grid over the neutral forest estate (north of the river, west
// of the ford), each nudged off the grid, turned and sized by a hash of its grid place, standing
// clear of the river's valley and of the map's edge.

constexpr const char* PINE_MODEL = "models/vegetation/pine.model";
constexpr float FOREST_STEP = 250.0f;
constexpr float FOREST_EAST_EDGE = 5200.0f; // the ford begins at 5600
constexpr float FOREST_VALLEY_MARGIN = 1000.0f;
constexpr float FOREST_MAP_MARGIN = 200.0f;

// A few well-mixed bits of a grid place (an integer hash: the same on every machine).
uint32_t PlaceHash(uint32_t x, uint32_t y)
{
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

float Unit(uint32_t iBits)
{
    return static_cast<float>(iBits & 0xFFFFu) / 65535.0f;
}

void PlaceForest()
{
    using TorvaneBase::FastCos;
    using TorvaneBase::FastSin;
    VTerrainDecorationModelManager& decoration = VTerrainDecorationModelManager::GlobalManager();
    const float side = SECTORS * SECTOR_SIZE;
    uint32_t gx = 0;
    for (float x = FOREST_MAP_MARGIN; x < FOREST_EAST_EDGE; x += FOREST_STEP, ++gx)
    {
        uint32_t gy = 0;
        for (float y = FOREST_MAP_MARGIN; y < side - FOREST_MAP_MARGIN; y += FOREST_STEP, ++gy)
        {
            const uint32_t h = PlaceHash(gx, gy);
            const float px = x + (Unit(h) - 0.5f) * 0.6f * FOREST_STEP;
            const float py = y + (Unit(h >> 16) - 0.5f) * 0.6f * FOREST_STEP;
            const float riverY = SampleMap::RiverY(px);
            if (py < riverY + FOREST_VALLEY_MARGIN)
                continue;
            const uint32_t h2 = PlaceHash(gy + 7919u, gx);
            const float yaw = 6.2831853f * Unit(h2);
            const float scale = 0.8f + 0.4f * Unit(h2 >> 16);
            const float c = FastCos(yaw) * scale, s = FastSin(yaw) * scale;
            VTerrainDecorationInstance pine;
            const float transform[12] = {c,    -s, 0.0f, px,   s,     c,
                                         0.0f, py, 0.0f, 0.0f, scale, HeightAt(px, py)};
            std::copy(std::begin(transform), std::end(transform), std::begin(pine.m_fTransform));
            // The margins keep every pine on the terrain, so its sector is one of the map's.
            pine.m_iSector =
                static_cast<int32_t>(px / SECTOR_SIZE) + static_cast<int32_t>(py / SECTOR_SIZE) * SECTORS;
            decoration.AddInstance(PINE_MODEL, pine);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The map's rules

// The details: a multiplayer map for four, played as "KotH" (the keep is the hill); both maps
// are.
constexpr int32_t DETAILS_VERSION = 4;
constexpr int32_t MAP_TYPE_MULTIPLAYER = 1;
constexpr int32_t GAME_TYPE_KING_OF_THE_HILL = 1;
constexpr int32_t MAX_PLAYERS = 4;

void WriteDetails(VArchive& ar)
{
    ar << DETAILS_VERSION << MAP_TYPE_MULTIPLAYER << int32_t(0) << false << GAME_TYPE_KING_OF_THE_HILL
       << false << MAX_PLAYERS;
}

// Texts in the scenario chunk: uint32 length, then the bytes.
void WriteText(VArchive& ar, const std::string& sText)
{
    ar << static_cast<uint32_t>(sText.size());
    for (char c : sText)
        ar << static_cast<uint8_t>(c);
}

// The plain side files ("briefing_text.dat", "world.sob") are bare little-endian fields, without
// an archive's header.
void PutU32(std::vector<uint8_t>& out, uint32_t iValue)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(iValue >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, const std::string& sText)
{
    PutU32(out, static_cast<uint32_t>(sText.size()));
    out.insert(out.end(), sText.begin(), sText.end());
}

const char* const BRIEFING =
    "The defender holds the keep on the southern mound; the attacker's camp lies across the river, beyond "
    "the ford. The attacker has twenty minutes to take the keep. If the keep still stands when they are "
    "up, the defender wins.";

// The objective texts the lobby lists: win (0), lose (1), neutral (2), told for the defender.
const std::pair<int32_t, const char*> OBJECTIVE_TEXTS[] = {
    {0, "Hold the keep for twenty minutes"},
    {1, "The keep falls"},
    {2, "The herald calls the halfway mark"},
};

// The scenario's events, written as version 8 records. The objectives' progress functions are
// the scenario script's ("scripts/scenario/scenario.lua"); the other events' functions are the
// map's own, in its script text below. The events are judged when the game starts, at every
// dawn (a day is a minute of game time) and, for the keep, whenever a lord dies; whether the keep
// has fallen is judged every five seconds as well, since siege engines bring a keep down
// without a lord dying. A saved game keeps the countdown, so a loaded game judges on the ticks
// of the game played straight.
struct Event_s
{
    const char* m_szName;
    std::vector<const char*> m_Functions;
    const char* m_szActions;
    std::vector<int32_t> m_Callbacks;
    bool m_bObjective;
    const char* m_szDescription;
    const char* m_szImage;
    int32_t m_iKind;
    int32_t m_iObjectiveID;
    float m_fTimer;
    uint32_t m_iDay;
    int32_t m_iDayMode;
    bool m_bRatio;
    bool m_bCountdown;
};

constexpr int32_t EVENT_VERSION = 8;
// The callback id of "OnLordDied" in "definitions/scenario.xml".
constexpr int32_t CALLBACK_LORD_DIED = 1;
constexpr int32_t KIND_WIN = 0;
constexpr int32_t KIND_LOSE = 1;
constexpr int32_t KIND_NONE = 2;
constexpr int32_t DAY_ALWAYS = 5;
constexpr int32_t DAY_FROM = 3; // the current day is the event's day or later
// How often the keep's fall is judged: soon enough that the game ends within moments of it,
// seldom enough that the check costs nothing (every 200 ticks).
constexpr float KEEP_WATCH_SECONDS = 5.0f;

// clang-format off
const Event_s EVENTS[] = {
    // name, progress functions, actions, callbacks, objective, description, image, kind, objective id,
    // timer, day, day mode, ratio display, countdown display
    {"HoldTheKeep", {"KeepHeldSeconds"}, "OnKeepHeld", {}, true, "$OBJECTIVE_HOLD_THE_KEEP", "objective_keep",
     KIND_WIN, 1, -1.0f, 0, DAY_ALWAYS, false, true},
    {"TheKeepFalls", {"KeepFallen"}, "OnKeepFallen", {CALLBACK_LORD_DIED}, true, "$OBJECTIVE_THE_KEEP_FALLS",
     "objective_keep_fallen", KIND_LOSE, 2, KEEP_WATCH_SECONDS, 0, DAY_ALWAYS, false, false},
    {"HalfTime", {"HalfTimeReached"}, "AnnounceHalfTime", {}, false, "", "", KIND_NONE, -1, -1.0f, 0, DAY_ALWAYS,
     false, false},
    {"SecondDay", {}, "AnnounceSecondDay", {}, false, "", "", KIND_NONE, -1, -1.0f, 1, DAY_FROM, false, false},
};
// clang-format on

// The map's scenario script text: the map's own numbers and the functions of its events.
const char* const SCENARIO_TEXT = R"lua(-- The castle map: the keep to hold, and for how long.
CastleMap = { keepGroup = "Keep&Estate1", holdSeconds = 1200 }

function HalfTimeReached(self)
    return GameLib.GetCurrentFrame() / 40, CastleMap.holdSeconds / 2
end

function AnnounceHalfTime(self)
    print("scenario: the herald calls the halfway mark; the keep still stands")
end

function AnnounceSecondDay(self)
    print("scenario: the second day dawns over the siege")
end
)lua";

void WriteEvent(VArchive& ar, const Event_s& e)
{
    ar << EVENT_VERSION;
    ar.WriteStringBinary(e.m_szName);
    ar << static_cast<uint32_t>(e.m_Functions.size());
    for (const char* szFunction : e.m_Functions)
        ar.WriteStringBinary(szFunction);
    ar.WriteStringBinary(e.m_szActions);
    ar << static_cast<int32_t>(e.m_Callbacks.size());
    for (int32_t id : e.m_Callbacks)
        ar << id;
    ar << e.m_bObjective;
    if (e.m_bObjective)
    {
        WriteText(ar, e.m_szDescription);
        WriteText(ar, e.m_szImage);
        ar << true << e.m_iKind << true; // active, kind, shown
    }
    ar << e.m_iObjectiveID << e.m_fTimer << e.m_iDay << e.m_iDayMode << e.m_bRatio << e.m_bCountdown;
}

// Writes the "SCNR" chunk when the scene is written: the events (both maps play the same), the
// details and the map's own script text.
class ScenarioChunkWriter : public IVisCallbackHandler_cl
{
public:
    explicit ScenarioChunkWriter(const char* szText) : m_szText(szText) {}
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        auto* chunk = static_cast<VSceneChunkDataObject_cl*>(pData);
        if (!chunk || chunk->IsLoading())
            return;
        VArchive ar;
        ar << int32_t(1) << int32_t(0) << static_cast<int32_t>(std::size(EVENTS));
        for (const Event_s& e : EVENTS)
            WriteEvent(ar, e);
        WriteDetails(ar);
        WriteText(ar, m_szText);
        chunk->WriteChunk(TorvaneBase::ScenarioManager::CHUNK_ID, ar.GetBuffer());
    }
    int64_t GetCallbackSortingKey(VisCallback_cl*) override { return 100; } // after the terrain's chunk

private:
    const char* m_szText;
};

// "estate_map_info.dat": per estate its outline's triangles, its keep and its default owner.
// Keep positions are fractions of the map's side.
struct EstateInfo_s
{
    uint32_t m_iOwner;
    bool m_bKeep;
    float m_fKeepX, m_fKeepY;
};
using EstateOfCell_f = int (*)(int x, int y);
using HeightAt_f = float (*)(float x, float y);

std::vector<uint8_t> BuildEstateMapInfo(const std::vector<EstateInfo_s>& estates,
                                        EstateOfCell_f pEstateOfCell, HeightAt_f pHeightAt, float fWidth)
{
    using namespace TorvaneBase;
    EstateMapInfo info;
    for (uint32_t id = 0; id < estates.size(); ++id)
    {
        EstateMapEntry_s entry;
        entry.m_iEstateID = id;
        entry.m_Triangles = EstateTriangleSet(EstateVectorOutline(id, Location::DIMENSION, pEstateOfCell));
        entry.m_bHasKeep = estates[id].m_bKeep;
        if (entry.m_bHasKeep)
            entry.m_vKeepPosition =
                VisVector_cl(estates[id].m_fKeepX / fWidth, estates[id].m_fKeepY / fWidth,
                             pHeightAt(estates[id].m_fKeepX, estates[id].m_fKeepY) / fWidth);
        entry.m_iDefaultOwner = estates[id].m_iOwner;
        info.AddEntry(std::move(entry));
    }
    VArchive ar;
    info.Serialize(ar);
    return ar.GetBuffer();
}

// ---------------------------------------------------------------------------------------------
// "siege4": the same events as the castle map, its own numbers and texts.

const char* const SIEGE4_BRIEFING =
    "Two lords hold their castles in the south; two lords camped in the north march on them, each on "
    "the castle across from his camp. The defenders must hold both keeps for ten minutes.";

const std::pair<int32_t, const char*> SIEGE4_OBJECTIVE_TEXTS[] = {
    {0, "Hold both keeps for ten minutes"},
    {1, "Both keeps fall"},
    {2, "The herald calls the halfway mark"},
};

const char* const SIEGE4_SCENARIO_TEXT =
    R"lua(-- The siege map: both defenders' keeps to hold, and for how long.
CastleMap = { keepGroup = "Keep", holdSeconds = 600 }

function HalfTimeReached(self)
    return GameLib.GetCurrentFrame() / 40, CastleMap.holdSeconds / 2
end

function AnnounceHalfTime(self)
    print("scenario: the herald calls the halfway mark; the keeps still stand")
end

function AnnounceSecondDay(self)
    print("scenario: the second day dawns over the sieges")
end
)lua";

// Everything that differs between the two maps.
struct MapDescription_s
{
    int m_iSectors;
    float m_fSectorSize;
    int m_iSamplesPerSector;
    HeightAt_f m_pHeightAt;
    BlockedCell_f m_pBlocked;
    bool m_bScenery; // the castle map's river, moat and forest
    const char* m_szBriefing;
    std::vector<std::pair<int32_t, const char*>> m_Objectives;
    const char* m_szScenarioText;
    std::vector<EstateInfo_s> m_Estates;
    EstateOfCell_f m_pEstateOfCell;
};

MapDescription_s CastleDescription()
{
    // Players 1 defender, 2 attacker, 3 neutral (the village and the forest); the defender's keep
    // on the mound.
    return {SECTORS,
            SECTOR_SIZE,
            SAMPLES_PER_SECTOR,
            &HeightAt,
            &CastleBlocked,
            true,
            BRIEFING,
            {std::begin(OBJECTIVE_TEXTS), std::end(OBJECTIVE_TEXTS)},
            SCENARIO_TEXT,
            {{1, true, 3200.0f, 2600.0f}, {2, false, 0, 0}, {3, false, 0, 0}, {3, false, 0, 0}},
            &SampleMap::EstateOfCell};
}

MapDescription_s Siege4Description()
{
    using namespace Siege4Map;
    // 8 sectors of 6,400 (256 cells of 200; the border manager's largest map); a height sample
    // every 400 units.
    return {8,
            6400.0f,
            16,
            &Siege4Map::HeightAt,
            nullptr,
            false,
            SIEGE4_BRIEFING,
            {std::begin(SIEGE4_OBJECTIVE_TEXTS), std::end(SIEGE4_OBJECTIVE_TEXTS)},
            SIEGE4_SCENARIO_TEXT,
            {{1, true, KEEPS[0].m_fX, KEEPS[0].m_fY},
             {2, true, KEEPS[1].m_fX, KEEPS[1].m_fY},
             {3, false, 0, 0},
             {4, false, 0, 0}},
            &Siege4Map::EstateOfCell};
}

int WriteMap(const MapDescription_s& map, const char* szPath)
{
    VTerrainConfig config;
    config.m_iSectorCount[0] = config.m_iSectorCount[1] = map.m_iSectors;
    config.m_vSectorSize[0] = config.m_vSectorSize[1] = map.m_fSectorSize;
    config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = map.m_iSamplesPerSector;
    config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 4;
    VEditableTerrain* terrain = VEditableTerrain::Create(config);
    if (!terrain)
    {
        std::fprintf(stderr, "torvane-mapgen: the terrain of '%s' could not be made\n", szPath);
        return 1;
    }
    const float spacing = map.m_fSectorSize / static_cast<float>(map.m_iSamplesPerSector);
    for (int y = 0; y < terrain->GetSamplesY(); ++y)
        for (int x = 0; x < terrain->GetSamplesX(); ++x)
            terrain->SetHeightSample(
                x, y, map.m_pHeightAt(static_cast<float>(x) * spacing, static_cast<float>(y) * spacing));
    VTerrainManager::GlobalManager().SetTerrain(terrain);
    // The terrain manager and the water manager write their chunks of the scene.
    TorvaneBase::TerrainManager::sm_singleton.JoinCallbacks();
    TorvaneBase::WaterManager::ms_instance.Init();
    if (map.m_bScenery)
    {
        PlaceWater();
        PlaceForest();
    }
    ScenarioChunkWriter scenario(map.m_szScenarioText);
    VSceneLoader::OnCustomChunkSerialization.RegisterCallback(&scenario);

    Nimbral::MapArchive archive;
    archive.SetEntry(Nimbral::MapArchive::SCENE_ENTRY, VSceneFile::SaveToBuffer());
    VSceneLoader::OnCustomChunkSerialization.DeregisterCallback(&scenario);
    TorvaneBase::WaterManager::ms_instance.DeInit();
    VTerrainDecorationModelManager::GlobalManager().RemoveAllGroups();
    VArchive details;
    WriteDetails(details);
    archive.SetEntry("map_settings.dat", details.GetBuffer());
    std::vector<uint8_t> briefing;
    PutText(briefing, map.m_szBriefing);
    archive.SetEntry("briefing_text.dat", briefing);
    std::vector<uint8_t> objectives;
    PutU32(objectives, 1); // version: entries name their list
    PutU32(objectives, static_cast<uint32_t>(map.m_Objectives.size()));
    for (const auto& [list, text] : map.m_Objectives)
    {
        PutU32(objectives, static_cast<uint32_t>(list));
        PutText(objectives, text);
    }
    archive.SetEntry("world.sob", objectives);
    // The mesh's scratch file goes to the temporary folder: the map's own folder is written once,
    // with the whole map.
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("torvane-mapgen-" + std::to_string(getpid()) + ".tok")).string();
    const std::string mesh = BuildWalkingMesh(scratch, map.m_pBlocked);
    if (mesh.empty())
    {
        std::fprintf(stderr, "torvane-mapgen: the walking mesh of '%s' could not be built (scratch file '%s')\n",
                     szPath, scratch.c_str());
        return 1;
    }
    // The grid is fixed by now (the walking mesh's world set-up).
    archive.SetEntry(TorvaneBase::EstateMapInfo::FILE_NAME,
                     BuildEstateMapInfo(map.m_Estates, map.m_pEstateOfCell, map.m_pHeightAt,
                                        static_cast<float>(map.m_iSectors) * map.m_fSectorSize));
    archive.SetEntry("world.tok", std::vector<uint8_t>(mesh.begin(), mesh.end()));
    TorvaneBase::TerrainManager::sm_singleton.DeInit();
    // Whole or not at all: a map that cannot be written leaves the earlier one as it was.
    const std::vector<uint8_t> bytes = archive.SaveToBuffer();
    std::string error;
    if (!OS::ReplaceFile(szPath, bytes.data(), bytes.size(), error))
    {
        std::fprintf(stderr, "torvane-mapgen: the map could not be written to '%s' (%s)\n", szPath, error.c_str());
        return 1;
    }
    std::printf("Wrote %s\n", szPath);
    return 0;
}
} // namespace

namespace
{
void PrintUsage()
{
    std::printf("usage: torvane-mapgen FILE [castle|siege4]\n"
                "  Writes the bundled map of that name (default castle) to FILE, e.g.\n"
                "  torvane-mapgen game/Maps/castle.trmap; a map of a user's own goes in the user folder's\n"
                "  \"Maps\" folder.\n"
                "  --help     this text\n"
                "  --version  the version\n"
                "exit status: 0 written, 1 not written (the line says why), 2 a bad command line\n");
}

// A bad command line: one line and the hint.
int Refuse(const std::string& sWhy)
{
    std::fprintf(stderr, "torvane-mapgen: %s\ntry 'torvane-mapgen --help'\n", sWhy.c_str());
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help")
        {
            PrintUsage();
            return 0;
        }
        if (arg == "--version")
        {
            std::printf("torvane-mapgen %s\n", TORVANE_VERSION);
            return 0;
        }
        // A file named like an option is given as ./-name.
        if (arg.size() > 1 && arg[0] == '-')
            return Refuse("unknown option '" + arg + "'");
        words.push_back(arg);
    }
    if (words.empty() || words.size() > 2)
        return Refuse("wants a map file and, optionally, the map's name (castle or siege4)");
    const std::string name = words.size() == 2 ? words[1] : "castle";
    if (name != "castle" && name != Siege4Map::NAME)
        return Refuse("no bundled map is named '" + name + "' (castle or siege4)");
    return WriteMap(name == "castle" ? CastleDescription() : Siege4Description(), words[0].c_str());
}
