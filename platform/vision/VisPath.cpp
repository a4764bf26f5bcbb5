/*
 * Stores a path of nodes joined by straight or cubic Bezier segments and finds the point at a
 * fraction of its length. Measure keeps one length per pair of neighbouring nodes plus their sum,
 * and has to run after each change to the nodes. Evaluation picks the segment by those lengths,
 * turns the distance into a curve parameter, and hands that to SegmentPoint and SegmentTangent.
 * Measuring, evaluating and drawing step through a curve with the same SEGMENT_SAMPLES, so they
 * agree on its shape.
 */
#include "vision/VisPath.h"

#include "vision/VArchive.h"
#include "vision/VisDebugRenderer.h"

#include <algorithm>

void VisPath_cl::AddPathNode(const VisPathNode_cl& node)
{
    m_Nodes.push_back(node);
    Measure();
}

void VisPath_cl::Clear()
{
    m_Nodes.clear();
    Measure();
}

const VisPathNode_cl* VisPath_cl::GetPathNode(int i) const
{
    // The pointer goes into the node vector, so adding a node, clearing or loading can leave it
    // dangling.
    return i >= 0 && size_t(i) < m_Nodes.size() ? &m_Nodes[size_t(i)] : nullptr;
}

void VisPath_cl::PrefetchAround(int i) const
{
    // Testing against the segments rather than the nodes guarantees that node i + 1 exists for the
    // lines below.
    if (i < 0 || size_t(i) >= m_SegmentLengths.size())
        return;
    __builtin_prefetch(m_SegmentLengths.data());
    __builtin_prefetch(&m_SegmentLengths[size_t(i)]);
    __builtin_prefetch(&m_Nodes[size_t(i)]);
    // Aims at the last byte of the end node, since the two nodes may reach into a further cache
    // line. These are hints and change no result.
    __builtin_prefetch(reinterpret_cast<const char*>(&m_Nodes[size_t(i) + 1]) + sizeof(VisPathNode_cl) - 1);
}

float VisPath_cl::GetSegmentLength(int i) const
{
    return i >= 0 && size_t(i) < m_SegmentLengths.size() ? m_SegmentLengths[size_t(i)] : 0.0f;
}

// The caller must pass a segment that exists, as i and i + 1 are not checked. The start node's
// type alone decides the segment's shape.
VisVector_cl VisPath_cl::SegmentPoint(int i, float u) const
{
    const VisPathNode_cl& a = m_Nodes[size_t(i)];
    const VisPathNode_cl& b = m_Nodes[size_t(i) + 1];
    if (a.m_eNodeType == VisPathNode_cl::LINEAR)
        return a.m_vPosition + (b.m_vPosition - a.m_vPosition) * u;
    // Control vertices are offsets from their own node, not positions.
    const VisVector_cl p1 = a.m_vPosition + a.m_vControlVertexOut;
    const VisVector_cl p2 = b.m_vPosition + b.m_vControlVertexIn;
    const float v = 1.0f - u;
    // The Bernstein weights add up to 1; at u = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    const float w0 = v * v * v, w1 = 3.0f * v * v * u, w2 = 3.0f * v * u * u, w3 = u * u * u;
    return a.m_vPosition * w0 + p1 * w1 + p2 * w2 + b.m_vPosition * w3;
}

VisVector_cl VisPath_cl::SegmentTangent(int i, float u) const
{
    const VisPathNode_cl& a = m_Nodes[size_t(i)];
    const VisPathNode_cl& b = m_Nodes[size_t(i) + 1];
    VisVector_cl d = b.m_vPosition - a.m_vPosition;
    if (a.m_eNodeType == VisPathNode_cl::BEZIER)
    {
        const VisVector_cl p1 = a.m_vPosition + a.m_vControlVertexOut;
        const VisVector_cl p2 = b.m_vPosition + b.m_vControlVertexIn;
        const float v = 1.0f - u;
        // The derivative of the cubic; at u = 0 only the first term is left, so the path leaves a
        // node towards its outgoing control vertex.
        const VisVector_cl curve = (p1 - a.m_vPosition) * (3.0f * v * v) + (p2 - p1) * (6.0f * v * u) +
                                   (b.m_vPosition - p2) * (3.0f * u * u);
        // A curve whose control vertex sits on its end has no direction there: keep the chord's.
        if (curve.GetLengthSquared() > 0.0f)
            d = curve;
    }
    d.Normalize();
    return d;
}

void VisPath_cl::Measure()
{
    // Zero or one node makes no segment; the test also keeps size() - 1 from wrapping on an empty
    // path.
    m_SegmentLengths.assign(m_Nodes.size() > 1 ? m_Nodes.size() - 1 : 0, 0.0f);
    m_fLength = 0.0f;
    for (size_t i = 0; i < m_SegmentLengths.size(); ++i)
    {
        float fLength = 0.0f;
        if (m_Nodes[i].m_eNodeType == VisPathNode_cl::LINEAR)
            fLength = (m_Nodes[i + 1].m_vPosition - m_Nodes[i].m_vPosition).GetLength();
        else
        {
            // A curve's length is the sum of its sampled chords, which EvalPointSmooth walks again
            // to locate a distance.
            VisVector_cl prev = m_Nodes[i].m_vPosition;
            for (int k = 1; k <= SEGMENT_SAMPLES; ++k)
            {
                const VisVector_cl p = SegmentPoint(int(i), float(k) / float(SEGMENT_SAMPLES));
                fLength += (p - prev).GetLength();
                prev = p;
            }
        }
        m_SegmentLengths[i] = fLength;
        m_fLength += fLength;
    }
}

