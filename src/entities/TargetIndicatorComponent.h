#pragma once
// Shows a pulsing troop-navigation marker at the point a unit was ordered to. The marker and the
// component go when the unit arrives (closer than sqrt(10) units) or leaves the world; the
// marker follows the unit's selection. Presentation only: the marker is not a game entity.

#include "vision/VRefCounter.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>

namespace TorvaneBase
{
class TargetIndicatorComponent : public IVObjectComponent, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(TargetIndicatorComponent)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr const char* MARKER_MODEL = "meshes/gui/troop_navigation.high.model";
    // The marker floats this high over the ground.
    static constexpr float MARKER_HEIGHT = 25.0f;
    // Closer than this (squared) the unit has arrived.
    static constexpr float ARRIVAL_DISTANCE_SQUARED = 10.0f;

    // Joins the render hook.
    TargetIndicatorComponent();
    ~TargetIndicatorComponent() override;

    // Stores the target and shows the marker there (made on first use, with MARKER_MODEL),
    // upright on the ground and turned by 45 degrees.
    void SetTarget(const VisVector_cl& vTarget);
    const VisVector_cl& GetTarget() const { return m_vTarget; }
    VisBaseEntity_cl* GetMarker() const { return m_wpMarker.Get(); }
    // Shown in every render context, or hidden (the unit's selection).
    void SetMarkerVisible(bool bVisible);

    // Leaves the old owner (its marker goes) and listens for the new one leaving the world.
    void SetOwner(VisTypedEngineObject_cl* pOwner) override;
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;
    // Each render-hook call: gone on arrival, else the marker pulses (uniform scale
    // 1 + 0.3 sin(3 t), t the frame clock's time).
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // Record, after the component's: int32 version (1); target; marker (object reference).
    void Serialize(VArchive& ar) override;

private:
    void RemoveMarker();
    void RemoveSelf();

    VisVector_cl m_vTarget;
    // Held weakly: the entity manager may free the marker first (it frees every entity when a
    // game ends, in id order), and the component must then see it gone.
    VWeakPtr<VisBaseEntity_cl> m_wpMarker;
};
} // namespace TorvaneBase
