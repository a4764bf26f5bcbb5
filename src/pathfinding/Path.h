#pragma once
// A unit's route over the navigation mesh, sampled by distance travelled.
//
// This is the small form the movement chores walk on: plain legs only (no tunnel legs, no
// re-planning when obstacles change, straight segments between the points the mesh found).
// Its operations carry the names and meanings of the full path class, which replaces it.
//
// Node kind 6 (bits 1 and 2) marks a plain node; bit 2 asks the caller to take the ground
// height, so GetPosition answers z = the largest float on plain nodes.

#include "vision/VArchive.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class TunnelComponent;

class Path : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Path)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr uint8_t KIND_PLAIN = 6;
    static constexpr uint8_t KIND_PASS_THROUGH = 0x01;
    static constexpr uint8_t KIND_GROUND_HEIGHT = 0x04;
    // The end is moved to the closest free position within this many world units.
    static constexpr int32_t SNAP_DISTANCE = 1000000;

    explicit Path(uint32_t iOwnerPlayerID = 0) : m_iOwnerPlayerID(iOwnerPlayerID) {}

    // From a start to an end (x and y truncated): false for equal points, a point off the mesh
    // or no way; the path is then empty.
    bool Generate(int32_t iAgentIndex, const VisVector_cl& vFrom, const VisVector_cl& vTo,
                  int32_t iStartConnection, bool bIgnoreObstacles, bool bSnapEnd);
    // Through waypoints (x, y pairs), each leg from where the last really ended; a leg that
    // fails is reported and nothing is built.
    bool Generate(int32_t iAgentIndex, const float* pWaypoints, int iCount, int32_t iStartConnection,
                  bool bIgnoreObstacles);
    // Moves the travelled distance on, never past the end; false for an empty path.
    bool Advance(float fDistance);
    // The point at the travelled distance; false for an empty path.
    bool GetPosition(VisVector_cl& vOut) const;
    TunnelComponent* GetCurrentTunnel() const { return nullptr; }
    void Reset();

    float GetLength() const { return m_fLength; }
    float GetTravelled() const { return m_fTravelled; }
    int GetNodeCount() const { return static_cast<int>(m_Nodes.size()); }
    int32_t GetCurrentNode() const { return m_iCurrentNode; }
    uint8_t GetCurrentNodeKind() const;
    uint8_t GetKindOverride() const { return m_iKindOverride; }
    const VisVector_cl& GetHeading() const { return m_vHeading; }
    const VisVector_cl& GetStart() const { return m_vStart; }
    VisVector_cl GetEnd() const { return m_vEnd; }
    uint32_t GetOwnerPlayerID() const { return m_iOwnerPlayerID; }

    // int32 version (1); uint32 node count; per node float x, y, z, float distance; int32
    // current node; float length; float travelled; vectors start, end, heading; uint32 owner.
    void Serialize(VArchive& ar) override;

private:
    struct Node_s
    {
        VisVector_cl m_vPosition;
        float m_fDistance = 0.0f;
    };
    bool BuildSegment(int32_t iAgentIndex, bool bIgnoreObstacles, const VisVector_cl& vFrom,
                      const VisVector_cl& vTo, bool bSnapEnd, std::vector<VisVector_cl>& points);
    void BuildNodes(const std::vector<VisVector_cl>& points, const VisVector_cl& vFrom,
                    const VisVector_cl& vTo);
    void UpdateCurrentNode();
    void UpdateHeading();

    std::vector<Node_s> m_Nodes;
    int32_t m_iCurrentNode = -1;
    uint8_t m_iKindOverride = 0;
    float m_fLength = 0.0f;
    float m_fTravelled = 0.0f;
    VisVector_cl m_vStart, m_vEnd, m_vHeading;
    uint32_t m_iOwnerPlayerID = 0;
};
} // namespace TorvaneBase