bool VisPath_cl::EvalPoint(float t, VisVector_cl& vPos) const
{
    return EvalPointSmooth(t, vPos, nullptr);
}

bool VisPath_cl::EvalPointSmooth(float t, VisVector_cl& vPos, VisVector_cl* pTangent) const
{
    // An empty path leaves both outputs untouched.
    if (m_Nodes.empty())
        return false;
    // Cleared first so that a path of a single node, which returns just below, reports no
    // direction.
    if (pTangent)
        pTangent->Set(0.0f, 0.0f, 0.0f);
    if (m_SegmentLengths.empty())
    {
        vPos = m_Nodes[0].m_vPosition;
        return true;
    }
    t = std::clamp(t, 0.0f, 1.0f);
    const float fDistance = t * m_fLength;
    // The segment holding the distance: the first whose end reaches it, the last at the very end.
    size_t i = 0;
    float fStart = 0.0f;
    // With lengths 2 and 6 and t = 0.5 the distance is 4: the first segment ends at 2, so i
    // becomes 1, fStart 2 and u (4 - 2) / 6, a third. Stopping at the last segment keeps i valid
    // even if rounding leaves the sum short.
    while (i + 1 < m_SegmentLengths.size() && fStart + m_SegmentLengths[i] < fDistance)
    {
        fStart += m_SegmentLengths[i];
        ++i;
    }
    const float fSegment = m_SegmentLengths[i];
    float u = fSegment > 0.0f ? std::clamp((fDistance - fStart) / fSegment, 0.0f, 1.0f) : 0.0f;
    if (m_Nodes[i].m_eNodeType == VisPathNode_cl::BEZIER && fSegment > 0.0f)
    {
        // Even speed along the curve: find the chord holding the distance, then its share.
        const float fWanted = u * fSegment;
        float fWalked = 0.0f;
        VisVector_cl prev = m_Nodes[i].m_vPosition;
        // Stands when rounding keeps the walked chords just below the wanted distance: the
        // segment's end is then the answer.
        u = 1.0f;
        for (int k = 1; k <= SEGMENT_SAMPLES; ++k)
        {
            const VisVector_cl p = SegmentPoint(int(i), float(k) / float(SEGMENT_SAMPLES));
            const float fChord = (p - prev).GetLength();
            if (fWalked + fChord >= fWanted)
            {
                // Wanting 5 after walking 4, with a third chord of length 2, gives a share of 0.5
                // and u = 2.5 / SEGMENT_SAMPLES.
                const float fShare = fChord > 0.0f ? (fWanted - fWalked) / fChord : 0.0f;
                u = (float(k - 1) + fShare) / float(SEGMENT_SAMPLES);
                break;
            }
            fWalked += fChord;
            prev = p;
        }
    }
    vPos = SegmentPoint(int(i), u);
    if (pTangent)
        *pTangent = SegmentTangent(int(i), u);
    return true;
}

void VisPath_cl::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        ar.WriteCount(uint32_t(m_Nodes.size()));
        for (const VisPathNode_cl& node : m_Nodes)
        {
            ar << node.m_vPosition << node.m_vControlVertexIn << node.m_vControlVertexOut;
            ar << node.m_iType << uint8_t(node.m_eNodeType);
        }
        ar << m_sKey;
        return;
    }
    // The old nodes go before anything is read, so a failed load leaves a path without nodes.
    Clear();
    int32_t iVersion = 0;
    ar >> iVersion;
    // Three vectors and two bytes per node.
    const uint32_t iCount = ar.ReadCount(38);
    std::vector<VisPathNode_cl> nodes(iCount);
    for (VisPathNode_cl& node : nodes)
    {
        uint8_t iNodeType = 0;
        ar >> node.m_vPosition >> node.m_vControlVertexIn >> node.m_vControlVertexOut;
        ar >> node.m_iType >> iNodeType;
        // Any byte other than 0 loads as a Bezier node.
        node.m_eNodeType = iNodeType == 0 ? VisPathNode_cl::LINEAR : VisPathNode_cl::BEZIER;
    }
    VString sKey;
    ar >> sKey;
    // A version below 1 is refused only here, after the whole record was read; an archive that has
    // already failed is not failed again.
    if (ar.IsFailed() || iVersion < 1)
    {
        if (!ar.IsFailed())
            ar.Fail("path version");
        return;
    }
    m_Nodes = std::move(nodes);
    m_sKey = sKey;
    // Lengths are not in the record and have to be rebuilt from the loaded nodes.
    Measure();
}

void VisPath_cl::DebugRender(VColorRef color, float fWidth) const
{
    // Written as i + 1 < size() so that an empty path draws nothing instead of wrapping.
    for (size_t i = 0; i + 1 < m_Nodes.size(); ++i)
    {
        // A straight segment needs a single line, as k / iSteps is then 1 and lands on the end
        // node.
        const int iSteps = m_Nodes[i].m_eNodeType == VisPathNode_cl::LINEAR ? 1 : SEGMENT_SAMPLES;
        VisVector_cl prev = m_Nodes[i].m_vPosition;
        for (int k = 1; k <= iSteps; ++k)
        {
            const VisVector_cl p = SegmentPoint(int(i), float(k) / float(iSteps));
            Vision::DebugRenderer.RenderLine(prev, p, color, fWidth);
            prev = p;
        }
    }
}
