#include "entities/FlyerComponent.h"

#include "entities/MathUtils.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisObject3D.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(FlyerComponent, IVObjectComponent, &g_TorvaneModule)

namespace
{
// Circling leans toward the target when inside the inner ring and away from it outside the
// outer one, by this share of the direction to the target.
constexpr float CIRCLE_LEAN = 0.3f;
constexpr float DEGREES_PER_RADIAN = 180.0f / 3.1415925f;

// Rotation by fDegrees about the unit axis, from its quaternion, turning x toward y for the
// axis x cross y.
VisMatrix4x4_cl AxisRotation(const VisVector_cl& vAxis, float fDegrees)
{
    const float half = fDegrees / DEGREES_PER_RADIAN * 0.5f;
    const float s = FastSin(half);
    const float w = FastCos(half), x = vAxis.x * s, y = vAxis.y * s, z = vAxis.z * s;
    VisMatrix4x4_cl m;
    m.At(0, 0) = 1.0f - 2.0f * (y * y + z * z);
    m.At(0, 1) = 2.0f * (x * y - w * z);
    m.At(0, 2) = 2.0f * (x * z + w * y);
    m.At(1, 0) = 2.0f * (x * y + w * z);
    m.At(1, 1) = 1.0f - 2.0f * (x * x + z * z);
    m.At(1, 2) = 2.0f * (y * z - w * x);
    m.At(2, 0) = 2.0f * (x * z - w * y);
    m.At(2, 1) = 2.0f * (y * z + w * x);
    m.At(2, 2) = 1.0f - 2.0f * (x * x + y * y);
    return m;
}

VisMatrix4x4_cl Multiply3x3(const VisMatrix4x4_cl& a, const VisMatrix4x4_cl& b)
{
    VisMatrix4x4_cl m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.At(r, c) = a.At(r, 0) * b.At(0, c) + a.At(r, 1) * b.At(1, c) + a.At(r, 2) * b.At(2, c);
    return m;
}

// A model faces along the negated second axis of its rotation.
VisVector_cl Facing(const VisMatrix4x4_cl& m)
{
    VisVector_cl f(-m.At(0, 1), -m.At(1, 1), -m.At(2, 1));
    f.Normalize();
    return f;
}

// A number in [0, 1] from this machine's own generator: the flight is this machine's view.
float LocalUnitFloat()
{
    return GameFramework::Instance().GetLocalRNG().GetRandomFloat();
}

VisVector_cl Horizontal(float x, float y)
{
    VisVector_cl v(x, y, 0.0f);
    v.Normalize();
    return v;
}
} // namespace

FlyerComponent::FlyerComponent()
{
    m_fSpeed = 750.0f + 250.0f * LocalUnitFloat();
    PickTarget();
}

void FlyerComponent::SetOwner(VisTypedEngineObject_cl* pOwner)
{
    IVObjectComponent::SetOwner(pOwner);
    if (pOwner && pOwner->IsOfType(VisObject3D_cl::GetClassTypeId()))
    {
        const auto& body = static_cast<const VisObject3D_cl&>(*pOwner);
        m_vGroundPosition = body.GetPosition();
        m_vGroundOrientation = body.GetOrientation();
    }
}

void FlyerComponent::PickTarget()
{
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    const VVertex2f& min = terrain.GetMin();
    const VVertex2f& max = terrain.GetMax();
    const float x = min.x + LocalUnitFloat() * (max.x - min.x);
    const float y = min.y + LocalUnitFloat() * (max.y - min.y);
    const float ground = terrain.GetHeightAtPosition(VisVector_cl(x, y, 0.0f));
    m_vTarget = VisVector_cl(x, y, ground + TARGET_HEIGHT + LocalUnitFloat() * TARGET_HEIGHT_RANGE);
}

