/*
 * Records where chosen lines of a moving object have been and draws them as fading triangle
 * strips. The Add methods check their input, claim a slot through CreateTrailRecord and give it
 * meshes through AddSegment; after that the pre-render callback drives Update, which samples first
 * and rebuilds second with the same time. Head, count and capacity belong to the trail and serve
 * all its segments, so each segment's ring must have exactly the trail's capacity. Callers use
 * indices from 1, which are turned into vector positions at each access.
 */
#include "entities/TrailComponent.h"

#include "framework/LibraryStartup.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisError.h"
#include "vision/VisShaders.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(TrailComponent, IVObjectComponent, &g_TorvaneModule)

namespace
{
// A full mask shows the mesh in every render context and a zero mask in none. Records and vertices
// are left alone.
void ShowSegments(TrailComponent::Trail_s& trail, bool bShow)
{
    for (TrailComponent::TrailSegment_s& segment : trail.m_Segments)
        if (segment.m_spObject)
            segment.m_spObject->SetVisibleBitmask(bShow ? 0xFFFFFFFFu : 0u);
}
} // namespace

// The count goes to 0 on both switches because Sample goes on filling a hidden trail. Without
// that, switching on would bring up the path taken while hidden.
void TrailComponent::Trail_s::SetEnabled(bool bEnabled)
{
    if (bEnabled == m_bEnabled)
        return;
    ShowSegments(*this, bEnabled);
    m_bEnabled = bEnabled;
    m_iCount = 0;
}

TrailComponent::TrailComponent()
{
    Vision::Callbacks.OnFrameUpdatePreRender.RegisterCallback(this);
}

TrailComponent::~TrailComponent()
{
    Vision::Callbacks.OnFrameUpdatePreRender.DeregisterCallback(this);
    RemoveTrails();
}

void TrailComponent::SetOwner(VisTypedEngineObject_cl* pOwner)
{
    IVObjectComponent::SetOwner(pOwner);
}

// An owner may be a typed object without a place in the world, so the type is checked before the
// cast.
VisObject3D_cl* TrailComponent::GetOwnerObject() const
{
    VisTypedEngineObject_cl* pOwner = GetOwner();
    return pOwner && pOwner->IsOfType(VisObject3D_cl::GetClassTypeId()) ? static_cast<VisObject3D_cl*>(pOwner)
                                                                       : nullptr;
}

const TrailComponent::Trail_s* TrailComponent::GetTrail(int iIndex) const
{
    return iIndex >= 1 && iIndex <= GetTrailCount() ? &m_Trails[static_cast<size_t>(iIndex - 1)] : nullptr;
}

// Both limits protect CreateTrailRecord, which narrows the capacity to 16 bits and divides by the
// lifetime. Callers must therefore check before they claim a slot.
bool TrailComponent::CheckLimits(const char* szFunction, int32_t iCapacity, float fLifetime) const
{
    if (iCapacity < 1 || iCapacity > MAX_CAPACITY)
    {
        Vision::Error.Warning("TrailComponent::%s : capacity %d is outside 1..%d", szFunction, iCapacity,
                              MAX_CAPACITY);
        return false;
    }
    // Written as a negation so that a NaN lifetime is refused too; a plain "<= 0" test would let
    // it through.
    if (!(fLifetime > 0.0f))
    {
        Vision::Error.Warning("TrailComponent::%s : lifetime %f must be above 0", szFunction,
                              static_cast<double>(fLifetime));
        return false;
    }
    return true;
}

// A slot counts as free when it has no segments, and the search runs from the top down: with slots
// 2 and 5 empty, 5 is taken. A slot claimed here stays free in that sense until AddSegment gives
// it a segment.
int TrailComponent::CreateTrailRecord(int32_t iCapacity, float fLifetime, VColorRef colour)
{
    int iIndex = 0;
    for (int i = GetTrailCount(); i >= 1; --i)
        if (m_Trails[static_cast<size_t>(i - 1)].m_Segments.empty())
        {
            iIndex = i;
            break;
        }
    if (iIndex == 0)
    {
        m_Trails.emplace_back();
        iIndex = GetTrailCount();
    }
    Trail_s& trail = m_Trails[static_cast<size_t>(iIndex - 1)];
    trail.m_iCapacity = static_cast<int16_t>(iCapacity);
    // Stored as a reciprocal, so that age times rate is the share of the lifetime used up: a
    // lifetime of 0.5 s gives 2, and a record 0.125 s old has used 0.25 of it.
    trail.m_fRate = 1.0f / fLifetime;
    trail.m_Colour = colour;
    trail.m_iAlpha = colour.a;
    // A reused slot keeps its switch, head and count, but within its new ring: a count above
    // the new capacity would write past the segment's vertex buffer.
    trail.m_iHead = static_cast<int16_t>(trail.m_iHead % trail.m_iCapacity);
    // For example, a slot left with head 9 and count 10 and reused with capacity 4 gets head 1 and
    // count 4.
    trail.m_iCount = std::min(trail.m_iCount, trail.m_iCapacity);
    return iIndex;
}

