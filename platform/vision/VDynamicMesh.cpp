/*
 * Keeps a mesh's vertex bytes and loads its bones, surfaces and box from a text file. SetVertices
 * is where vertex data comes in: it copies the bytes, takes a new shape stamp and works out the
 * vertex bounds, while SetPositions packs its input and goes through it. LoadDynamicMesh fills in
 * no vertices, so a loaded mesh has a count of zero until SetVertices succeeds. The failing names
 * and the load counter are shared by all loads.
 */
#include "vision/VDynamicMesh.h"

#include "vision/VTextLines.h"
#include "vision/VisError.h"

#include "nimbral/FileManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

// One counter serves all meshes, and the first stamp handed out is 1.
uint64_t VDynamicMesh::NextShapeStamp()
{
    // Meshes are made and changed on the main thread only.
    static uint64_t s_iStamp = 0;
    return ++s_iStamp;
}

bool VDynamicMesh::SetVertices(const void* pData, int iVertexCount, int iStride, int iPositionOffset)
{
    // A position takes 12 bytes and must end inside its vertex: with stride 32, offset 20 passes
    // (20 <= 32 - 12) and 21 does not. Subtracting from the stride keeps a huge offset from
    // overflowing the sum.
    const bool shapeOk = iVertexCount >= 0 && iPositionOffset >= 0 && iStride >= 12 &&
                         iPositionOffset <= iStride - 12 && (iVertexCount == 0 || pData != nullptr);
    if (!shapeOk)
    {
        Vision::Error.Warning(
            "VDynamicMesh::SetVertices : invalid vertex layout (count %d, stride %d, offset %d)",
            iVertexCount, iStride, iPositionOffset);
        return false;
    }
    const size_t bytes = static_cast<size_t>(iVertexCount) * static_cast<size_t>(iStride);
    m_VertexData.assign(static_cast<const uint8_t*>(pData), static_cast<const uint8_t*>(pData) + bytes);
    m_iVertexCount = iVertexCount;
    m_iStride = iStride;
    m_iPositionOffset = iPositionOffset;
    m_iShapeStamp = NextShapeStamp();
    // Entities ask for their mesh's box on every move: worked out here, once per shape.
    if (m_iVertexCount > 0)
    {
        // Seeded from vertex 0, not from zero: a mesh spanning x 5 to 7 would otherwise get a
        // minimum of 0.
        m_vVertexMin = GetVertexPosition(0);
        m_vVertexMax = m_vVertexMin;
        for (int i = 1; i < m_iVertexCount; ++i)
        {
            const VisVector_cl p = GetVertexPosition(i);
            for (int c = 0; c < 3; ++c)
            {
                m_vVertexMin[c] = std::min(m_vVertexMin[c], p[c]);
                m_vVertexMax[c] = std::max(m_vVertexMax[c], p[c]);
            }
        }
    }
    return true;
}

void VDynamicMesh::SetPositions(const std::vector<VisVector_cl>& positions)
{
    std::vector<float> packed;
    packed.reserve(positions.size() * 3);
    for (const VisVector_cl& p : positions)
    {
        packed.push_back(p.x);
        packed.push_back(p.y);
        packed.push_back(p.z);
    }
    // An empty list may pass a null pointer here, which SetVertices accepts for a count of zero.
    SetVertices(packed.data(), static_cast<int>(positions.size()), 12, 0);
}

VisVector_cl VDynamicMesh::GetVertexPosition(int iIndex) const
{
    // Positions are in the machine's own float layout: the buffer is in memory, not a file.
    float xyz[3];
    // Copied bytewise because stride and offset need not be multiples of a float's size.
    std::memcpy(xyz, m_VertexData.data() + static_cast<size_t>(iIndex) * m_iStride + m_iPositionOffset,
                sizeof(xyz));
    return VisVector_cl(xyz[0], xyz[1], xyz[2]);
}

int VisSkeleton_cl::GetBoneIndexByName(const char* szName) const
{
    for (size_t i = 0; szName && i < m_Bones.size(); ++i)
        if (m_Bones[i].m_sName == szName)
            return static_cast<int>(i);
    return -1;
}

bool VDynamicMesh::AddSequenceSet(VisAnimSequenceSet_cl* pSet)
{
    // Compares pointers, so two separate sets with equal contents can both be attached.
    for (const VSmartPtr<VisAnimSequenceSet_cl>& sp : m_SequenceSets)
        if (sp.GetPtr() == pSet)
            return false;
    m_SequenceSets.emplace_back(pSet);
    return true;
}

