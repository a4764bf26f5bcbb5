#include "Castles.h"

#include "SampleMap.h"

#include "actors/Actor.h"
#include "actors/ActorTicker.h"
#include "assets/AnimationManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/WallDefinition.h"
#include "grid/ContextLayer.h"
#include "grid/EntityLayer.h"
#include "grid/LogicLayer.h"
#include "grid/Location.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "players/Estate.h"
#include "terrain/TerrainManager.h"
#include "vision/VisCallback.h"
#include "walls/WallChanges.h"
#include "walls/WallConnection.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"

#include <string>
#include <utility>

namespace Runner
{
void OpenWallSockets(TorvaneBase::GameEntity* pKeep, TorvaneBase::GameEntity* pGatehouse)
{
    using namespace TorvaneBase;
    if (!pKeep || !pGatehouse)
        return;
    pKeep->CreateWallConnections();
    pGatehouse->CreateWallConnections();
    // The wall builder snaps to a socket's end by showing the socket's data to the graph.
    for (const auto& attachment : pGatehouse->GetAttachments())
    {
        VisTypedEngineObject_cl* pObject = attachment.m_spObject;
        if (pObject && pObject->IsOfType(WallConnection::GetClassTypeId()))
            static_cast<WallConnection*>(pObject)->EnableLinesAndPoints(true);
    }
}

// The defender's castle walls, as a wall command would build them: the keep and the gatehouse
// carry wall sockets, and a ring of stone wall runs from the gatehouse's east socket round the
// keep to its west socket.
void BuildCastleWalls(TorvaneBase::Estate* pEstate, TorvaneBase::GameEntity* pKeep,
                      TorvaneBase::GameEntity* pGatehouse)
{
    using namespace TorvaneBase;
    if (!pKeep || !pGatehouse)
        return;
    OpenWallSockets(pKeep, pGatehouse);
    WallConnection* sockets[2] = {nullptr, nullptr}; // east, west
    for (const auto& attachment : pGatehouse->GetAttachments())
    {
        VisTypedEngineObject_cl* pObject = attachment.m_spObject;
        if (!pObject || !pObject->IsOfType(WallConnection::GetClassTypeId()))
            continue;
        auto* pSocket = static_cast<WallConnection*>(pObject);
        if (pSocket->GetName() == "east")
            sockets[0] = pSocket;
        else if (pSocket->GetName() == "west")
            sockets[1] = pSocket;
    }
    if (!sockets[0] || !sockets[1] || !sockets[0]->GetExternalPoint() || !sockets[1]->GetExternalPoint())
        return;

    WallChanges set;
    set.SetDefinition(FindWallDefinition("StoneWallStraight"));
    const VisVector_cl gate = pGatehouse->GetPosition();
    std::vector<int64_t> ring = {sockets[0]->GetExternalPoint()->GetID()};
    for (const auto& corner : CASTLE_RING)
    {
        WallChanges::PointChange change;
        change.m_iID = WallChanges::sm_iBuilderPointCounter++;
        VisVector_cl position(gate.x + corner[0], gate.y + corner[1], 0.0f);
        position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position);
        change.m_vPosition = WallVector_s(position);
        set.AddPointChange(change);
        ring.push_back(change.m_iID);
    }
    ring.push_back(sockets[1]->GetExternalPoint()->GetID());
    for (int end = 0; end < 2; ++end)
    {
        WallChanges::PointChange change;
        change.m_iID = end == 0 ? ring.front() : ring.back();
        change.m_vPosition = sockets[end]->GetExternalPoint()->GetPosition();
        set.AddPointChange(change);
    }
    for (size_t i = 0; i + 1 < ring.size(); ++i)
    {
        WallChanges::LineChange change;
        change.m_iID = WallChanges::sm_iBuilderLineCounter++;
        change.m_iFirstPoint = ring[i];
        change.m_iSecondPoint = ring[i + 1];
        set.AddLineChange(change);
    }
    WallManager::m_sInstance.CommitChanges(set, pEstate, true);
}

