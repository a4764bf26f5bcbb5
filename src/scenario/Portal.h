#pragma once
// An invisible quadrilateral (a gate, a tunnel mouth) that moves a unit crossing it in one step
// to its exit point at once. Corners and exit are given in the portal's own frame; the world
// corners follow every move or turn of the portal. Every portal is in one list in construction
// order, which units walk whenever their lockstep position changes; the move goes through the
// unit's lockstep transform, so every machine moves the unit alike.

#include "nimbral/LightEntity.h"
#include "vision/VisVector.h"

#include <vector>

namespace TorvaneBase
{
class GameEntity;

class Portal : public Nimbral::LightEntity
{
    V_DECLARE_DYNCREATE(Portal)

public:
    // The render-hook entry at which portals draw themselves.
    static constexpr int RENDER_HOOK_ENTRY = 0x10000;

    // Appended to the list and drawn on the render hook.
    Portal();
    ~Portal() override;

    // Every portal, in construction order.
    static const std::vector<Portal*>& GetPortals();

    // The four corners in the portal's frame, in order around the quadrilateral.
    void SetCorners(const VisVector_cl& v0, const VisVector_cl& v1, const VisVector_cl& v2,
                    const VisVector_cl& v3);
    // The exit point in the portal's frame.
    void SetDestination(const VisVector_cl& vDestination) { m_vDestination = vDestination; }
    const VisVector_cl& GetWorldCorner(int i) const { return m_vWorldCorners[i]; }
    VisVector_cl GetWorldDestination() const;

    // World corner i = rotation x local corner i + position.
    void UpdateCorners();
    void OnObject3DChanged(int iFlags) override;

    // A unit that moved from the previous to the current position through the quadrilateral is
    // put at the exit point. A portal whose corners lie on one line moves nobody.
    void TestCrossing(GameEntity* pUnit, const VisVector_cl& vCurrent, const VisVector_cl& vPrevious);

    // The quadrilateral in translucent blue and a green line from its centre to the exit.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    VisVector_cl m_vLocalCorners[4];
    VisVector_cl m_vWorldCorners[4];
    VisVector_cl m_vDestination;
};
} // namespace TorvaneBase
