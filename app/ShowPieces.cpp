#include "ShowPieces.h"

#include "RunnerOutput.h"
#include "Siege4Game.h"

#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/ScrollingCameraNode.h"
#include "nimbral/SimulationManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scenario/CameraNodeManager.h"
#include "scenario/FireworksManager.h"
#include "scenario/MapMarkerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisCallback.h"

#include <cstdio>

namespace Runner
{
namespace
{
using namespace TorvaneBase;

// Marker ids: the map's own markers below 10, the salute's launch points from 10, the points in
// the sky they aim at from 20. Marker 1, the keep's banner, is the mission script's
// ("scripts/scenario/scenario.lua"): it marks the enemy keep when the game starts.
constexpr int32_t FORD_MARKER = 2;
// Indexes into "definitions/map_markers.xml": the banner that marks an objective.
constexpr int OBJECTIVE_BANNER = 0;
// The ford is pointed out while the attacker's vanguard comes down to it.
constexpr float FORD_SHOWN_SECONDS = 60.0f;
// How high above the ground the markers in the sky stand: well above the keep's roof (1,200).
constexpr float SKY_HEIGHT = 2500.0f;

struct Point_s
{
    int32_t m_iID;
    float m_fX, m_fY;
    float m_fAboveGround;
    float m_fHeading;
};

// The ford's banner, facing the attacker's side.
constexpr Point_s MAP_MARKERS[] = {{FORD_MARKER, 6400, 6400, 0, 90}};
// The salute: fired from two corners of the castle mound at three points over the keep.
constexpr Point_s LAUNCH_POINTS[] = {{10, 2600, 3100, 0, 0}, {11, 3800, 2100, 0, 0}};
constexpr Point_s SKY_POINTS[] = {
    {20, 3000, 2800, SKY_HEIGHT, 0}, {21, 3400, 2400, SKY_HEIGHT, 0}, {22, 3200, 2600, SKY_HEIGHT + 400, 0}};
// The projectile types of "definitions/Fireworks.xml" the salute fires.
constexpr const char* SALUTE_PROJECTILES[] = {"Rocket", "Fountain"};

struct View_s
{
    float m_fX, m_fY;
    float m_fYaw, m_fPitch, m_fZoom;
};
// "CAMERA00" (the start-up view) looks at the keep from the south, "CAMERA01" down the river at
// the ford, "CAMERA02" at the attacker's camp; pitch and zoom within the player camera's limits.
constexpr View_s VIEWS[] = {
    {3200, 2600, -90, 50, 6000}, {6400, 6400, 0, 40, 9000}, {9600, 10400, 90, 50, 6000}};

MapMarker* PlaceMarker(const Point_s& point)
{
    MapMarker* marker = MapMarkerManager::sm_singleton.GetMarker(point.m_iID, true);
    VisVector_cl position(point.m_fX, point.m_fY, 0.0f);
    position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position) + point.m_fAboveGround;
    marker->m_vPosition = position;
    marker->m_fOrientation = point.m_fHeading;
    return marker;
}

// Switches the salute on and off on its ticks. Runs before the fireworks' own tick handler
// (its key is lower), so the first volley leaves on the salute's first tick in every game.
class SaluteSwitch : public IVisCallbackHandler_cl
{
public:
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnSimulationTick)
            return;
        const uint32_t tick = Nimbral::SimulationManager::Instance().GetCurrentTick();
        if (tick == SALUTE_START_TICK)
        {
            FireworksManager::sm_singleton.SetRunning(true);
            Say("torvane: the defender's salute starts over the keep on tick %u\n", tick);
        }
        else if (tick == SALUTE_END_TICK)
        {
            FireworksManager::sm_singleton.SetRunning(false);
            Say("torvane: the salute ends on tick %u\n", tick);
        }
    }
    int64_t GetCallbackSortingKey(VisCallback_cl*) override { return -1; }
};

SaluteSwitch g_SaluteSwitch;
} // namespace

void SetUpShowPieces()
{
    MapMarkerManager& markers = MapMarkerManager::sm_singleton;
    for (const Point_s& point : MAP_MARKERS)
        PlaceMarker(point);
    markers.SetMarkerVisible(OBJECTIVE_BANNER, markers.GetMarker(FORD_MARKER, false), FORD_SHOWN_SECONDS);

    FireworksManager& fireworks = FireworksManager::sm_singleton;
    for (const Point_s& point : LAUNCH_POINTS)
        fireworks.SetMarkerAsFireEmitter(PlaceMarker(point)->m_iID);
    for (const Point_s& point : SKY_POINTS)
        fireworks.SetMarkerAsFireReceiver(PlaceMarker(point)->m_iID);
    for (const char* name : SALUTE_PROJECTILES)
        fireworks.AddProjectile(name, false);
    fireworks.RebuildSpawnTable();

    CameraNodeManager& views = CameraNodeManager::sm_singleton;
    std::string startup;
    for (const View_s& view : VIEWS)
    {
        std::string name;
        if (!views.GetNextAvailableDefaultName(name))
            break;
        if (startup.empty())
            startup = name;
        if (Nimbral::ScrollingCameraNode* node = views.CreateNewNode(name.c_str()))
        {
            VisVector_cl position(view.m_fX, view.m_fY, 0.0f);
            position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position);
            node->m_vPosition = position;
            node->m_fYaw = view.m_fYaw;
            node->m_fPitch = view.m_fPitch;
            node->m_fZoom = view.m_fZoom;
        }
    }
    views.MarkNodeAsStartupNode(startup);
}

bool ApplyStartupView()
{
    const Player* player = PlayerManager::sm_singleton.GetLocalPlayer();
    return player && CameraNodeManager::sm_singleton.ApplyStartupNode(player->GetCamera());
}

void StartShowPieces()
{
    // The salute is the castle map's.
    if (IsSiege4Game())
        return;
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(&g_SaluteSwitch);
}

void StopShowPieces()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(&g_SaluteSwitch);
}

std::string DescribeShowPieces()
{
    int shown = 0;
    for (const auto& [id, marker] : MapMarkerManager::sm_singleton.GetMarkers())
        shown += marker->m_bVisible ? 1 : 0;
    const CameraNodeManager& views = CameraNodeManager::sm_singleton;
    const FireworksManager& fireworks = FireworksManager::sm_singleton;
    char line[256];
    std::snprintf(
        line, sizeof(line),
        "show pieces: markers %zu (%d shown), camera views %d (start-up %s), fireworks %zu emitters, "
        "%zu receivers, %zu projectile types, %s",
        MapMarkerManager::sm_singleton.GetMarkers().size(), shown, views.GetNodeCount(),
        views.HasStartupNode() ? views.GetStartupNodeName().c_str() : "none", fireworks.GetEmitters().size(),
        fireworks.GetReceivers().size(), fireworks.GetActiveNames().size(),
        fireworks.IsRunning() ? "running" : "stopped");
    return line;
}
} // namespace Runner