const VisAnimSequence_cl* VDynamicMesh::GetSequence(const char* szName, int iType) const
{
    for (const VSmartPtr<VisAnimSequenceSet_cl>& sp : m_SequenceSets)
        if (const VisAnimSequence_cl* pSeq = sp->GetSequence(szName, iType))
            return pSeq;
    return nullptr;
}

namespace
{
std::set<std::string>& FailingMeshes()
{
    static std::set<std::string> s_failing;
    return s_failing;
}
int g_iMeshLoads = 0;

// Succeeds only when exactly iCount words follow iFirst and each is a number to its last
// character: "1.5x" stops at the x and fails. strtof also accepts "inf" and "nan", hence the
// finite test.
bool ParseFloats(const std::vector<std::string>& w, size_t iFirst, float* pOut, size_t iCount)
{
    if (w.size() != iFirst + iCount)
        return false;
    for (size_t i = 0; i < iCount; ++i)
    {
        char* end = nullptr;
        pOut[i] = std::strtof(w[iFirst + i].c_str(), &end);
        if (!end || *end != '\0' || !std::isfinite(pOut[i]))
            return false;
    }
    return true;
}
} // namespace

VSmartPtr<VDynamicMesh> VDynamicMesh::LoadDynamicMesh(const char* szFile, bool, bool)
{
    // Counted before the file is looked at, so failed loads count too.
    ++g_iMeshLoads;
    const std::string sFile = szFile ? szFile : "";
    std::string sText;
    if (sFile.empty() || FailingMeshes().count(sFile) ||
        !Nimbral::FileManager::Instance().ReadFile(sFile.c_str(), sText))
    {
        Vision::Error.Warning("VDynamicMesh : unable to read '%s'", sFile.c_str());
        return nullptr;
    }
    VSmartPtr<VDynamicMesh> spMesh = new VDynamicMesh();
    spMesh->m_sFilename = sFile;
    VSmartPtr<VisSkeleton_cl> spSkeleton = new VisSkeleton_cl();
    const int iBad = VTextLines::Read(
        sText, "tmesh",
        [&](const std::vector<std::string>& w)
        {
            // Names are handed on as C strings: a zero byte would cut them short.
            if (w.size() >= 2 && w[1].find('\0') != std::string::npos)
                return false;
            if (w[0] == "bbox")
            {
                float f[6];
                if (!ParseFloats(w, 1, f, 6))
                    return false;
                spMesh->m_vBoxMin = VisVector_cl(f[0], f[1], f[2]);
                spMesh->m_vBoxMax = VisVector_cl(f[3], f[4], f[5]);
                return true;
            }
            if (w[0] == "bone" && (w.size() == 3 || w.size() == 6))
            {
                char* end = nullptr;
                // The parent must be a bone already read: the fourth bone (index 3) may name -1,
                // 0, 1 or 2. One forward pass over m_Bones therefore meets each parent before its
                // children.
                const long iParent = std::strtol(w[2].c_str(), &end, 10);
                if (!end || *end != '\0' || iParent < -1 || iParent >= spSkeleton->GetBoneCount())
                    return false;
                float t[3] = {0.0f, 0.0f, 0.0f};
                if (w.size() == 6 && !ParseFloats(w, 3, t, 3))
                    return false;
                spSkeleton->m_Bones.push_back({w[1], static_cast<int>(iParent), VisVector_cl(t[0], t[1], t[2])});
                return true;
            }
            if (w[0] == "surface" && w.size() == 2)
            {
                spMesh->m_spShaderSet->AddSurface(w[1].c_str());
                return true;
            }
            // Unknown keywords and wrong word counts end here, such as a bone line with only one
            // or two translation numbers.
            return false;
        });
    if (iBad == VTextLines::NO_HEADER)
    {
        Vision::Error.Warning("VDynamicMesh : '%s' has no header", sFile.c_str());
        return nullptr;
    }
    // Lines before the bad one have already filled the mesh, but returning null lets the smart
    // pointers drop it.
    if (iBad != 0)
    {
        Vision::Error.Warning("VDynamicMesh : '%s' line %d is malformed", sFile.c_str(), iBad);
        return nullptr;
    }
    if (spSkeleton->GetBoneCount() > 0)
        spMesh->m_spSkeleton = spSkeleton;
    return spMesh;
}

void VDynamicMesh::SetFailing(const char* szFile, bool bFail)
{
    if (bFail)
        FailingMeshes().insert(szFile ? szFile : "");
    else
        FailingMeshes().erase(szFile ? szFile : "");
}

int VDynamicMesh::GetLoadCount()
{
    return g_iMeshLoads;
}

void VDynamicMesh::ResetLoader()
{
    FailingMeshes().clear();
    g_iMeshLoads = 0;
}
