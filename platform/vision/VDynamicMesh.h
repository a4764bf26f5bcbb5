#pragma once
// The engine's dynamic mesh, as far as the game reads it: one vertex buffer of fixed-size
// vertices with a stream of three float positions at a byte offset inside each vertex; the
// file it came from, its bounding box, its skeleton, its surfaces' shader set and the animation
// sequence sets attached to it.
//
// Mesh file (our own text format, read by LoadDynamicMesh):
//   line 1:  "tmesh 1"                                   format name and version
//   then, one item per line, in any order:
//            "bbox <minx> <miny> <minz> <maxx> <maxy> <maxz>"   finite numbers
//            "bone <name> <parent index, -1 for a root> [<x> <y> <z>]"  bones in index order; a
//                                                          parent must come before its child; the
//                                                          optional numbers are the bone's local
//                                                          translation from its parent (0 0 0)
//            "surface <name>"
//   blank lines and lines starting with "#" are skipped. A malformed line fails the whole load
//   with a warning. A mesh without bones has no skeleton (vertex animation only).

#include "vision/VRefCounter.h"
#include "vision/VString.h"
#include "vision/VisAnimSequenceSet.h"
#include "vision/VisShaderSet.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class VisSkeleton_cl : public VRefCounter
{
public:
    struct Bone_s
    {
        VString m_sName;
        int m_iParent = -1;
        VisVector_cl m_vLocalTranslation;
    };
    int GetBoneCount() const { return static_cast<int>(m_Bones.size()); }
    // The index of the bone of that name (exact case); -1 when none.
    int GetBoneIndexByName(const char* szName) const;
    std::vector<Bone_s> m_Bones;
};

class VDynamicMesh : public VRefCounter
{
public:
    VDynamicMesh() : m_iShapeStamp(NextShapeStamp()) {}

    // Loads a mesh file by its data name (the two flags are the engine's and change nothing
    // here). Null, with a warning, when it cannot be read or parsed, or is set to fail.
    static VSmartPtr<VDynamicMesh> LoadDynamicMesh(const char* szFile, bool bUnused1, bool bUnused2);
    // For tests: a file of that name fails to load (matched exactly) until cleared.
    static void SetFailing(const char* szFile, bool bFail);
    static int GetLoadCount();
    static void ResetLoader();

    // Takes a copy of the vertex bytes. Refused (false, with a warning, mesh unchanged) when
    // a vertex cannot hold its position at that offset or the bytes do not hold the count.
    bool SetVertices(const void* pData, int iVertexCount, int iStride, int iPositionOffset);
    // Convenience for tests and tools: tightly packed positions (stride 12, offset 0).
    void SetPositions(const std::vector<VisVector_cl>& positions);

    int GetNumOfVertices() const { return m_iVertexCount; }
    int GetStride() const { return m_iStride; }
    int GetPositionOffset() const { return m_iPositionOffset; }
    const uint8_t* GetVertexData() const { return m_VertexData.data(); }
    // The position of a vertex read through the position stream (0 <= iIndex < count).
    VisVector_cl GetVertexPosition(int iIndex) const;
    // The least and greatest coordinates over the vertices (count > 0), each axis on its own.
    const VisVector_cl& GetVertexMin() const { return m_vVertexMin; }
    const VisVector_cl& GetVertexMax() const { return m_vVertexMax; }

    const VString& GetFilename() const { return m_sFilename; }
    // Changes whenever the vertices change (the stored box is read only while the mesh is being
    // made), and no two meshes ever share one: what was worked out from a mesh's shape holds
    // while its stamp is the same.
    uint64_t GetShapeStamp() const { return m_iShapeStamp; }
    const VisVector_cl& GetBoundingBoxMin() const { return m_vBoxMin; }
    const VisVector_cl& GetBoundingBoxMax() const { return m_vBoxMax; }
    VisSkeleton_cl* GetSkeleton() const { return m_spSkeleton; }
    VisShaderSet_cl* GetShaderSet() const { return m_spShaderSet; }

    // The animation sequence sets attached to the mesh, in the order they were added.
    int GetSequenceSetCount() const { return static_cast<int>(m_SequenceSets.size()); }
    VisAnimSequenceSet_cl* GetSequenceSet(int i) const { return m_SequenceSets[static_cast<size_t>(i)]; }
    // Adds a set unless it is already attached; false when it was.
    bool AddSequenceSet(VisAnimSequenceSet_cl* pSet);
    // The first sequence of that name and type among the attached sets; null when none.
    const VisAnimSequence_cl* GetSequence(const char* szName, int iType) const;

private:
    static uint64_t NextShapeStamp();

    std::vector<uint8_t> m_VertexData;
    int m_iVertexCount = 0;
    int m_iStride = 12;
    int m_iPositionOffset = 0;

    VisVector_cl m_vVertexMin, m_vVertexMax;

    VString m_sFilename;
    VisVector_cl m_vBoxMin;
    VisVector_cl m_vBoxMax;
    uint64_t m_iShapeStamp;
    VSmartPtr<VisSkeleton_cl> m_spSkeleton;
    VSmartPtr<VisShaderSet_cl> m_spShaderSet = new VisShaderSet_cl();
    std::vector<VSmartPtr<VisAnimSequenceSet_cl>> m_SequenceSets;
};
