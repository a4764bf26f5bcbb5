#pragma once
// Raises and lowers its owner (a flag on its pole) between two points in the parent's frame, one
// step per simulation tick, and tells the owner's script ("OnFlagStateChanged") when the flag
// has arrived. Driven by scripts; its state is saved with its owner and so compared by peers.

#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>

namespace TorvaneBase
{
class FlagComponent : public IVObjectComponent, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(FlagComponent)

public:
    enum State_e
    {
        RAISED = 0,
        LOWERED = 1,
        RAISING = 2,
        LOWERING = 3,
        PAUSED = 4
    };
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // The simulation tick's time step in seconds (40 ticks per second).
    static constexpr float TICK_SECONDS = 0.025f;

    // Joins the simulation tick (outside the reduced mode).
    FlagComponent();
    ~FlagComponent() override;

    // Stores the points and places the owner at once.
    void SetPoints(const VisVector_cl& vLowered, const VisVector_cl& vRaised);
    void StartRaising() { m_iFlagState = RAISING; }
    void StartLowering() { m_iFlagState = LOWERING; }
    // Jump to an end without an event; the owner follows at the next tick.
    void SetAsRaised()
    {
        m_iFlagState = RAISED;
        m_fPosition = 1.0f;
    }
    void SetAsLowered()
    {
        m_iFlagState = LOWERED;
        m_fPosition = 0.0f;
    }
    void Pause() { m_iFlagState = PAUSED; }
    bool IsRaised() const { return m_iFlagState == RAISED; }
    bool IsLowered() const { return m_iFlagState == LOWERED; }
    int GetState() const { return m_iFlagState; }
    float GetPosition() const { return m_fPosition; }
    // Clamped to 0..1.
    void SetPosition(float fPosition);
    // Speed = 1 / seconds; 0 or less counts as 1 second.
    void SetTransitionTime(float fSeconds);
    float GetSpeed() const { return m_fSpeed; }
    const VisVector_cl& GetRaisedPoint() const { return m_vRaisedPoint; }
    const VisVector_cl& GetLoweredPoint() const { return m_vLoweredPoint; }

    // One step of dt seconds: moves the position and places the owner.
    void Update(float fDt);

    // Record, after the component's: int32 version (1); raised point; lowered point; int32
    // state; float position; float speed.
    bool WantsSerialization() const override { return true; }
    void Serialize(VArchive& ar) override;
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    void RaiseStateEvent();

    VisVector_cl m_vRaisedPoint;
    VisVector_cl m_vLoweredPoint;
    int32_t m_iFlagState = PAUSED;
    float m_fPosition = 0.0f;
    float m_fSpeed = 1.0f;
    bool m_bRegistered = false;
};
} // namespace TorvaneBase
