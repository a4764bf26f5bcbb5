#pragma once
// A unit's route over the navigation mesh: the points the path finder found, as an engine path
// that a moving unit samples by travelled distance, with the legs through tunnels spliced in as
// the tunnel's own path. It knows where along it the unit is, raises "OnEnterTunnel",
// "OnExitTunnel" and "OnTunnelSegmentChanged" (with TunnelEventArgs) on its own event handler as
// the unit passes tunnels, re-plans when obstacles changed and the way ahead is blocked, and is
// saved with its holder.
//
// Lifetime: counted references only. Chores, orders and scripts each hold one; the path dies
// with the last, never while a holder still walks it.
//
// States: empty (length 0) -> generated (travelled 0, or the start's distance into a tunnel)
// -> following (dirty when obstacles changed meanwhile) -> finished (travelled = length).

#include "nimbral/Event.h"
#include "vision/VTickHeap.h"
#include "vision/VisCallback.h"
#include "vision/VisPath.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <vector>

namespace Navigation
{
class CollisionContext;
}
namespace Nimbral
{
class EventHandlerComponent;
}

namespace TorvaneBase
{
class TunnelComponent;

// What a path's tunnel events carry: the tunnel, the direction and the tunnel-path node index.
class TunnelEventArgs : public Nimbral::EventArgs
{
    V_DECLARE_DYNCREATE(TunnelEventArgs)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    TunnelEventArgs() = default;
    TunnelEventArgs(TunnelComponent* pTunnel, bool bForward, int32_t iSegment);
    const char* GetName() const { return "Event"; }
    // Record: base record, int version, the tunnel as object reference, bool forward, int segment.
    void Serialize(VArchive& ar) override;

    VSmartPtr<TunnelComponent> m_spTunnel;
    bool m_bForward = true;
    int32_t m_iSegment = -1;
};

class Path : public VisTypedEngineObject_cl, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(Path)
    V_TICK_HEAP_OBJECT

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr uint8_t PLAIN_KIND = 6;
    static constexpr uint8_t KIND_PASS_THROUGH = 0x01;
    static constexpr uint8_t KIND_GROUND_HEIGHT = 0x04;
    // How far the end may move to a free position when snapping, in world units.
    static constexpr int32_t SNAP_DISTANCE = 1000000;

    struct PathNode
    {
        float m_fDistance = 0.0f;      // from the path start
        float m_fSegmentLength = 0.0f; // to the next node
        float m_fSkipLength = 0.0f;    // pass-through segment lengths from here to the end
        uint8_t m_iKind = PLAIN_KIND;
        VSmartPtr<TunnelComponent> m_spTunnel; // none for plain nodes and a tunnel leg's last node
        bool m_bForward = true;
        int32_t m_iConnectionId = -1;
        int32_t m_iTunnelIndex = -1; // node index within the tunnel path
    };

    explicit Path(uint32_t iOwnerPlayerID = 0);
    ~Path() override;

    bool Generate(int32_t iAgentIndex, const VisVector_cl& vFrom, const VisVector_cl& vTo,
                  int32_t iStartConnection, bool bIgnoreObstacles, bool bSnapEnd);
    // Through waypoints (x, y pairs); nothing for fewer than two.
    bool Generate(int32_t iAgentIndex, const float* pWaypoints, int iCount, int32_t iStartConnection,
                  bool bIgnoreObstacles);
    // A two-point path without search.
    bool GenerateDirect(const VisVector_cl& vFrom, const VisVector_cl& vTo, int32_t iStartConnection,
                        int32_t iEndConnection);
    // Anew for this path's agent and owner, obstacles respected, end snapped; false without an agent.
    bool ReGenerate(const VisVector_cl& vFrom, const VisVector_cl& vTo, int32_t iStartConnection,
                    int32_t iEndConnection);

    bool Advance(float fDistance);
    // Asks the memory for what a step along the path (Advance, then GetPosition) reads, ahead of
    // the step: stage 0 the path's own members, stage 1 (once those are in) the nodes about the
    // current one. Reads nothing the game sees.
    void PrefetchForStep(int iStage) const;
    bool IsBlockedAhead(VisVector_cl& vHit);
    // Nothing without nodes.
    void ShortenByDistance(float fDistance);
    // False for an empty path; z is the largest float where the height comes from the ground.
    bool GetPosition(VisVector_cl& vOut) const;
    // Nothing without a length or without nodes.
    void SetCurrentNode(int32_t iIndex);
    void UpdateCurrentNode();
    void Reset(bool bLeaveAgent);

    int32_t GetNodeAtDistance(float fDistance) const;
    float GetNodeDistance(int32_t iIndex) const;
    bool IsInTunnelAt(float fDistance) const;
    TunnelComponent* GetCurrentTunnel() const;
    VisVector_cl GetEnd() const { return m_vEnd; }
    VisVector_cl GetStart() const { return m_vStart; }
    const VisVector_cl& GetHeading() const { return m_vHeading; }

