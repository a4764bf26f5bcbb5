// GameEntity: the physics object of the definition, the ragdoll switch and the collision-plane
// trace.

#include "actors/Actor.h"
#include "assets/PhysicsManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityManager.h"
#include "nimbral/Math.h"
#include "nimbral/PhysicsModule.h"
#include "nimbral/PoseDriverComponent.h"

#include <cmath>

namespace TorvaneBase
{
namespace
{
// The ragdoll every entity without one of its own falls as.
const char* const DEFAULT_RAGDOLL = "PHYSICS_RAGDOLL_MILITARY";
// The value a new ragdoll driver is tuned with.
constexpr float RAGDOLL_DRIVER_SETTING = 20.0f;
// A collision plane is tested as a slab this thick either side.
constexpr float COLLISION_PLANE_HALF_THICKNESS = 10.0f;

// A resource name without one leading separator; a network path ("\\\\host") keeps both.
std::string StripLeadingSeparator(const std::string& sName)
{
    // Tested first, because the next check would cut one of the two separators. "\a\b" becomes
    // "a\b", while "//a" loses only one and becomes "/a".
    if (sName.size() >= 2 && sName[0] == '\\' && sName[1] == '\\')
        return sName;
    if (!sName.empty() && (sName[0] == '\\' || sName[0] == '/'))
        return sName.substr(1);
    return sName;
}
} // namespace

// Leaves the present physics object alone when the definition has no hull or no physics entry can
// be found, and clears it when the file fails to load. The description is built in a local and
// stored only after a successful load, so the member describes the last object that did load.
void GameEntity::CreatePhysicsFromDefinition()
{
    if (!m_pDefinition || m_pDefinition->GetHullType() < 0)
        return;
    PhysicsDescription_s description;
    description.m_vPosition = GetPosition();
    description.m_vOrientation = GetOrientation();
    const VisMatrix4x4_cl& rotation = GetRotationMatrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            description.m_Rotation[3 * r + c] = rotation.At(r, c);
    description.m_pOwner = this;
    description.m_iPhysicsValue = m_pDefinition->GetHullType();
    const PhysicsDefinition* pPhysics =
        PhysicsManager::sm_instance.GetDefinition(m_pDefinition->GetHullPhysicsID());
    if (!pPhysics || !pPhysics->m_spPhysicsObject)
        return;
    description.m_sFile = StripLeadingSeparator(pPhysics->m_spPhysicsObject->GetFilename().AsChar());
    Nimbral::PhysicsModule* pModule = Nimbral::PhysicsModule::GetApplicationModule();
    VSmartPtr<Nimbral::PhysicsObject> spObject =
        pModule ? pModule->Load(description.m_sFile.c_str(), true) : nullptr;
    if (!spObject)
    {
        m_spPhysicsObject = nullptr;
        return;
    }
    m_spPhysicsObject = spObject;
    description.m_bInitialised = true;
    m_PhysicsDescription = description;
}

void GameEntity::SetPositionDrivesRagdoll()
{
    // The flag is set even when there is no physics object to switch.
    m_bPositionDrivesRagdoll = true;
    // Mode 0 with flags 6: the physics takes the entity's position and orientation.
    if (m_spPhysicsObject)
        m_spPhysicsObject->SetFollowOwner(0, 6);
}

// Turning it off drops the pose driver and the flag only: the attachments and physics object given
// up when it was turned on do not come back, and bRemoveAfter and iDelay are ignored. Turning it
// on twice clears those two again but applies no second driver.
void GameEntity::SetToRagdoll(bool bOn, bool bRemoveAfter, int iDelay)
{
    if (!bOn)
    {
        m_bInRagdoll = false;
        if (m_spPoseDriver)
        {
            // The local reference keeps the driver alive while the member is emptied, so the
            // member is already null when RemoveComponent runs.
            VSmartPtr<Nimbral::PoseDriverComponent> spDriver = m_spPoseDriver;
            m_spPoseDriver = nullptr;
            RemoveComponent(spDriver);
        }
        return;
    }
    RemoveAllAttachments();
    m_spPhysicsObject = nullptr;
    if (!m_bInRagdoll)
    {
        PhysicsManager& physics = PhysicsManager::sm_instance;
        const PhysicsDefinition* pRagdoll = nullptr;
        const uint32_t iID = m_pDefinition ? m_pDefinition->GetRagdollPhysicsID() : 0;
        // Valid ids start at 1. With 12 definitions, 12 is used as it is, while 0 (also the value
        // without a definition) and 13 fall back to the default ragdoll.
        if (iID >= 1 && iID <= physics.GetDefinitionCount())
            pRagdoll = physics.GetDefinition(iID);
        else
            pRagdoll = physics.GetDefinition(physics.GetDefinitionID(DEFAULT_RAGDOLL));
        // Actors are held to the manager's limit; everything else falls whatever the count.
        const bool bForce = !IsOfType(Actor::GetClassTypeId());
        // Without a driver the flag stays false, so a later call tries again.
        if (Nimbral::PhysicsPoseDriverComponent* pDriver =
                physics.ApplyPhysicsDefinition(this, pRagdoll, bForce))
        {
            pDriver->SetSetting(RAGDOLL_DRIVER_SETTING);
            m_bInRagdoll = true;
        }
    }
    // Removal is requested whether or not a driver was applied.
    if (bRemoveAfter)
        GameEntityManager::sm_singleton.Remove(this, true, iDelay, false);
}

// Each collision box is reduced to the plane through its centre across its third axis, and the hit
// nearest to vStart wins. Without a hit vHit and pNormal are left untouched.
bool GameEntity::TraceCollisionPlanes(const VisVector_cl& vStart, const VisVector_cl& vEnd,
                                      VisVector_cl& vHit, VisVector_cl* pNormal) const
{
    if (!m_pAttachments)
        return false;
    const VisMatrix4x4_cl matrix = GetLockstepMatrix();
    float fBest = 3.4028235e38f;
    bool bHit = false;
    // The boxes are taken by value, since each is moved and resized below and the attachments must
    // keep theirs.
    for (Nimbral::OrientedBoundingBox box : m_pAttachments->GetCollisionBoxes())
    {
        box *= matrix;
        VisVector_cl vExtents = box.GetExtents();
        // The hit point lies on the centre plane up to rounding, so this depth only gives
        // tolerance; the other two extents decide whether the box was hit.
        vExtents.z = COLLISION_PLANE_HALF_THICKNESS;
        box.SetExtents(vExtents);
        const VisVector_cl vAxis = box.GetBasis(2);
        Nimbral::Math::Plane_s plane;
        plane.m_vNormal = vAxis;
        // The plane holds the points where normal · p + distance is 0. A normal of (0, 0, 1) with
        // the centre at (5, 2, 30) gives a distance of -30.
        plane.m_fDistance =
            -(vAxis.x * box.GetCenter().x + vAxis.y * box.GetCenter().y + vAxis.z * box.GetCenter().z);
        VisVector_cl vPoint;
        if (!Nimbral::Math::RayPlaneIntersect(vStart, vEnd - vStart, plane, vPoint, true) ||
            !box.IsPointInBox(vPoint))
            continue;
        const VisVector_cl d = vPoint - vStart;
        // Squared lengths are enough for ordering: 3 and 4 compare as 9 and 16. On a tie the later
        // box replaces the earlier one.
        const float fDistance = d.x * d.x + d.y * d.y + d.z * d.z;
        if (fDistance > fBest)
            continue;
        fBest = fDistance;
        vHit = vPoint;
        // The normal is the box's axis as it stands, not turned towards vStart.
        if (pNormal)
            *pNormal = vAxis;
        bHit = true;
    }
    return bHit;
}
} // namespace TorvaneBase