namespace
{
// The castle's wall pieces on the map layers, as their script will put them once scripts can
// write layers: each piece's GUID on the entity layer and the blocked bit (0x1) on the context
// layer, on the cell of its position (pieces are shorter than a cell, so a run of them covers
// its cells without gaps). The attacker's siege searches read both. The cells change without
// a recorded change: a change waiting for the layers' dispatch is not saved, so a game saved
// before the dispatch would load without what the dispatch sets off. Pieces laid at set-up
// stand on the game's first tick (a wall laid while loading waits for one), so the marker joins
// the tick after the wall manager and marks then. Walls drawn during play come with their wall
// command: a marker that follows commits marks again on each tick that ends with another
// number of wall lines than the last, which every machine, and a game loaded from a save, sees
// on the same tick (a saved game keeps the layers, so a loaded one starts from its line count).
class WallCellMarker : public IVisCallbackHandler_cl
{
public:
    std::vector<TorvaneBase::Estate*> m_Estates;
    bool m_bFollowCommits = false;
    bool m_bJoined = false;
    size_t m_iLines = 0;
    bool m_bMarkNext = true;

    void Start(std::vector<TorvaneBase::Estate*> estates, bool bFollowCommits)
    {
        m_Estates = std::move(estates);
        m_bFollowCommits = bFollowCommits;
        // A new game's first tick marks whatever set-up laid; a loaded game's layers are marked.
        const Nimbral::GameManager& games = Nimbral::GameManager::Instance();
        m_bMarkNext = !games.IsGameLoaded() || games.GetFirstStateFlag();
        m_iLines = TorvaneBase::WallManager::m_sInstance.GetLines().size();
        if (!m_bJoined)
            Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
        m_bJoined = true;
    }
    void Stop()
    {
        m_Estates.clear();
        if (m_bJoined)
            Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
        m_bJoined = false;
    }
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        using namespace TorvaneBase;
        if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnSimulationTick)
            return;
        const size_t iLines = WallManager::m_sInstance.GetLines().size();
        if (!m_bMarkNext && iLines == m_iLines)
            return;
        m_bMarkNext = false;
        m_iLines = iLines;
        TerrainManager& terrain = TerrainManager::sm_singleton;
        for (Estate* pEstate : m_Estates)
        {
            if (!pEstate || !terrain.GetEntityLayer() || !terrain.GetContextLayer())
                continue;
            std::vector<GameEntity*> pieces;
            GameEntityTest test;
            test.m_pRequiredEstate = pEstate;
            GameEntityManager::sm_singleton.GetEntities(pieces, "Wall", test, GameEntityManager::ALL);
            for (GameEntity* piece : pieces)
            {
                const Location cell(piece->GetPosition());
                terrain.GetEntityLayer()->Set(cell, static_cast<int64_t>(piece->GetUniqueID()), false, true);
                terrain.GetContextLayer()->Flag(cell, 0x1, false);
            }
        }
        if (!m_bFollowCommits)
            Stop();
    }
};

WallCellMarker g_WallCellMarker;
} // namespace

void MarkWallCells(std::vector<TorvaneBase::Estate*> estates, bool bFollowCommits)
{
    g_WallCellMarker.Stop();
    g_WallCellMarker.Start(std::move(estates), bFollowCommits);
}

void StopMarkingWallCells()
{
    g_WallCellMarker.Stop();
}

// A soldier's gaits, as its script adds them when its definition is set (and again after a
// load: gait tables are not saved): walking at 1.2 metres per second on its kind's walk, and
// standing on its idle. The soldier's model, named by its definition, plays them.
void MarkSampleMapWater()
{
    using namespace TorvaneBase;
    LogicLayer* pLogic = TerrainManager::sm_singleton.GetLogicLayer();
    if (!pLogic)
        return;
    // The map's own state, as its estates are: set before play, not a change anyone is told of.
    for (int16_t y = 0; y < Location::DIMENSION; ++y)
        for (int16_t x = 0; x < Location::DIMENSION; ++x)
            if (const uint16_t iBits = SampleMap::WaterOfCell(x, y))
                pLogic->Flag(Location(x, y), iBits, false);
}

void GiveSoldierGaits(TorvaneBase::Actor* actor)
{
    using TorvaneBase::AnimationManager;
    if (actor->GetGaitCount() > 0 || !actor->GetDefinition())
        return;
    const std::string sPrefix = "Units." + actor->GetDefinition()->GetName() + ".";
    const auto walk =
        static_cast<int32_t>(AnimationManager::sm_singleton.GetDefinitionID((sPrefix + "Walk").c_str()));
    const auto idle =
        static_cast<int32_t>(AnimationManager::sm_singleton.GetDefinitionID((sPrefix + "Idle").c_str()));
    constexpr float WALKING_SPEED = 1.2f; // metres per second
    actor->AddGait(walk, WALKING_SPEED, false, false, -1);
    actor->AddGait(idle, 0.0f, false, false, -1);
}

} // namespace Runner