    float GetLength() const { return m_fLength; }
    float GetTravelled() const { return m_fTravelled; }
    bool IsFinished() const { return m_fTravelled == m_fLength; }
    bool IsDirty() const { return m_bDirty; }
    int32_t GetCurrentNode() const { return m_iCurrentNode; }
    int GetNodeCount() const { return static_cast<int>(m_Nodes.size()); }
    // The kind flags of the current node (PLAIN_KIND before the first node is reached).
    uint8_t GetCurrentNodeKind() const
    {
        return m_iCurrentNode >= 0 && size_t(m_iCurrentNode) < m_Nodes.size()
                   ? m_Nodes[size_t(m_iCurrentNode)].m_iKind
                   : PLAIN_KIND;
    }
    uint8_t GetKindOverride() const { return m_iKindOverride; }
    int32_t GetStartConnection() const { return m_iStartConnection; }
    int32_t GetEndConnection() const { return m_iEndConnection; }
    int32_t GetCurrentTunnelConnection() const { return m_iCurrentTunnelConnection; }
    uint32_t GetOwnerPlayerID() const { return m_iOwnerPlayerID; }
    void SetSmooth(bool bSmooth) { m_bSmooth = bSmooth; }
    bool IsSmooth() const { return m_bSmooth; }
    int32_t GetAgentIndex() const { return m_iAgentIndex; }
    const std::vector<PathNode>& GetNodes() const { return m_Nodes; }
    const VisPath_cl& GetEnginePath() const { return m_EnginePath; }
    Nimbral::EventHandlerComponent* GetEventHandler() const;

    // Record: base record; int version (1); the engine path's record; uint16 node count; per node
    // int 1, float distance, segment length, skip length, uint8 kind, tunnel reference, bool
    // forward, int connection id, int tunnel index; then int current node, uint8 kind override,
    // float length, travelled, vectors start, end, heading, int start, end and current tunnel
    // connection, bool smooth, uint32 owner, bool has agent (then int agent index), bool dirty.
    // A record whose length is not its last node's distance (or, without nodes, not 0 with
    // nothing travelled), or with a position, distance or distance travelled no world has, is
    // refused and leaves an empty path.
    void Serialize(VArchive& ar) override;
    // A tunnel's "OnDisabled": a path still being walked re-plans, any other resets.
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;
    // The agent's obstacles changed: an unfinished path turns dirty, a finished one resets.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    // Every position of a read record within the 32-bit range, every distance too, and the
    // distance travelled within the length.
    bool HasSoundMeasures() const;
    bool BuildSegment(VisVector_cl vFrom, VisVector_cl vTo, int32_t iStartConnection, int32_t iEndConnection,
                      bool bSnapEnd, Navigation::CollisionContext* pContext);
    void BuildNodes(const VisVector_cl& vFrom, const VisVector_cl& vTo, int32_t iStartConnection,
                    int32_t iEndConnection, const std::vector<VisVector_cl>& points,
                    const std::vector<int32_t>& ids);
    void UpdateHeading();
    // Works out m_bDistancesRise for the nodes as they are.
    void NoteDistances();
    void ListenToAgent(int32_t iAgentIndex);
    void LeaveAgent();
    void RaiseTunnelEvent(const char* szEvent, const PathNode& node, int32_t iIndex);

    VisPath_cl m_EnginePath;
    std::vector<PathNode> m_Nodes;
    // Whether no node's distance is smaller than the one before it, none being no number: then
    // the node holding a distance is the last one whose distance reaches it, found by looking on
    // from the current node (a walk moves on a node at a time) instead of searching the list.
    // Worked out wherever the nodes are made; not saved.
    bool m_bDistancesRise = false;
    int32_t m_iCurrentNode = -1;
    uint8_t m_iKindOverride = 0;
    float m_fLength = 0.0f;
    VisVector_cl m_vStart, m_vEnd, m_vHeading;
    int32_t m_iStartConnection = -1;
    int32_t m_iEndConnection = -1;
    int32_t m_iCurrentTunnelConnection = -1;
    float m_fTravelled = 0.0f;
    bool m_bSmooth = true;
    uint32_t m_iOwnerPlayerID = 0;
    bool m_bDirty = false;
    // The agent listened to: its index and the path finder's agent generation at the time.
    int32_t m_iAgentIndex = -1;
    uint32_t m_iAgentGeneration = 0;
    // What the last look ahead found clear: the legs from node m_iClearFrom on were clear of the
    // agent's obstacles after its first m_iClearAdditions additions (-1: nothing known). A later
    // look tests again only the legs that an addition since came near. Not saved: a loaded path
    // tests every leg once.
    int32_t m_iClearFrom = -1;
    uint32_t m_iClearAdditions = 0;
    uint32_t m_iClearGeneration = 0;
};
} // namespace TorvaneBase