bool TrailComponent::AddSegment(int iIndex, const char* szTexture, const VisVector_cl& vA, const VisVector_cl& vB)
{
    if (!GetOwner() || iIndex < 1 || iIndex > GetTrailCount())
        return false;
    Trail_s& trail = m_Trails[static_cast<size_t>(iIndex - 1)];
    // Each record becomes two vertices, one for each end of the line, so a full ring needs twice
    // the capacity.
    const int32_t iVertices = 2 * trail.m_iCapacity;
    TrailSegment_s segment;
    segment.m_spMesh = new VisMeshBuffer_cl(VisMBSimpleVertex_t::GetDescriptor());
    segment.m_spMesh->SetVertexBuffer(
        new VisMeshBufferStore(static_cast<size_t>(iVertices) * sizeof(VisMBSimpleVertex_t)), iVertices);
    segment.m_spMesh->SetPrimitiveType(VisMeshBuffer_cl::MB_PRIMTYPE_TRISTRIP);
    // Nothing is drawn until Rebuild has written vertices; the new buffer holds none yet.
    segment.m_spMesh->SetPrimitiveCount(0);
    // With no texture name, or one that does not load, plain white is used and the trail's colour
    // shows unchanged.
    VTextureObject* pTexture = szTexture && *szTexture ? Vision::TextureManager.Load2DTexture(szTexture) : nullptr;
    segment.m_spMesh->SetBaseTexture(pTexture ? pTexture : Vision::TextureManager.GetPlainWhiteTexture());
    segment.m_spMesh->SetDefaultRenderState({TRANSPARENCY_MODE, RENDER_FLAGS});
    segment.m_spObject = new VisMeshBufferObject_cl(segment.m_spMesh);
    segment.m_spObject->SetOrder(MESH_ORDER, 0);
    segment.m_vA = vA;
    segment.m_vB = vB;
    // The ring gets its full length now, since Sample writes by index and never grows it.
    segment.m_Records.resize(static_cast<size_t>(trail.m_iCapacity));
    trail.m_Segments.push_back(std::move(segment));
    return true;
}

int TrailComponent::AddTrail(const VisVector_cl& vA, const VisVector_cl& vB, int32_t iCapacity, float fLifetime,
                             VColorRef colour, const char* szTexture)
{
    // The checks come before a slot is claimed, so a refused call leaves the trails as they were.
    if (!GetOwner() || !CheckLimits("AddTrail", iCapacity, fLifetime))
        return 0;
    const int iIndex = CreateTrailRecord(iCapacity, fLifetime, colour);
    if (!AddSegment(iIndex, szTexture, vA, vB))
        RemoveTrail(iIndex);
    return iIndex;
}

int TrailComponent::AddTrailFromBoundingBox(int32_t iCapacity, float fLifetime, VColorRef colour,
                                            const char* szTexture)
{
    VisTypedEngineObject_cl* pOwner = GetOwner();
    if (!pOwner || !pOwner->IsOfType(VisBaseEntity_cl::GetClassTypeId()))
        return 0;
    const VDynamicMesh* pMesh = static_cast<VisBaseEntity_cl*>(pOwner)->GetMesh();
    if (!pMesh || !CheckLimits("AddTrailFromBoundingBox", iCapacity, fLifetime))
        return 0;
    const int iIndex = CreateTrailRecord(iCapacity, fLifetime, colour);
    // Only the box's z range is used: the line runs at x = y = 0 of the owner's frame, wherever
    // the box lies in x and y.
    if (!AddSegment(iIndex, szTexture, VisVector_cl(0.0f, 0.0f, pMesh->GetBoundingBoxMin().z),
                    VisVector_cl(0.0f, 0.0f, pMesh->GetBoundingBoxMax().z)))
        RemoveTrail(iIndex);
    return iIndex;
}

// The pattern is used as a printf format with a single int, so any other conversion would read an
// argument that is not passed. "bone_%d" passes; "%s", "%d_%d" and "%02d" do not, as the character
// right after '%' must be d, i or another '%'.
bool TrailComponent::IsValidBonePattern(const char* szPattern)
{
    if (!szPattern)
        return false;
    int iConversions = 0;
    for (const char* p = szPattern; *p; ++p)
    {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        // A '%' at the very end arrives here on the terminator and is refused, so the loop never
        // steps beyond the string.
        if (*p != 'd' && *p != 'i')
            return false;
        ++iConversions;
    }
    return iConversions == 1;
}

