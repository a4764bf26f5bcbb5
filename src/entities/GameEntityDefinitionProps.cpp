// GameEntity: the objects an entity's definition makes for it (lights, particle effects,
// attached entities, cones, decoration points, boxes, portals and wall sockets).

#include "entities/DecorationPoint.h"
#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityProxy.h"
#include "entities/MathUtils.h"
#include "nimbral/EntityManager.h"
#include "os/CRuntime.h"
#include "scenario/Portal.h"
#include "vision/VisError.h"
#include "vision/VisLighting.h"
#include "vision/VolumetricCone.h"
#include "walls/WallConnection.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace TorvaneBase
{
namespace
{
// Every definition-made object is attached under this label, so that one call detaches them.
const char* const LABEL = "DefinitionProps";
// The flicker of definition-made lights: the curve and its period in seconds.
const char* const FLICKER_CURVE = "textures/particles_and_effects/flame_flicker.dds";
constexpr float FLICKER_PERIOD = 15.0f;

VisVector_cl ToVector(const DefinitionVector_s& v)
{
    return VisVector_cl(v.x, v.y, v.z);
}

// Gives the record's own rotation as Euler angles and leaves out the entity's, so it suits calls
// that take a local orientation; PlaceInWorld does the combining where world values are needed.
VisVector_cl RecordEuler(const DefinitionRotation_s& rotation)
{
    return MatrixToEuler(rotation.m);
}

// The record's frame carried into the world by the entity's frame.
void PlaceInWorld(VisObject3D_cl* pObject, const GameEntity* pOwner, const DefinitionVector_s& vPosition,
                  const DefinitionRotation_s& rotation)
{
    const VisMatrix4x4_cl world = pOwner->GetWorldMatrix();
    // Row-major product of the entity's rotation and the record's, in that order, so the record
    // turns within the entity's frame. Element (1,2) lands in combined[5] and sums world.At(1,k)
    // times rotation.m[2], m[5] and m[8].
    float combined[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            float f = 0.0f;
            for (int k = 0; k < 3; ++k)
                f += world.At(r, k) * rotation.m[3 * k + c];
            combined[3 * r + c] = f;
        }
    // The position takes the whole matrix, translation included, while the loops above read only
    // its upper 3x3. With an unrotated, unscaled entity at (10,0,0), a record at (1,0,0) ends up
    // at (11,0,0).
    pObject->SetPosition(world.TransformPoint(ToVector(vPosition)));
    pObject->SetOrientation(MatrixToEuler(combined));
}

// A random fraction of RAND_MAXIMUM, drawn anew for each light so that neighbours do not flicker
// in step. Both operands are cast first, since an integer division would drop the fraction.
float FlickerPhase()
{
    return static_cast<float>(OS::Rand()) / static_cast<float>(OS::RAND_MAXIMUM);
}

// The definitions whose attachments are being applied, outermost first. Definition files are
// data: one that attaches itself, or a ring of them, would make entities without end, so an
// attachment of a definition already in this chain is skipped.
std::vector<const GameEntityDefinition*> s_ApplyingChain;

// Keeps a definition in the chain exactly as long as the scope lives, so pushes and pops stay
// paired on every way out of the function that declares it.
class ApplyingScope
{
public:
    explicit ApplyingScope(const GameEntityDefinition* pDefinition)
    {
        s_ApplyingChain.push_back(pDefinition);
    }
    ~ApplyingScope() { s_ApplyingChain.pop_back(); }
    // A copy would pop the chain a second time for a single push.
    ApplyingScope(const ApplyingScope&) = delete;
    ApplyingScope& operator=(const ApplyingScope&) = delete;
};

// Compares addresses, so it finds the same definition object, not an equal one. If A attaches B
// and B attaches A, the chain is A, B when A comes up again, and that attachment is skipped. Two
// attachments of B side by side in A are both made, because B leaves the chain after the first.
bool IsBeingApplied(const GameEntityDefinition* pDefinition)
{
    return std::find(s_ApplyingChain.begin(), s_ApplyingChain.end(), pDefinition) != s_ApplyingChain.end();
}
} // namespace

// Builds the box from the record's corners and then turns and moves it by the record's placement.
// The result is still in the entity's frame: UpdateOccupation applies the entity's matrix to a
// copy whenever it needs the box on the ground.
Nimbral::OrientedBoundingBox MakeDefinitionBox(const GameEntityDefinition::BoxInfo& info)
{
    Nimbral::OrientedBoundingBox box(VisBoundingBox_cl(ToVector(info.m_vMin), ToVector(info.m_vMax)));
    VisMatrix4x4_cl placement;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            placement.At(r, c) = info.m_Rotation.m[3 * r + c];
    placement.SetTranslation(ToVector(info.m_vPosition));
    box *= placement;
    return box;
}

// Makes the holder on first need and returns the existing one afterwards. The definition names the
// class, which may be derived from GameEntityDefinitionAttachments; passing that base type to
// CreateObject is what the cast below relies on. The result is null without a definition or when
// creation fails, so callers have to test it.
GameEntityDefinitionAttachments* GameEntity::EnsureDefinitionAttachments()
{
    if (m_pAttachments || !m_pDefinition)
        return m_pAttachments;
    VTypedObject* pObject = Vision::GetTypeManager().CreateObject(
        m_pDefinition->GetAttachmentsClassName(), GameEntityDefinitionAttachments::GetClassTypeId());
    if (pObject)
        m_pAttachments = static_cast<GameEntityDefinitionAttachments*>(pObject);
    return m_pAttachments;
}

// Fills the holder from the definition, one kind of object after another. Only the footprint boxes
// are emptied first; the other lists are appended to, so a holder that is already filled must be
// cleared before applying again. bProxies decides whether attached entities are real ones or
// GameEntityProxy objects.
void GameEntity::ApplyDefinitionAttachments(bool bProxies)
{
    if (!m_pDefinition || !EnsureDefinitionAttachments())
        return;
    GameEntityDefinitionAttachments& holder = *m_pAttachments;
    const GameEntityDefinition& definition = *m_pDefinition;
    // Has to stand before the loops: creating an attached entity can apply that entity's own
    // definition, and the nested call must find this one in the chain.
    const ApplyingScope scope(m_pDefinition);

    for (const GameEntityDefinition::LightInfo& info : definition.GetLights())
    {
        // The smart pointer owns the light until the holder takes it, so a light refused by
        // AddLight is released at the end of the pass.
        VSmartPtr<VisLightSource_cl> spLight = new VisLightSource_cl(info.m_iType, info.m_fRadius);
        spLight->m_fIntensity = info.m_fIntensity;
        // An empty name keeps the texture the light was constructed with.
        if (!info.m_sAttenuationTexture.empty())
            spLight->m_sAttenuationTexture = info.m_sAttenuationTexture;
        spLight->m_Colour = VColorRef(info.m_iRed, info.m_iGreen, info.m_iBlue, info.m_iAlpha);
        spLight->m_fCoronaScale = info.m_fCoronaScale;
        spLight->m_iCoronaScaleMode = info.m_iCoronaMode;
        spLight->m_sCoronaTexture = info.m_sCoronaTexture;
        spLight->m_bCastShadows[0] = info.m_bWorldShadows;
        spLight->m_bCastShadows[1] = info.m_bObjectShadows;
        spLight->m_bCorona = info.m_bCoronaEnabled;
        spLight->m_bLensFlares = info.m_bLensFlare;
        spLight->m_fMultiplier = info.m_fIntensityMultiplier;
        spLight->m_fProjectionAngle = info.m_fProjectionAngle;
        spLight->m_sProjectionTexture = info.m_sProjectionTexture;
        spLight->m_fRadius = info.m_fRadius;
        // Presentation only: the phase comes from the runtime generator, not the gameplay one.
        spLight->SetAnimCurve(FLICKER_CURVE, FLICKER_PERIOD, FlickerPhase());
        if (!holder.AddLight(spLight))
            continue;
        // Attached only after the holder has accepted it, so nothing hangs on the entity that the
        // holder does not know. The local position and orientation follow because they are
        // relative to the parent.
        Attach(spLight, LABEL);
        spLight->SetLocalPosition(ToVector(info.m_vPosition));
        spLight->SetLocalOrientation(RecordEuler(info.m_Rotation));
    }

    VisParticleGroupManager_cl& particles = VisParticleGroupManager_cl::GlobalManager();
    for (const GameEntityDefinition::ParticleInfo& info : definition.GetParticles())
    {
        // A file that cannot be loaded costs only its own effect; the remaining records are still
        // applied.
        VisParticleEffectFile_cl* pFile = particles.LoadFromFile(info.m_sPath.c_str());
        if (!pFile)
            continue;
        VSmartPtr<VisParticleEffect_cl> spEffect =
            pFile->CreateParticleEffectInstance(VisVector_cl(0, 0, 0), VisVector_cl(0, 0, 0));
        if (!holder.AddParticle(spEffect))
            continue;
        Attach(spEffect, LABEL);
        spEffect->SetPosition(GetWorldMatrix().TransformPoint(ToVector(info.m_vPosition)));
        spEffect->SetOrientation(RecordEuler(info.m_Rotation));
        spEffect->SetScaling(info.m_fScale);
    }

    for (const GameEntityDefinition::AttachmentInfo& info : definition.GetAttachments())
    {
        GameEntity* pEntity = nullptr;
        GameEntityDefinition* pTypeDefinition = GameEntityManager::sm_singleton.GetDefinition(info.m_sType);
        if (pTypeDefinition && IsBeingApplied(pTypeDefinition))
        {
            Vision::Error.Warning(
                "GameEntity::ApplyDefinitionAttachments : Definition '%s' attaches '%s', which "
                "is already being applied further up; Skipping.",
                definition.GetName().c_str(), pTypeDefinition->GetName().c_str());
            continue;
        }
        // The type definition may be null here, when the record names an unknown type. A real
        // entity is then given up if Create returns null, while a proxy is still made and
        // attached, just without a definition.
        if (!bProxies)
        {
            pEntity = GameEntityManager::sm_singleton.Create(pTypeDefinition, VisVector_cl(0, 0, 0),
                                                             VisVector_cl(0, 0, 0));
            if (!pEntity)
                continue;
            pEntity->AddToWorld(nullptr);
        }
        else
        {
            VisBaseEntity_cl* pMade =
                Nimbral::EntityManager::Instance().CreateEntity("GameEntityProxy", VisVector_cl(0, 0, 0));
            if (!pMade || !pMade->IsOfType(GameEntityProxy::GetClassTypeId()))
                continue;
            pEntity = static_cast<GameEntityProxy*>(pMade);
            if (pTypeDefinition)
                pEntity->SetDefinition(pTypeDefinition);
        }
        // The entity is moved below and has to follow its parent from now on, so the static flag
        // goes before it is attached.
        if (pEntity->IsStatic())
            pEntity->SetStatic(false);
        Attach(pEntity, LABEL);
        holder.SetAttachedEntity(info.m_sName, pEntity);
        PlaceInWorld(pEntity, this, info.m_vPosition, info.m_Rotation);
        // The lockstep component keeps a position of its own, which UpdateOccupation reads while
        // it is enabled. The entity was created at the origin, so the component is given the
        // placed position here.
        if (Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstepTransform())
            pLockstep->SetPosition(pEntity->GetPosition(), true, true);
    }

    for (const GameEntityDefinition::VolumetricConeInfo& info : definition.GetVolumetricCones())
    {
        VSmartPtr<VolumetricCone_cl> spCone =
            new VolumetricCone_cl(ToVector(info.m_vPosition), VisVector_cl(1, 0, 0), 0.5f, 10.0f, 10.0f);
        spCone->m_fAngleX = info.m_fAngleX;
        spCone->m_fAngleY = info.m_fAngleY;
        // The angle is the full opening in degrees, so pi/360 yields half of it in radians. For 90
        // degrees fHalf is about 0.785, its tangent 1 and the width factor 2: the cone is twice as
        // wide as it is long. The factor grows without bound as the angle nears 180.
        float fHalf = info.m_fAngleX * 3.14159265358979f / 360.0f;
        WrapAngle(fHalf);
        spCone->m_fWidthFactor = 2.0f * (FastSin(fHalf) / FastCos(fHalf));
        spCone->m_Colour = VColorRef(info.m_iRed, info.m_iGreen, info.m_iBlue, 255);
        if (!info.m_sTexture.empty())
            spCone->m_sTexture = info.m_sTexture;
        spCone->m_fDensity = info.m_fDensity;
        spCone->SetStartDistance(info.m_fStartDistance, true);
        spCone->m_fStartSize = info.m_fStartSize;
        spCone->m_fLength = info.m_fLength;
        if (!holder.AddVolumetricCone(spCone))
            continue;
        Attach(spCone, LABEL);
        spCone->SetLocalPosition(ToVector(info.m_vPosition));
        spCone->SetLocalOrientation(RecordEuler(info.m_Rotation));
    }

    for (const GameEntityDefinition::DecorationPointInfo& info : definition.GetDecorationPoints())
    {
        // Tested before creating, because the point comes from the entity manager and no smart
        // pointer here would release a refused one. A full list stays full, hence break.
        if (holder.GetDecorationPoints().size() >= GameEntityDefinitionAttachments::MAX_OBJECTS)
            break;
        VisBaseEntity_cl* pMade =
            Nimbral::EntityManager::Instance().CreateEntity("DecorationPoint", VisVector_cl(0, 0, 0));
        if (!pMade || !pMade->IsOfType(DecorationPoint::GetClassTypeId()))
            continue;
        auto* pPoint = static_cast<DecorationPoint*>(pMade);
        pPoint->SetCarrier(this);
        Attach(pPoint, LABEL);
        for (const auto& [sStyle, sEntity] : info.m_Styles)
            pPoint->SetDecorationDefinition(sStyle, sEntity);
        PlaceInWorld(pPoint, this, info.m_vPosition, info.m_Rotation);
        holder.AddDecorationPoint(pPoint);
    }

    // Starting empty keeps box i matched to footprint record i, which PlaceDetailTextures depends
    // on when it pairs them by index.
    holder.ClearFootprintBoxes();
    for (const GameEntityDefinition::BoxInfo& info : definition.GetFootprints())
        holder.AddFootprintBox(MakeDefinitionBox(info));
    VisBoundingBox_cl meshBox;
    if (definition.GetFootprints().empty() && GetMeshBoundingBox(meshBox))
    {
        // A building drawn without footprints stands on its mesh's box.
        EntityGroup* pBuilding = GameEntityManager::sm_singleton.FindGroup("Building");
        // The group may not exist yet, in which case no box is added. The mesh box is stored in
        // the entity's frame, like the boxes from MakeDefinitionBox.
        if (pBuilding && IsInGroup(pBuilding))
            holder.AddFootprintBox(Nimbral::OrientedBoundingBox(meshBox));
    }
    for (const GameEntityDefinition::BoxInfo& info : definition.GetCollisionPlanes())
        holder.AddCollisionBox(MakeDefinitionBox(info));

    for (const GameEntityDefinition::PortalInfo& info : definition.GetPortals())
    {
        VSmartPtr<Portal> spPortal = new Portal();
        if (!holder.AddPortal(spPortal))
            break;
        Attach(spPortal, LABEL);
        spPortal->SetCorners(ToVector(info.m_vCorners[0]), ToVector(info.m_vCorners[1]),
                             ToVector(info.m_vCorners[2]), ToVector(info.m_vCorners[3]));
        spPortal->SetDestination(ToVector(info.m_vTarget));
    }
}

// Makes one socket per wall connection record and returns the number of records, which includes
// those whose socket could not be made.
int GameEntity::CreateWallConnections()
{
    if (!m_pDefinition)
        return 0;
    const auto& records = m_pDefinition->GetWallConnectionPoints();
    if (records.empty())
        return 0;
    // The result is not needed: sockets are created and attached even without a holder, and the
    // test in the loop then skips only the listing.
    EnsureDefinitionAttachments();
    for (const GameEntityDefinition::WallConnectionPointInfo& record : records)
    {
        VisBaseEntity_cl* pEntity =
            Nimbral::EntityManager::Instance().CreateEntity("WallConnection", VisVector_cl(0.0f, 0.0f, 0.0f));
        if (!pEntity || !pEntity->IsOfType(WallConnection::GetClassTypeId()))
            continue;
        auto* pSocket = static_cast<WallConnection*>(pEntity);
        // Comes first because the later calls work on the wall data, such as the move that carries
        // it along.
        pSocket->CreateWallData();
        pSocket->SetOwner(this);
        // Listeners run when the socket has its wall data and owner, but before its embedded
        // position, attachment, placement and name are set, so they cannot rely on those.
        WallConnectionCallbackDataObject data(&WallConnection::OnCreated, pSocket, this);
        WallConnection::OnCreated.TriggerCallbacks(&data);
        const DefinitionVector_s& e = record.m_vEmbeddedPosition;
        pSocket->SetEmbeddedPosition(WallVector_s(e.x, e.y, e.z, e.w));
        Attach(pSocket, LABEL);
        // The socket follows its building's frame; moving it carries its wall data along.
        pSocket->SetOrientation(GetOrientation());
        pSocket->SetPosition(GetWorldMatrix().TransformPoint(ToVector(record.m_vPosition)));
        pSocket->SetName(record.m_sScriptUserData.c_str());
        if (m_pAttachments)
            m_pAttachments->AddWallConnection(pSocket);
    }
    return static_cast<int>(records.size());
}

// Detaches by label only. The holder keeps its lists, so ReattachDefinitionProps can put the same
// objects back.
bool GameEntity::RemoveDefinitionProps()
{
    return RemoveAttachments(LABEL);
}

// Needs an existing holder. Objects are attached again under the same label, which keeps
// RemoveDefinitionProps able to find them; their placement is not set here.
void GameEntity::ReattachDefinitionProps()
{
    for (VisTypedEngineObject_cl* pObject : m_pAttachments->GetAttachableObjects())
        Attach(pObject, LABEL);
}

void GameEntity::RestartLightFlicker()
{
    if (!m_pAttachments)
        return;
    // Uses the curve and period the lights were created with, but draws a new phase for each.
    for (const VSmartPtr<VisLightSource_cl>& spLight : m_pAttachments->GetLights())
        spLight->SetAnimCurve(FLICKER_CURVE, FLICKER_PERIOD, FlickerPhase());
}

// The shared empty list lets a reference be returned without a holder. Otherwise the reference
// points into the holder and sees its later changes.
const std::vector<Nimbral::OrientedBoundingBox>& GameEntity::GetFootprintBoxes() const
{
    static const std::vector<Nimbral::OrientedBoundingBox> s_None;
    return m_pAttachments ? m_pAttachments->GetFootprintBoxes() : s_None;
}
} // namespace TorvaneBase