void FlyerComponent::Update(float fDeltaTime)
{
    if (GameFramework::Instance().IsReducedMode())
        return;
    VisTypedEngineObject_cl* owner = GetOwner();
    if (!owner || !owner->IsOfType(VisObject3D_cl::GetClassTypeId()))
    {
        Vision::Error.Warning("ERROR: FlyerComponent cannot find its owner actor. Panic!");
        return;
    }
    auto& body = static_cast<VisObject3D_cl&>(*owner);
    const VisVector_cl delta = m_vTarget - body.GetPosition();
    const float distance = delta.GetLength();
    const float maxClimb = CLIMB_SPEED * fDeltaTime;
    const float climb = std::fabs(delta.z) < maxClimb ? delta.z : std::copysign(maxClimb, delta.z);
    body.IncPosition(VisVector_cl(0.0f, 0.0f, climb));

    if (m_iFlyerState == STATE_FLYING)
    {
        if (distance <= CIRCLE_DISTANCE)
        {
            m_iFlyerState = STATE_CIRCLING;
            // The circling time is drawn from an empty range: always five seconds, one draw.
            m_fWaitTime = CIRCLE_SECONDS + LocalUnitFloat() * (CIRCLE_SECONDS - CIRCLE_SECONDS);
        }
        Steer(body, delta, distance, false, fDeltaTime);
        return;
    }
    if (m_fWaitTime < 0.0f)
    {
        PickTarget();
        m_iFlyerState = STATE_FLYING;
    }
    else
        m_fWaitTime -= fDeltaTime;
    // This step still circles the old target; the new one is flown to from the next.
    Steer(body, delta, distance, true, fDeltaTime);
}

void FlyerComponent::Steer(VisObject3D_cl& owner, const VisVector_cl& vDelta, float fDistance, bool bCircling,
                           float fDeltaTime)
{
    const VisVector_cl orientation = owner.GetOrientation();
    const VisMatrix4x4_cl yaw = VisObject3D_cl::MakeRotationMatrix(VisVector_cl(orientation.x, 0.0f, 0.0f));
    const VisVector_cl facing = Facing(yaw);
    const float dx = vDelta.x, dy = vDelta.y;

    VisVector_cl desired;
    if (!bCircling)
        desired = Horizontal(dx, dy);
    else if (fDistance < CIRCLE_CENTRE_DISTANCE)
        desired = facing;
    else if (fDistance < CIRCLE_INNER_DISTANCE)
        desired = Horizontal(dy + CIRCLE_LEAN * dx, -dx + CIRCLE_LEAN * dy);
    else if (fDistance < CIRCLE_DISTANCE)
        desired = Horizontal(dy, -dx);
    else
        desired = Horizontal(dy - CIRCLE_LEAN * dx, -dx - CIRCLE_LEAN * dy);
    // Straight above or below the target there is no way to turn to.
    if (desired.GetLengthSquared() == 0.0f)
        desired = facing;

    const float angle = std::acos(std::clamp(facing.Dot(desired), -1.0f, 1.0f)) * DEGREES_PER_RADIAN;
    const float turn = std::min(angle, TURN_RATE * fDeltaTime);
    VisVector_cl axis = facing.Cross(desired);
    VisMatrix4x4_cl turned = yaw;
    if (axis.GetLengthSquared() > 0.0f)
    {
        VisVector_cl unit = axis;
        unit.Normalize();
        turned = Multiply3x3(AxisRotation(unit, turn), yaw);
    }
    owner.IncPosition(Facing(turned) * (FLIGHT_SPEED * fDeltaTime));

    float targetBank = BANK_LIMIT * turn;
    if (axis.z < 0.0f)
        targetBank = -targetBank;
    const float maxBankStep = BANK_LIMIT * fDeltaTime;
    const float bankStep = std::clamp(targetBank - orientation.y, -maxBankStep, maxBankStep);
    const float bank = std::clamp(orientation.y + bankStep, -BANK_LIMIT, BANK_LIMIT);

    // The turned rotation as angles: the heading's and the roll's; the bank takes the middle one.
    const float newYaw = std::atan2(turned.At(1, 0), turned.At(0, 0)) * DEGREES_PER_RADIAN;
    const float newRoll = std::atan2(turned.At(2, 1), turned.At(2, 2)) * DEGREES_PER_RADIAN;
    owner.SetOrientation(VisVector_cl(newYaw, bank, newRoll));
}

void FlyerComponent::Serialize(VArchive& ar)
{
    IVObjectComponent::Serialize(ar);
    int32_t reserved = 0;
    if (ar.IsLoading())
        ar >> reserved;
    else
        ar << reserved;
}
} // namespace TorvaneBase
