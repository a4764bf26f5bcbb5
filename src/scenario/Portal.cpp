/*
 * Keeps a list of the live portals and moves a unit to a portal's exit when its last step passed
 * through the quadrilateral. Corners are stored in the portal's own frame and turned into world
 * corners when they are set or the object changes; the crossing test and the debug drawing read
 * only those world corners. The test goes from cheap to costly: bounding box, plane, then two
 * triangles.
 */
#include "scenario/Portal.h"

#include "debug/DebugRenderer.h"
#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/Math.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cfloat>

namespace TorvaneBase
{
using Nimbral::LightEntity;
V_IMPLEMENT_DYNCREATE(Portal, LightEntity, &g_TorvaneModule)

namespace
{
std::vector<Portal*>& PortalList()
{
    // Created on first use, so the list exists before the first portal adds itself, even during
    // static initialization.
    static std::vector<Portal*> s_portals;
    return s_portals;
}

VisVector_cl Rotate(const VisMatrix4x4_cl& m, const VisVector_cl& v)
{
    return {m.At(0, 0) * v.x + m.At(0, 1) * v.y + m.At(0, 2) * v.z,
            m.At(1, 0) * v.x + m.At(1, 1) * v.y + m.At(1, 2) * v.z,
            m.At(2, 0) * v.x + m.At(2, 1) * v.y + m.At(2, 2) * v.z};
}
} // namespace

Portal::Portal()
{
    PortalList().push_back(this);
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
}

Portal::~Portal()
{
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    // Erasing by value closes the gap and keeps the construction order of the rest.
    std::erase(PortalList(), this);
}

const std::vector<Portal*>& Portal::GetPortals()
{
    return PortalList();
}

void Portal::SetCorners(const VisVector_cl& v0, const VisVector_cl& v1, const VisVector_cl& v2,
                        const VisVector_cl& v3)
{
    m_vLocalCorners[0] = v0;
    m_vLocalCorners[1] = v1;
    m_vLocalCorners[2] = v2;
    m_vLocalCorners[3] = v3;
    // Without this, crossing tests would use the old world corners until the portal next moved.
    UpdateCorners();
}

VisVector_cl Portal::GetWorldDestination() const
{
    // Worked out on each call, so a new destination needs no refresh.
    return Rotate(GetRotationMatrix(), m_vDestination) + GetPosition();
}

void Portal::UpdateCorners()
{
    // Turn first, then shift: with rows (0,-1,0), (1,0,0), (0,0,1) and position (10,0,0), local
    // (2,0,0) becomes (10,2,0).
    for (int i = 0; i < 4; ++i)
        m_vWorldCorners[i] = Rotate(GetRotationMatrix(), m_vLocalCorners[i]) + GetPosition();
}

void Portal::OnObject3DChanged(int iFlags)
{
    Nimbral::LightEntity::OnObject3DChanged(iFlags);
    UpdateCorners();
}

void Portal::TestCrossing(GameEntity* pUnit, const VisVector_cl& vCurrent, const VisVector_cl& vPrevious)
{
    if (!pUnit)
        return;
    // Most steps pass nowhere near a portal: a step whose box misses the quadrilateral's box
    // cannot end inside it, and costs no plane. The margin covers the rounding of the hit point.
    constexpr float BOX_MARGIN = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        float fLow = m_vWorldCorners[0][axis], fHigh = fLow;
        for (int i = 1; i < 4; ++i)
        {
            fLow = std::min(fLow, m_vWorldCorners[i][axis]);
            fHigh = std::max(fHigh, m_vWorldCorners[i][axis]);
        }
        // One separated axis is enough to reject. With corners from 10 to 14, a step from 5 to 8.5
        // stops here, as 8.5 < 9; one from 5 to 9.5 goes on.
        if (std::max(vCurrent[axis], vPrevious[axis]) < fLow - BOX_MARGIN ||
            std::min(vCurrent[axis], vPrevious[axis]) > fHigh + BOX_MARGIN)
            return;
    }
    // The plane through corners 2, 1 and 0.
    const VisVector_cl& a = m_vWorldCorners[2];
    const VisVector_cl& b = m_vWorldCorners[1];
    const VisVector_cl& c = m_vWorldCorners[0];
    VisVector_cl normal = (b - c).Cross(c - a);
    // Corners 0, 1 and 2 on one line give a zero cross product, which has no direction to
    // normalize.
    if (normal.Dot(normal) <= FLT_MIN)
        return;
    normal.Normalize();
    const Nimbral::Math::Plane_s plane{normal, -normal.Dot(c)};
    VisVector_cl hit;
    // Only the step just made counts: a unit walking toward a far portal is not caught early.
    if (!Nimbral::Math::RayPlaneIntersect(vPrevious, vCurrent - vPrevious, plane, hit, true))
        return;
    // The quadrilateral is split along the diagonal from corner 0 to corner 2; a hit in either
    // half counts.
    const VisVector_cl* w = m_vWorldCorners;
    if (!Nimbral::Math::IsPointInsideTriangle(w[0], w[1], w[2], hit) &&
        !Nimbral::Math::IsPointInsideTriangle(w[0], w[2], w[3], hit))
        return;
    // A developer's aid: on every move it would flood the screen of a player.
    if (DebugRenderer::Instance().GetFlags() & DebugRenderer::DRAW_PORTALS)
        Vision::Message.Print(0, 0, "Intersected portal plane!");
    const VisVector_cl exit = GetWorldDestination();
    if (Nimbral::LockstepTransformComponent* lockstep = pUnit->GetLockstep())
        lockstep->SetPosition(exit, true, true);
    pUnit->SetPosition(exit);
}

void Portal::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The sender is compared before the cast, because only the render hook's data has an entry
    // number.
    if (!pData || pData->m_pSender != &Vision::Callbacks.OnRenderHook ||
        static_cast<VisRenderHookDataObject_cl*>(pData)->m_iEntryConst != RENDER_HOOK_ENTRY)
        return;
    const VColorRef blue(0, 0, 255, 100);
    Vision::DebugRenderer.RenderTriangle(m_vWorldCorners[0], m_vWorldCorners[1], m_vWorldCorners[2], blue);
    Vision::DebugRenderer.RenderTriangle(m_vWorldCorners[0], m_vWorldCorners[2], m_vWorldCorners[3], blue);
    const VisVector_cl centre =
        (m_vWorldCorners[0] + m_vWorldCorners[1] + m_vWorldCorners[2] + m_vWorldCorners[3]) * 0.25f;
    Vision::DebugRenderer.RenderLine(centre, GetWorldDestination(), VColorRef(0, 255, 0, 255), 1.0f);
}
} // namespace TorvaneBase