int TrailComponent::AddTrailFromBones(const char* szPattern, int32_t iCapacity, float fLifetime, VColorRef colour,
                                      const char* szTexture)
{
    VisTypedEngineObject_cl* pOwner = GetOwner();
    if (!pOwner || !pOwner->IsOfType(VisBaseEntity_cl::GetClassTypeId()))
        return 0;
    const VDynamicMesh* pMesh = static_cast<VisBaseEntity_cl*>(pOwner)->GetMesh();
    const VisSkeleton_cl* pSkeleton = pMesh ? pMesh->GetSkeleton() : nullptr;
    if (!pSkeleton)
        return 0;
    if (!IsValidBonePattern(szPattern))
    {
        Vision::Error.Warning("TrailComponent::AddTrailFromBones : the bone name pattern '%s' must hold exactly one "
                              "%%d or %%i",
                              szPattern ? szPattern : "(null)");
        return 0;
    }
    if (!CheckLimits("AddTrailFromBones", iCapacity, fLifetime))
        return 0;

    const VisMatrix4x4_cl turn = VisObject3D_cl::MakeRotationMatrix(VisVector_cl(0.0f, -90.0f, 0.0f));
    std::vector<VisVector_cl> points;
    // An int takes at most 11 characters with its sign, so 16 more than the pattern's length holds
    // any name and its terminator without cutting it short.
    std::string sName(std::strlen(szPattern) + 16, '\0');
    // More names than bones cannot all be found: the search ends by then.
    for (int n = 1; n <= pSkeleton->GetBoneCount(); ++n)
    {
        const int iLength = std::snprintf(sName.data(), sName.size(), szPattern, n);
        if (iLength < 0)
            break;
        int iBone = pSkeleton->GetBoneIndexByName(sName.c_str());
        if (iBone < 0)
            break;
        // Only translations are added up, from the bone to its root; the bones' rotations play no
        // part. Local steps of 2, 3 and 10 along one axis give a point at 15.
        VisVector_cl vPoint;
        // Parents come before their children, so the walk up ends.
        for (int iStep = 0; iBone >= 0 && iStep < pSkeleton->GetBoneCount(); ++iStep)
        {
            const VisSkeleton_cl::Bone_s& bone = pSkeleton->m_Bones[static_cast<size_t>(iBone)];
            vPoint += bone.m_vLocalTranslation;
            iBone = bone.m_iParent;
        }
        points.push_back(turn.TransformPoint(vPoint));
    }
    // A segment needs two neighbouring points, so four bones found give three segments and a
    // single one gives none. No slot has been claimed yet.
    if (points.size() < 2)
        return 0;
    const int iIndex = CreateTrailRecord(iCapacity, fLifetime, colour);
    for (size_t i = 1; i < points.size(); ++i)
        if (!AddSegment(iIndex, szTexture, points[i - 1], points[i]))
        {
            RemoveTrail(iIndex);
            return 0;
        }
    return iIndex;
}

// The switch is copied into each trail, so a trail that was turned off by itself comes on again
// when the component is switched off and on.
void TrailComponent::SetEnabled(bool bEnabled)
{
    if (bEnabled == m_bEnabled)
        return;
    m_bEnabled = bEnabled;
    for (Trail_s& trail : m_Trails)
    {
        trail.m_bEnabled = bEnabled;
        ShowSegments(trail, bEnabled);
    }
}

void TrailComponent::SetTrailEnabled(int iIndex, bool bEnabled)
{
    if (iIndex >= 1 && iIndex <= GetTrailCount())
        m_Trails[static_cast<size_t>(iIndex - 1)].SetEnabled(bEnabled);
}

// Clearing the count is enough, since Rebuild reads only that many records back from the head. The
// strip on screen stays until the next Rebuild.
void TrailComponent::ResetTrail(int iIndex)
{
    if (iIndex >= 1 && iIndex <= GetTrailCount())
        m_Trails[static_cast<size_t>(iIndex - 1)].m_iCount = 0;
}

void TrailComponent::ResetTrails()
{
    for (Trail_s& trail : m_Trails)
        trail.m_iCount = 0;
}

// The slot is emptied rather than erased, so that the indices callers hold for other trails still
// fit.
void TrailComponent::RemoveTrail(int iIndex)
{
    if (iIndex >= 1 && iIndex <= GetTrailCount())
        m_Trails[static_cast<size_t>(iIndex - 1)].m_Segments.clear();
}

// Unlike RemoveTrail this drops the slots too, so indices given out earlier no longer hold and
// numbering starts at 1 again.
void TrailComponent::RemoveTrails()
{
    m_Trails.clear();
}

