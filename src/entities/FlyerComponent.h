#pragma once
// An ambient flying creature's wandering: its owner flies to a random point high above the
// terrain, climbing or sinking toward it and banking into its turns, circles near it for five
// seconds and picks the next point, forever. The owning unit drives it from its simulation tick.
//
// Presentation only: the flight draws from the "Local" generator (never the gameplay one, nor
// the C runtime's that scripts and the weather share), moves the owner's engine object, not its
// lockstep transform, and is not saved: the owner's record holds the pose it had when the flyer
// joined it, and peers leave the flyer out when they compare states. So no game state depends on
// it, and a game hashes the same with or without flyers.

#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>

class VisObject3D_cl;

namespace TorvaneBase
{
class FlyerComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(FlyerComponent)

public:
    static constexpr int32_t STATE_FLYING = 0;
    static constexpr int32_t STATE_CIRCLING = 1;
    // Closer than this to its target a flyer starts circling; circling, it keeps this as the
    // distance at which it neither leans in nor out.
    static constexpr float CIRCLE_DISTANCE = 3000.0f;
    static constexpr float CIRCLE_INNER_DISTANCE = 1500.0f;
    static constexpr float CIRCLE_CENTRE_DISTANCE = 10.0f;
    static constexpr float CIRCLE_SECONDS = 5.0f;
    // Targets lie this far above the terrain plus up to TARGET_HEIGHT_RANGE more.
    static constexpr float TARGET_HEIGHT = 500.0f;
    static constexpr float TARGET_HEIGHT_RANGE = 1000.0f;
    // Units per second: forward, up or down; degrees per second: turning and banking.
    static constexpr float FLIGHT_SPEED = 600.0f;
    static constexpr float CLIMB_SPEED = 100.0f;
    static constexpr float TURN_RATE = 45.0f;
    static constexpr float BANK_LIMIT = 45.0f;

    // Flying (state 0) to a first random target.
    FlyerComponent();

    // One flight step of dt seconds; nothing in the reduced mode, a warning without an owner.
    void Update(float fDeltaTime);
    // A new random target: x and y over the terrain, z between 500 and 1500 above the terrain
    // there.
    void PickTarget();

    int32_t GetFlyerState() const { return m_iFlyerState; }
    const VisVector_cl& GetTarget() const { return m_vTarget; }
    void SetTarget(const VisVector_cl& vTarget) { m_vTarget = vTarget; }
    float GetWaitTime() const { return m_fWaitTime; }
    float GetSpeed() const { return m_fSpeed; }

    // The owner's pose when the flyer joined it: what its record holds instead of the flight.
    void SetOwner(VisTypedEngineObject_cl* pOwner) override;
    const VisVector_cl& GetGroundPosition() const { return m_vGroundPosition; }
    const VisVector_cl& GetGroundOrientation() const { return m_vGroundOrientation; }

    bool WantsSerialization() const override { return true; }
    bool IsPresentationOnly() const override { return true; }
    // Record after the component's: one int32, 0 (read and ignored); the flight is not saved.
    void Serialize(VArchive& ar) override;

private:
    void Steer(VisObject3D_cl& owner, const VisVector_cl& vDelta, float fDistance, bool bCircling,
               float fDeltaTime);

    int32_t m_iFlyerState = STATE_FLYING;
    VisVector_cl m_vTarget;
    float m_fWaitTime = 0.0f;
    // Drawn at construction; nothing reads it.
    float m_fSpeed = 0.0f;
    VisVector_cl m_vGroundPosition;
    VisVector_cl m_vGroundOrientation;
};
} // namespace TorvaneBase
