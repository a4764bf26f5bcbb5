#pragma once
// The engine's path spline: a row of nodes joined by straight or curved segments, evaluated by
// a parameter from 0 (first node) to 1 (last node) that runs evenly along the path's length.
//
// Units walk along these paths, so their positions feed the game state: every evaluation is
// plain float arithmetic in one fixed order, and a curved segment's length is the sum of
// SEGMENT_SAMPLES chords (a straight one is its exact distance), so every machine measures the
// same lengths. Nothing is drawn: DebugRender records its lines with the debug renderer.

#include "vision/VColor.h"
#include "vision/VString.h"
#include "vision/VisPathNode.h"

#include <cstdint>
#include <vector>

class VArchive;

class VisPath_cl
{
public:
    // Chords per curved segment when measuring and drawing it.
    static constexpr int SEGMENT_SAMPLES = 16;
    static constexpr int32_t ARCHIVE_VERSION = 1;

    void AddPathNode(const VisPathNode_cl& node);
    void Clear();
    int GetPathNodeCount() const { return int(m_Nodes.size()); }
    // Null outside the node list.
    const VisPathNode_cl* GetPathNode(int i) const;
    const std::vector<VisPathNode_cl>& GetPathNodes() const { return m_Nodes; }

    void SetKey(const char* szKey) { m_sKey = szKey ? szKey : ""; }
    const VString& GetKey() const { return m_sKey; }

    // Length of the segment from node i to node i + 1 (0 outside), and of the whole path.
    float GetSegmentLength(int i) const;
    float GetLength() const { return m_fLength; }

    // The point at parameter t (clamped to [0, 1]) and the unit tangent there; false for a path
    // of no node. A single node answers its position with a zero tangent.
    bool EvalPoint(float t, VisVector_cl& vPos) const;
    bool EvalPointSmooth(float t, VisVector_cl& vPos, VisVector_cl* pTangent) const;
    // Asks the memory for what evaluating a point on segment i reads (the lengths up to it, its
    // two nodes), ahead of the evaluation. Reads nothing.
    void PrefetchAround(int i) const;

    // Record: int version, uint32 node count, per node position, in and out control vertices,
    // type byte, node-type byte; then the key. A damaged record leaves the path empty.
    void Serialize(VArchive& ar);

    void DebugRender(VColorRef color, float fWidth) const;

private:
    void Measure();
    VisVector_cl SegmentPoint(int i, float u) const;
    VisVector_cl SegmentTangent(int i, float u) const;

    std::vector<VisPathNode_cl> m_Nodes;
    std::vector<float> m_SegmentLengths;
    float m_fLength = 0.0f;
    VString m_sKey;
};
