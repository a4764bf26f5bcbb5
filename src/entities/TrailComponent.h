#pragma once
// Fading ribbons behind moving parts of an entity (a swung weapon, a flying projectile). A trail
// is one or more segments, each a line between two points fixed in the owner's frame. Every
// 0.01 s of engine time the component records where each segment's ends are in the world,
// keeping the newest `capacity` records per segment in a ring, and rewrites one triangle strip
// per segment through them, older records more transparent, until a record is older than the
// trail's lifetime. Trails are numbered from 1; a removed trail's slot is reused by the next.
//
// Presentation only: trails are not saved, and every buffer is sized when its segment is made,
// so sampling and rebuilding allocate nothing.

#include "vision/VColor.h"
#include "vision/VisCallback.h"
#include "vision/VisMeshBuffer.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

class VisObject3D_cl;

namespace TorvaneBase
{
class TrailComponent : public IVObjectComponent, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(TrailComponent)

public:
    // Records are taken at most this often (seconds of engine time).
    static constexpr float SAMPLE_INTERVAL = 0.01f;
    // A ring position is 16-bit: capacities run from 1 to this.
    static constexpr int32_t MAX_CAPACITY = 32767;
    static constexpr int MESH_ORDER = 0x80000;
    static constexpr int TRANSPARENCY_MODE = 2;
    static constexpr uint32_t RENDER_FLAGS = 0x83;
    static constexpr VColorRef DEFAULT_COLOUR = VColorRef(255, 0, 0, 255);

    struct TrailSample_s
    {
        VisVector_cl m_vA;
        VisVector_cl m_vB;
        float m_fTime = 0.0f;
    };

    struct TrailSegment_s
    {
        VSmartPtr<VisMeshBuffer_cl> m_spMesh;
        VSmartPtr<VisMeshBufferObject_cl> m_spObject;
        VisVector_cl m_vA;
        VisVector_cl m_vB;
        std::vector<TrailSample_s> m_Records;
    };

    struct Trail_s
    {
        bool m_bEnabled = true;
        float m_fRate = 1.0f;
        VColorRef m_Colour;
        int32_t m_iAlpha = 255;
        int16_t m_iHead = 0;
        int16_t m_iCount = 0;
        int16_t m_iCapacity = 0;
        std::vector<TrailSegment_s> m_Segments;

        // Off hides the ribbons and on shows them again; either way they start afresh.
        void SetEnabled(bool bEnabled);
    };

    TrailComponent();
    ~TrailComponent() override;

    void SetOwner(VisTypedEngineObject_cl* pOwner) override;

    // A trail of one segment from A to B (owner frame). The index, or 0 without an owner or for
    // a capacity outside 1..32767 or a lifetime of 0 or less (with a warning).
    int AddTrail(const VisVector_cl& vA, const VisVector_cl& vB, int32_t iCapacity, float fLifetime,
                 VColorRef colour = DEFAULT_COLOUR, const char* szTexture = nullptr);
    // A trail of one segment up the middle of the owner mesh's box, bottom to top; 0 without a
    // mesh.
    int AddTrailFromBoundingBox(int32_t iCapacity, float fLifetime, VColorRef colour = DEFAULT_COLOUR,
                                const char* szTexture = nullptr);
    // A trail through the bones the pattern names for 1, 2, 3, ... up to the first missing one
    // (each bone's point: the local translations of it and its ancestors, turned by the
    // Euler angles (0, -90, 0)), a segment between each two consecutive points. 0 without a
    // skeleton, with fewer than two bones found, or for a pattern that does not hold exactly one
    // "%d" or "%i" (besides "%%").
    int AddTrailFromBones(const char* szPattern, int32_t iCapacity, float fLifetime,
                          VColorRef colour = DEFAULT_COLOUR, const char* szTexture = nullptr);

    // All trails on or off; off, nothing is sampled or rebuilt and the ribbons are hidden.
    void SetEnabled(bool bEnabled);
    bool IsEnabled() const { return m_bEnabled; }
    // One trail on or off (Trail_s::SetEnabled); another index does nothing.
    void SetTrailEnabled(int iIndex, bool bEnabled);
    void ResetTrail(int iIndex);
    void ResetTrails();
    // Releases the trail's segments; its slot stays for the next new trail.
    void RemoveTrail(int iIndex);
    void RemoveTrails();

    int GetTrailCount() const { return static_cast<int>(m_Trails.size()); }
    // The trail of that 1-based index, or null.
    const Trail_s* GetTrail(int iIndex) const;
    float GetLastSampleTime() const { return m_fLastSampleTime; }

    // The frame step at engine time fNow: samples and rebuilds once SAMPLE_INTERVAL has passed.
    void Update(float fNow);
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // Whether a bone-name pattern holds exactly one "%d" or "%i" and no other conversion.
    static bool IsValidBonePattern(const char* szPattern);

private:
    VisObject3D_cl* GetOwnerObject() const;
    bool CheckLimits(const char* szFunction, int32_t iCapacity, float fLifetime) const;
    int CreateTrailRecord(int32_t iCapacity, float fLifetime, VColorRef colour);
    bool AddSegment(int iIndex, const char* szTexture, const VisVector_cl& vA, const VisVector_cl& vB);
    void Sample(float fNow);
    void Rebuild(float fNow);

    bool m_bEnabled = true;
    float m_fLastSampleTime = 0.0f;
    std::vector<Trail_s> m_Trails;
};
} // namespace TorvaneBase