void TrailComponent::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (pData && pData->m_pSender == &Vision::Callbacks.OnFrameUpdatePreRender)
        Update(static_cast<float>(Vision::Timer.GetTime()));
}

void TrailComponent::Update(float fNow)
{
    if (!m_bEnabled || fNow - m_fLastSampleTime < SAMPLE_INTERVAL)
        return;
    Sample(fNow);
    Rebuild(fNow);
    // The time taken is the present one, not the last plus the interval, so a slow frame gives one
    // record and no catching up. Records are thus at least 0.01 s apart, and 50 of them cover
    // about half a second or more.
    m_fLastSampleTime = fNow;
}

void TrailComponent::Sample(float fNow)
{
    const VisObject3D_cl* pOwner = GetOwnerObject();
    const VisMatrix4x4_cl world = pOwner ? pOwner->GetWorldMatrix() : VisMatrix4x4_cl();
    for (Trail_s& trail : m_Trails)
    {
        // A trail with no capacity would make the remainder below divide by zero.
        if (trail.m_iCapacity < 1)
            continue;
        trail.m_iCount = std::min<int16_t>(static_cast<int16_t>(trail.m_iCount + 1), trail.m_iCapacity);
        // The head moves before the write, so it marks the newest record. At capacity 4 a head of
        // 3 wraps to 0, over the oldest record of a full ring. Points are stored in world space,
        // so the ribbon stays behind when the owner moves on.
        trail.m_iHead = static_cast<int16_t>((trail.m_iHead + 1) % trail.m_iCapacity);
        for (TrailSegment_s& segment : trail.m_Segments)
            segment.m_Records[static_cast<size_t>(trail.m_iHead)] = {world.TransformPoint(segment.m_vA),
                                                                     world.TransformPoint(segment.m_vB), fNow};
    }
}

void TrailComponent::Rebuild(float fNow)
{
    for (Trail_s& trail : m_Trails)
    {
        const VColorRef& c = trail.m_Colour;
        // The shift scales each channel slightly down: 255 becomes 254 and 128 becomes 127.
        const uint8_t r = static_cast<uint8_t>((c.r * 255) >> 8);
        const uint8_t g = static_cast<uint8_t>((c.g * 255) >> 8);
        const uint8_t b = static_cast<uint8_t>((c.b * 255) >> 8);
        for (TrailSegment_s& segment : trail.m_Segments)
        {
            uint8_t* pBytes = segment.m_spMesh->LockVertices();
            int iWritten = 0;
            // If the lock gives no memory nothing is written, and the primitive count below
            // becomes 0. Records are walked from newest to oldest.
            for (int k = 0; pBytes && k < trail.m_iCount; ++k)
            {
                // C++ keeps the sign of the dividend, so the capacity is added before the second
                // remainder: head 1, k 3 and capacity 4 give -2, then 2.
                const int iAt = ((trail.m_iHead - k) % trail.m_iCapacity + trail.m_iCapacity) % trail.m_iCapacity;
                const TrailSample_s& record = segment.m_Records[static_cast<size_t>(iAt)];
                // With alpha 200 and a lifetime of 0.5 s, a record 0.125 s old has a fade of 50
                // and a level of 150, and its vertices get alpha 200 * 150 >> 8 = 117.
                const int iFade = static_cast<int>(static_cast<float>(trail.m_iAlpha) * (fNow - record.m_fTime) *
                                                   trail.m_fRate);
                const int iLevel = trail.m_iAlpha - iFade;
                // Records further back are older still, so the walk can end at the first one that
                // has faded out.
                if (iLevel < 0)
                    break;
                const VColorRef colour(r, g, b, static_cast<uint8_t>((c.a * (iLevel & 255)) >> 8));
                // Taken from the record's own time and not its age, so the texture stays put on
                // the ribbon while it fades; one lifetime spans one texture length.
                const float v = record.m_fTime * trail.m_fRate;
                const VisMBSimpleVertex_t vertices[2] = {
                    {{record.m_vA.x, record.m_vA.y, record.m_vA.z}, colour, {0.0f, v}},
                    {{record.m_vB.x, record.m_vB.y, record.m_vB.z}, colour, {1.0f, v}}};
                std::memcpy(pBytes + static_cast<size_t>(iWritten) * 2 * sizeof(VisMBSimpleVertex_t), vertices,
                            sizeof(vertices));
                ++iWritten;
            }
            segment.m_spMesh->UnLockVertices();
            // A strip of n pairs has 2 * (n - 1) triangles: 5 records make 10 vertices and 8
            // triangles, while a single record makes none.
            segment.m_spMesh->SetPrimitiveCount(iWritten < 2 ? 0 : 2 * (iWritten - 1));
        }
    }
}
} // namespace TorvaneBase
