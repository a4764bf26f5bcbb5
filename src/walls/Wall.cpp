/*
 * Runs one wall piece: its straight, curved or cut-off shape, the obstacles it lays for path
 * finding, its damage and debris, and its stairs. Changes of type, cut range or curve meet in
 * RefreshMesh, which derives collision planes, footprint box and perimeter nodes again while the
 * piece is out of the grid and the height layer. Health sets a damage state, and a new state
 * rebuilds the obstacles of a piece in the world. The height stamp goes by the current hulls, so
 * it has to come off before they are replaced. Loading reads the stored values first and then
 * makes the shapes from the type.
 */
#include "walls/Wall.h"

#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityManager.h"
#include "entities/WallDefinition.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "grid/HeightLayer.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "os/CRuntime.h"
#include "pathfinding/ConvexHull2D.h"
#include "pathfinding/PathFindingManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VDynamicMesh.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"
#include "walls/WallEvents.h"
#include "walls/WallLineData.h"
#include "walls/WallPointData.h"
#include "walls/WallRenderables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Wall, GameEntity, &g_TorvaneModule)

namespace
{
const char* const SIG_REMOVE =
    "void __thiscall TorvaneBase::GameEntityManager::Remove(class TorvaneBase::GameEntity *,bool,int,bool)";
constexpr float kDegrees = 180.0f / 3.14159265358979323846f;

// The result lies between 0 and 180 and carries no sign, so a left and a right turn look alike. A
// vector without length gives 0.
float AngleDegrees(const VisVector_cl& a, const VisVector_cl& b)
{
    const float fLengths = a.GetLength() * b.GetLength();
    if (!(fLengths > 0.0f))
        return 0.0f;
    // Rounding can push the quotient just past 1 or -1, where acos would return NaN; hence the
    // clamp.
    return std::acos(std::clamp(a.Dot(b) / fLengths, -1.0f, 1.0f)) * kDegrees;
}

// A rotation about z by the angle, row-major 3x3.
void ZRotation(float fDegrees, float out[9])
{
    const float r = fDegrees / kDegrees;
    const float c = std::cos(r), s = std::sin(r);
    const float m[9] = {c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(m, m + 9, out);
}
} // namespace

Wall::Wall()
{
    GetOwnNodeGroup().SetName("Perimeter");
    // The occupation grid takes the piece by its footprint box, not by its position.
    SetUseBoundingBoxForShroud(true);
    SetStatic(true);
}

Wall::~Wall() = default;

// Null both for a piece without a definition and for a definition of another type, so callers test
// one pointer only.
const WallDefinition* Wall::GetWallDefinition() const
{
    GameEntityDefinition* pDefinition = GetDefinition();
    return pDefinition && pDefinition->IsOfType(WallDefinition::GetClassTypeId())
               ? static_cast<const WallDefinition*>(pDefinition)
               : nullptr;
}

// The box is written in either case, because several callers ignore the result and read the box
// straight away.
bool Wall::GetModelBounds(VisBoundingBox_cl& box) const
{
    const VDynamicMesh* pMesh = GetMesh();
    if (!pMesh)
    {
        box = VisBoundingBox_cl();
        return false;
    }
    box = VisBoundingBox_cl(pMesh->GetBoundingBoxMin(), pMesh->GetBoundingBoxMax());
    return true;
}

void Wall::CallDoFunction(const char* szEvent)
{
    VScriptInstance* pInstance = GetScriptInstance();
    if (!pInstance || !pInstance->HasFunction("DoFunction"))
        return;
    // The extra reference keeps the instance alive if the script makes the piece let go of it
    // while it runs.
    VSmartPtr<VScriptInstance> keep(pInstance);
    Nimbral::ScriptTools::RunLuaScript(pInstance, "DoFunction", "*s", szEvent);
}

// Health counts double and is capped at 1, so a piece is whole until half its health is gone: of
// 1000, 600 gives 1.0, 400 gives 0.8 and 100 gives 0.2. A piece without a maximum counts as whole.
float Wall::HealthRatio() const
{
    if (!(GetMaxHealth() > 0.0f))
        return 1.0f;
    return std::min(2.0f * GetHealth() / GetMaxHealth(), 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Type and shape

void Wall::SetDefinition(GameEntityDefinition* pDefinition)
{
    // A definition of another type is dropped without a word and the old one stays; null passes
    // through and clears it.
    if (pDefinition && !pDefinition->IsOfType(WallDefinition::GetClassTypeId()))
        return;
    GameEntity::SetDefinition(pDefinition);
}

void Wall::SetWallType(int32_t iType)
{
    // The early return means that setting the same type again remakes nothing. SetCutRange and the
    // load callback have to work around this.
    if (iType == m_eWallType)
        return;
    if (Nimbral::PropertyListComponent* pList = GetPropertyList())
    {
        (void)pList;
        // Sixteen characters hold every 32-bit value: the longest, -2147483648, takes eleven and
        // the terminator.
        char text[16];
        std::snprintf(text, sizeof(text), "%d", iType);
        SetStringDynamicProperty("m_eWallType", text);
    }
    m_eWallType = iType;
    RefreshMesh();
}

void Wall::SetCutRange(float fStart, float fEnd)
{
    m_fCutStart = fStart;
    m_fCutEnd = fEnd;
    // Written directly, not through SetWallType, which would return early for a piece that is
    // already cut off and leave the old range showing. The range is a pair of fractions of the
    // model's x extent: 0.25 and 0.75 on a model from -400 to 400 leave -200 to 200.
    m_eWallType = WALL_CUTOFF;
    RefreshMesh();
}

// Lays a three-node path, start, middle and end, in the piece's own frame. The type is not changed
// here, so the refresh at the end uses the path only if the piece is already curved.
void Wall::SetCurve(const VisVector_cl& vStart, const VisVector_cl& vMiddle, const VisVector_cl& vEnd)
{
    m_pCurve = std::make_unique<VisPath_cl>();
    const VisVector_cl vDefault(-8.0f, 0.0f, 0.0f);
    VisPathNode_cl start(vStart, vDefault, vDefault, 0);
    start.m_eNodeType = VisPathNode_cl::LINEAR;
    VisPathNode_cl end(vEnd, vDefault, vDefault, 0);
    end.m_eNodeType = VisPathNode_cl::LINEAR;
    VisPathNode_cl middle(vMiddle, vDefault, vDefault, 0);
    middle.m_eNodeType = VisPathNode_cl::LINEAR;
    const VisVector_cl c = (vStart + vEnd) * 0.5f;
    const VisVector_cl d = vMiddle - c;
    // A joint this close to the chord is drawn straight: the bend would not show.
    if (!(d.GetLength() < 10.0f))
    {
        // A quarter turn of the offset from the chord gives the direction in which the curve
        // passes the middle node. It is flipped if it points towards the end, so the incoming
        // control vertex lies on the start's side. With start (-100,0), middle (0,50) and end
        // (100,0), n becomes (-1,0) and the control vertices (-50,50) and (50,50).
        VisVector_cl n(d.y, -d.x, 0.0f);
        n.Normalize();
        if (n.Dot(vEnd - vMiddle) > 0.0f)
            n = n * -1.0f;
        middle.m_iType = 1;
        middle.m_eNodeType = VisPathNode_cl::BEZIER;
        middle.m_vControlVertexIn = vMiddle + n * 50.0f;
        middle.m_vControlVertexOut = vMiddle - n * 50.0f;
    }
    m_pCurve->AddPathNode(start);
    m_pCurve->AddPathNode(middle);
    m_pCurve->AddPathNode(end);
    RefreshMesh();
}

// Gives the point and the unit tangent at s, where 0 is the start of the path and 1 its end. On
// failure vTangent keeps what it held, so callers must check the result before using either value.
bool Wall::EvalCurveFrame(float s, VisVector_cl& vPos, VisVector_cl& vTangent) const
{
    if (!m_pCurve || m_pCurve->GetPathNodeCount() == 0)
        return false;
    VisVector_cl vTan;
    if (!m_pCurve->EvalPointSmooth(s, vPos, &vTan))
        return false;
    vTangent = vTan;
    vTangent.Normalize();
    return true;
}

void Wall::StampHeight(bool bStamp)
{
    // During a load the shape methods run as usual, and this test alone keeps them from stamping a
    // height layer that already holds the piece.
    if (m_bRestoring)
        return;
    if (HeightLayer* pHeights = TerrainManager::sm_singleton.GetHeightLayer())
        pHeights->StampEntityHeight(this, bStamp);
}

// Takes +1 to file the piece and -1 to take it out. The -1 call has to run while the old box, pose
// and hulls still stand; otherwise other cells are cleared than were filled.
void Wall::FileShape(int iDelta)
{
    // As AddToWorld and RemoveFromWorld file it: only a piece of an estate is in the grid.
    if (GetEstate())
        UpdateOccupation(iDelta);
    StampHeight(iDelta > 0);
}

// Remakes what follows from type, cut range, curve and mesh. The path-finding hulls are left as
// they are: CreatePathFindingShape makes those.
void Wall::RefreshMesh()
{
    // A piece standing in the world leaves the grid and the height layer while it changes.
    const bool bInWorld = IsInWorld();
    if (bInWorld)
        FileShape(-1);
    const WallDefinition* pDefinition = GetWallDefinition();
    VisBoundingBox_cl bounds;
    const bool bBounds = GetModelBounds(bounds);
    // Cleared for each type, so a piece that stops being cut off does not keep the text of its old
    // range.
    m_sCutOffTechnique.clear();
    if (m_eWallType == WALL_STRAIGHT || m_eWallType == WALL_CUTOFF)
    {
        SetShaderSet(nullptr);
        m_CollisionPlanes.clear();
        if (pDefinition)
            for (const GameEntityDefinition::BoxInfo& info : pDefinition->GetCollisionPlanes())
            {
                VisVector_cl vMin(info.m_vMin.x, info.m_vMin.y, info.m_vMin.z);
                VisVector_cl vMax(info.m_vMax.x, info.m_vMax.y, info.m_vMax.z);
                VisVector_cl vPos(info.m_vPosition.x, info.m_vPosition.y, info.m_vPosition.z);
                if (m_eWallType == WALL_CUTOFF)
                {
                    // Only the shown slice catches the mouse, with a little play at both ends.
                    const float L = vMax.x - vMin.x;
                    // The fractions apply to this box's own length, and 60 units are added at each
                    // end: a box from -400 to 400 with range 0.25 to 0.75 reaches from -260 to
                    // 260.
                    const float x0 = vMin.x + m_fCutStart * L - 60.0f;
                    const float x1 = vMin.x + m_fCutEnd * L + 60.0f;
                    vPos = VisVector_cl((x0 + x1) * 0.5f - vPos.x, (vMin.y + vMax.y) * 0.5f - vPos.y, vPos.z);
                    vMin.x = x0;
                    vMax.x = x1;
                }
                // Taken after the trimming above, so the half extents fit the shown slice.
                // SetExtents expects half sizes.
                const VisVector_cl vHalf = (vMax - vMin) * 0.5f;
                Nimbral::OrientedBoundingBox box;
                box.SetRotation(info.m_Rotation.m);
                box.SetExtents(vHalf);
                box.SetCenter(vPos);
                m_CollisionPlanes.push_back(box);
            }
        if (m_eWallType == WALL_STRAIGHT || !bBounds)
            ClearCustomTraceBBox();
        else
        {
            // Unlike the collision boxes, the trace box gets no play: bounds from -400 to 400 with
            // range 0.25 to 0.5 give exactly -200 to 0.
            const float X = bounds.m_vMax.x - bounds.m_vMin.x;
            VisBoundingBox_cl trace = bounds;
            trace.m_vMin.x = bounds.m_vMin.x + m_fCutStart * X;
            trace.m_vMax.x = bounds.m_vMin.x + m_fCutEnd * X;
            SetCustomTraceBBox(trace);
            BuildCutOffTechnique();
        }
    }
    else if (m_eWallType == WALL_CURVED && m_pCurve)
    {
        // A curved piece without a path yet skips this branch; SetCurve comes back through here
        // once there is one.
        ApplyCurveModel();
        UpdateCurveCollisionPlanes();
    }
    UpdateHiddenBones();
    // Has to be done before the piece is filed again, since the occupation grid takes it by this
    // box.
    UpdateFootprintBox();
    UpdatePerimeterNodes();
    if (bInWorld)
        FileShape(+1);
}

// Files the piece out at the old pose and in at the new one, so position and orientation must not
// be set between two such calls by other means.
void Wall::MoveTo(const VisVector_cl& vPosition, const VisVector_cl& vOrientation)
{
    // A piece laid again where it stood stays filed: nothing of it moves.
    const bool bRefile =
        IsInWorld() && !(GetPosition() == vPosition && GetOrientation() == vOrientation);
    if (bRefile)
        FileShape(-1);
    SetPosition(vPosition);
    SetOrientation(vOrientation);
    if (bRefile)
        FileShape(+1);
}

void Wall::BuildCutOffTechnique()
{
    // The renderer shows only the slice of the mesh inside the cut range; the stand-in keeps
    // the parameter text it would compile.
    VisBoundingBox_cl bounds;
    GetModelBounds(bounds);
    char text[512];
    // With range 0.25 to 0.75 on a model 800 long, the text ends in "vMinMaxCutoff=0.2500,0.7500;
    // objectSpaceXSize=800.0000".
    std::snprintf(text, sizeof(text),
                  "MaterialParams=%.4f,%.4f,%.4f,%.4f; MaterialAmbient=%.4f,%.4f,%.4f,1.0; "
                  "fAlphaTestThreshold=%.3f,0.0,0.0,0.0; vMinMaxCutoff=%.4f,%.4f; objectSpaceXSize=%.4f",
                  0.0, 0.0001, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, static_cast<double>(m_fCutStart),
                  static_cast<double>(m_fCutEnd), static_cast<double>(bounds.m_vMax.x - bounds.m_vMin.x));
    m_sCutOffTechnique = text;
}

// Finds out which way the joint bends and lets the piece's script choose the model for it. It
// needs all three nodes, as the bend is read from the two segments between them.
void Wall::ApplyCurveModel()
{
    if (!m_pCurve || m_pCurve->GetPathNodeCount() < 3)
        return;
    const VisVector_cl a = m_pCurve->GetPathNode(1)->m_vPosition - m_pCurve->GetPathNode(0)->m_vPosition;
    const VisVector_cl b = m_pCurve->GetPathNode(2)->m_vPosition - m_pCurve->GetPathNode(1)->m_vPosition;
    // The second segment turned a quarter clockwise: its angle to the first tells left from right.
    // For a = (1,0), a left turn b = (1,1) gives c = (1,-1) at 45 degrees and bend 0; a right turn
    // b = (1,-1) gives c = (-1,-1) at 135 degrees and bend 1.
    const VisVector_cl c(b.y, -b.x, 0.0f);
    const int iBend = AngleDegrees(a, c) > 90.0f ? 1 : 0;
    int iModel = 0;
    if (VScriptInstance* pInstance = GetScriptInstance();
        pInstance && pInstance->HasFunction("GetCurveModel"))
    {
        VSmartPtr<VScriptInstance> keep(pInstance);
        pInstance->CallFunction("GetCurveModel", "*i>i", iBend, &iModel);
    }
    // A script without the function, or one that answers zero or less, leaves model 0.
    m_iCurveModel = iModel > 0 ? static_cast<uint32_t>(iModel) : 0u;
    VisBoundingBox_cl bounds;
    if (GetModelBounds(bounds))
        SetCustomTraceBBox(bounds);
}

void Wall::UpdateCurveCollisionPlanes()
{
    GameEntityDefinition* pDefinition = GetDefinition();
    // Goes by the definition's name, so other curved pieces keep the planes they already have.
    if (!pDefinition || pDefinition->GetName() != "StoneWallCurve" || !m_pCurve)
        return;
    m_CollisionPlanes.clear();
    for (int i = 0; i < 5; ++i)
    {
        // Samples the middle of each fifth of the curve: 0.1, 0.3, 0.5, 0.7 and 0.9.
        const float t = 0.1f + 0.2f * static_cast<float>(i);
        VisVector_cl p, tangent;
        if (!EvalCurveFrame(t, p, tangent))
            continue;
        const VisVector_cl up(0.0f, 0.0f, 1.0f);
        const VisVector_cl side = tangent.Cross(up);
        // The columns are the box's axes: x along the curve, y across it, z up.
        const float rotation[9] = {tangent.x, side.x, up.x, tangent.y, side.y, up.y, tangent.z, side.z, up.z};
        Nimbral::OrientedBoundingBox box;
        box.SetRotation(rotation);
        // Half sizes again: each plate is 240 long, 400 wide and flat, and lies 530 above the
        // curve. A sample that cannot be evaluated leaves its plate out.
        box.SetExtents(VisVector_cl(120.0f, 200.0f, 0.0f));
        box.SetCenter(p + VisVector_cl(0.0f, 0.0f, 530.0f));
        m_CollisionPlanes.push_back(box);
    }
}

void Wall::UpdateFootprintBox()
{
    // A curved joint (or a piece of no type) stands on an empty box at its origin.
    VisBoundingBox_cl box;
    if ((m_eWallType == WALL_STRAIGHT || m_eWallType == WALL_CUTOFF) && GetModelBounds(box))
    {
        box.m_vMin = box.m_vMin - VisVector_cl(80.0f, 80.0f, 80.0f);
        box.m_vMax = box.m_vMax + VisVector_cl(80.0f, 80.0f, 80.0f);
        if (m_eWallType == WALL_CUTOFF)
        {
            // The fractions apply to the box after it has grown by 80 on each side, so the margin
            // is cut along with it. A model from -400 to 400 grows to -480 to 480, and range 0 to
            // 0.5 leaves -480 to 0: the margin stays at the wall's end and vanishes at the cut.
            const float X = box.m_vMax.x - box.m_vMin.x;
            const float x0 = box.m_vMin.x;
            box.m_vMin.x = x0 + m_fCutStart * X;
            box.m_vMax.x = x0 + m_fCutEnd * X;
        }
    }
    if (GameEntityDefinitionAttachments* pHolder = GetDefinitionAttachments())
    {
        // Cleared first, since each refresh comes through here and would otherwise add one more
        // box.
        pHolder->ClearFootprintBoxes();
        pHolder->AddFootprintBox(Nimbral::OrientedBoundingBox(box));
    }
}

void Wall::UpdateHiddenBones()
{
    // The bones beyond the cut range are moved out of sight when the pose goes to physics.
    m_HiddenBones.clear();
    const VDynamicMesh* pMesh = GetMesh();
    if (m_eWallType != WALL_CUTOFF || !pMesh || !pMesh->GetSkeleton())
        return;
    VisBoundingBox_cl bounds;
    GetModelBounds(bounds);
    const float X = bounds.m_vMax.x - bounds.m_vMin.x;
    const float x0 = bounds.m_vMin.x + m_fCutStart * X;
    const float x1 = bounds.m_vMin.x + m_fCutEnd * X;
    for (int i = 0; i < static_cast<int>(m_Bodies.size()); ++i)
    {
        const float x = m_Bodies[static_cast<size_t>(i)].m_vRest.x;
        // A bone exactly on either edge of the range counts as outside. Positions are the rest
        // ones in the model's frame, so fallen debris does not change the list.
        if (x >= x1 || x <= x0)
            m_HiddenBones.push_back(i);
    }
}

// Gives a world position half the wall's height above the piece's base. A piece of no type yields
// the world origin, and without a definition the height is taken as 0.
void Wall::GetMeshCentre(VisVector_cl& vOut) const
{
    const WallDefinition* pDefinition = GetWallDefinition();
    const float fHalf = pDefinition ? pDefinition->GetWallHeight() * 0.5f : 0.0f;
    const VisVector_cl p = GetLockstepPosition();
    if (m_eWallType == WALL_STRAIGHT || m_eWallType == WALL_CURVED)
        vOut = p + VisVector_cl(0.0f, 0.0f, fHalf);
    else if (m_eWallType == WALL_CUTOFF)
    {
        VisBoundingBox_cl bounds;
        GetModelBounds(bounds);
        const float X = bounds.m_vMax.x - bounds.m_vMin.x;
        // The middle of the shown slice, not of the model: range 0 to 0.5 on bounds from -400 to
        // 400 gives -200. Only this offset is rotated; the position is added afterwards.
        const float c = bounds.m_vMin.x + (m_fCutStart + m_fCutEnd) * 0.5f * X;
        const VisMatrix4x4_cl& R = GetRotationMatrix();
        vOut = p + R.TransformPoint(VisVector_cl(c, 0.0f, 0.0f)) + VisVector_cl(0.0f, 0.0f, fHalf);
    }
    else
        vOut = VisVector_cl(0.0f, 0.0f, 0.0f);
}

bool Wall::GetWorldBoundReach(float& fReach) const
{
    (void)fReach;
    return false;
}

bool Wall::GetBoundingBox(VisBoundingBox_cl& box) const
{
    VisBoundingBox_cl local;
    // Without a mesh a cube of 2000 units around the origin stands in, so callers still get a box
    // with some size.
    if (!GetModelBounds(local))
        local = VisBoundingBox_cl(VisVector_cl(-1000.0f, -1000.0f, -1000.0f),
                                  VisVector_cl(1000.0f, 1000.0f, 1000.0f));
    // As GetLockstepMatrix: the lockstep pose when there is one (its position and angles make
    // the matrix, so they stand for it), else the world matrix.
    const Nimbral::LockstepTransformComponent* pLockstep = GetLockstepTransform();
    const VisMatrix4x4_cl world = pLockstep ? VisMatrix4x4_cl() : GetWorldMatrix();
    // The local box belongs to the key as well as the pose: a new mesh changes the result even if
    // the piece has not moved.
    const TransformedBoxMemo::Key_s key =
        pLockstep ? TransformedBoxMemo::Key_s(local, pLockstep->GetPosition(), pLockstep->GetOrientation())
                  : TransformedBoxMemo::Key_s(local, world);
    if (m_BoxMemo.Find(key, box))
        return true;
    Nimbral::OrientedBoundingBox oriented(local);
    oriented *= pLockstep ? pLockstep->GetMatrix() : world;
    box = oriented.GetAxisAlignedBox();
    m_BoxMemo.Store(key, box);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Obstacles

bool Wall::CreatePathFindingShape()
{
    // Builds the hulls first and compares them with those in place, and only then takes anything
    // down. The script hears of the start in each case, but of the end only when the method
    // returns true.
    CallDoFunction("OnBeforePathFindingUpdate");
    // Each hull twice: in the entity's frame for the hull list, and placed in the world, where
    // the obstacle is made from it.
    std::vector<FootprintHull_s> made;
    std::vector<ConvexHull2D> placed;
    VisBoundingBox_cl bounds;
    const WallDefinition* pDefinition = GetWallDefinition();
    const VisMatrix4x4_cl world = GetWorldMatrix();
    // Adds to both lists at once, so index i means the same hull in each. Later steps depend on
    // that pairing.
    auto addHull = [&](const std::vector<VisVector_cl>& corners)
    {
        std::vector<VisVector_cl> worldCorners;
        for (const VisVector_cl& corner : corners)
            worldCorners.push_back(world.TransformPoint(corner));
        FootprintHull_s entry;
        entry.m_pHull = std::make_unique<ConvexHull2D>();
        entry.m_pHull->GenerateFromVertices(corners, nullptr);
        made.push_back(std::move(entry));
        placed.emplace_back();
        placed.back().GenerateFromVertices(worldCorners, nullptr);
    };
    if (GetModelBounds(bounds) && pDefinition)
    {
        if (m_eWallType == WALL_CURVED && m_pCurve)
        {
            // The joint's footprint follows its curve: the chord of the bend, as wide as a piece.
            std::vector<VisVector_cl> corners;
            // The wider side of the model counts, less a tenth: y from -100 to 80 gives 90.
            const float fHalfWidth = std::max(-bounds.m_vMin.y, bounds.m_vMax.y) * 0.9f;
            for (int i = 0; i < m_pCurve->GetPathNodeCount(); ++i)
            {
                const VisVector_cl p = m_pCurve->GetPathNode(i)->m_vPosition;
                // Four corners around each node go into one convex hull, which therefore also
                // covers the area between the bend and its chord.
                for (float dx : {-fHalfWidth, fHalfWidth})
                    for (float dy : {-fHalfWidth, fHalfWidth})
                        corners.push_back(p + VisVector_cl(dx, dy, 0.0f));
            }
            addHull(corners);
        }
        else
        {
            float x0 = bounds.m_vMin.x, x1 = bounds.m_vMax.x;
            if (m_eWallType == WALL_CUTOFF)
            {
                const float X = x1 - x0;
                x0 = bounds.m_vMin.x + m_fCutStart * X;
                x1 = bounds.m_vMin.x + m_fCutEnd * X;
            }
            // Pieces overlap a little along the wall so that no gap opens between neighbours.
            x0 -= 50.0f;
            x1 += 50.0f;
            // The sides are drawn in by a tenth, so bounds of -100 to 100 block only -90 to 90.
            const float y0 = bounds.m_vMin.y * 0.9f, y1 = bounds.m_vMax.y * 0.9f;
            // Clockwise seen from above.
            addHull({VisVector_cl(x0, y0, 0.0f), VisVector_cl(x0, y1, 0.0f), VisVector_cl(x1, y1, 0.0f),
                     VisVector_cl(x1, y0, 0.0f)});
        }
    }
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    const bool bObstacles =
        !GameFramework::Instance().IsReducedMode() && pDefinition && finder.IsNavMeshLoaded();
    // Settles what the piece should hold: -1 no obstacles, 1 a combined obstacle for an intact
    // walkable wall, 0 a plain one for anything else still standing. A walkable wall thus goes
    // from 1 to 0 when damaged and to -1 when breached.
    const int32_t iKind = !bObstacles || m_iDamageState == DAMAGE_BREACHED               ? -1
                          : m_iDamageState == DAMAGE_INTACT && pDefinition->IsWalkable() ? 1
                                                                                         : 0;
    // A piece laid again where it stood keeps its obstacles: taking them out and putting the
    // same ones back would only cut the neighbours' combined outlines twice and make the path
    // finder rebuild for nothing.
    if (iKind >= 0 && HoldsSameObstacles(placed, iKind))
    {
        CallDoFunction("OnAfterPathFindingUpdate");
        return true;
    }
    // Takes the height stamp off with the old hulls, so it must come before the lists below are
    // replaced.
    DeletePathFindingShape();
    std::vector<FootprintHull_s>& hulls = GetOwnFootprintHulls();
    hulls = std::move(made);
    m_PlacedHulls = std::move(placed);
    // Without obstacles the loop does not run, yet the hulls stay, because the height stamp needs
    // them. The index moves on only past a hull that is kept, since erasing one brings the next
    // into its place.
    for (size_t i = 0; bObstacles && i < hulls.size();)
    {
        std::vector<IntegerPoint2D> points;
        m_PlacedHulls[i].GetPoints(points, nullptr);
        bool bOk = true;
        if (m_iDamageState == DAMAGE_DAMAGED ||
            (m_iDamageState == DAMAGE_INTACT && !pDefinition->IsWalkable()))
        {
            int64_t sx = 0, sy = 0;
            for (const IntegerPoint2D& p : points)
            {
                sx += p.x;
                sy += p.y;
            }
            // The obstacle's position is the mean of its corners, summed in 64 bits so that large
            // coordinates cannot overflow. Corners (0,0), (0,100), (200,100) and (200,0) give
            // 400/4 and 200/4, so (100,50).
            const int64_t n = points.empty() ? 1 : static_cast<int64_t>(points.size());
            Navigation::Obstacle* pObstacle =
                points.empty() ? nullptr
                               : finder.AddObstacleAt(int(points.size()), points.data(), false,
                                                      int32_t(sx / n), int32_t(sy / n));
            bOk = pObstacle != nullptr;
            if (bOk)
                KeepObstacle(pObstacle);
            hulls[i].m_iKind = 0;
        }
        else if (m_iDamageState == DAMAGE_INTACT)
        {
            const int32_t iSlot =
                points.empty() ? -1 : finder.AddCombinedObstacle(int(points.size()), points.data(), nullptr);
            bOk = iSlot >= 0;
            if (bOk)
                KeepCombinedObstacle(iSlot);
            hulls[i].m_iKind = 1;
        }
        if (!bOk)
        {
            // A hull the path finder refused goes from both lists, keeping the indices paired. The
            // shorter list also makes the next comparison fail, so the piece tries again.
            hulls.erase(hulls.begin() + static_cast<std::ptrdiff_t>(i));
            m_PlacedHulls.erase(m_PlacedHulls.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
            ++i;
    }
    // The new hulls carry the piece's height stamp.
    if (IsInWorld())
        StampHeight(true);
    // False tells the caller that no obstacles are wanted or possible now. A breached piece with
    // the navigation mesh loaded still returns true.
    if (!bObstacles)
        return false;
    CallDoFunction("OnAfterPathFindingUpdate");
    return true;
}

void Wall::DeletePathFindingShape()
{
    // The stamp goes by the hulls, so it is taken off before the base class drops them.
    if (IsInWorld())
        StampHeight(false);
    GameEntity::DeletePathFindingShape();
    m_PlacedHulls.clear();
}

// Compares the outlines as the integer points the path finder receives, so a shift too small to
// change them counts as no move. The corners must also come in the same order; an equal outline
// that starts at another corner merely causes a rebuild.
bool Wall::HoldsSameObstacles(const std::vector<ConvexHull2D>& placed, int32_t iKind)
{
    const std::vector<FootprintHull_s>& held = GetOwnFootprintHulls();
    // The counts are checked first: plain obstacles are expected for kind 0, combined ones for
    // kind 1, and one of each per hull with none of the other sort.
    if (held.size() != placed.size() || m_PlacedHulls.size() != placed.size() ||
        !HoldsOnlyObstacles(iKind == 0 ? placed.size() : 0, iKind == 1 ? placed.size() : 0))
        return false;
    std::vector<IntegerPoint2D> a, b;
    for (size_t i = 0; i < placed.size(); ++i)
    {
        if (held[i].m_iKind != iKind)
            return false;
        a.clear();
        b.clear();
        m_PlacedHulls[i].GetPoints(a, nullptr);
        placed[i].GetPoints(b, nullptr);
        if (a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin(),
                                                [](const IntegerPoint2D& p, const IntegerPoint2D& q)
                                                { return p.x == q.x && p.y == q.y; }))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Damage

bool Wall::UpdateDamageState()
{
    const float r = HealthRatio();
    const int32_t iState =
        r >= INTACT_RATIO ? DAMAGE_INTACT : (r >= DAMAGED_RATIO ? DAMAGE_DAMAGED : DAMAGE_BREACHED);
    if (iState == m_iDamageState)
        return false;
    m_iDamageState = iState;
    return true;
}

bool Wall::ModifyHealth(float fDelta)
{
    const float fBefore = HealthRatio();
    const bool bResult = GameEntity::ModifyHealth(fDelta);
    const float fAfter = HealthRatio();
    // Only the step from above the threshold to it or below raises the event, so more hits on a
    // damaged wall do not repeat it. A repair above the threshold arms it again.
    if (fBefore > INTACT_RATIO && fAfter <= INTACT_RATIO)
        if (Nimbral::EventHandlerComponent* pEvents = GetEventHandler())
            WallEvents::Raise(pEvents, "OnWallBreak");
    // At zero health the wall collapses around its own position: force 0 gives the bodies no push,
    // and the radius of 2000 limits how far the fall reaches.
    if (GetHealth() <= 0.0f && fDelta < 0.0f)
        Break(GetPosition(), 0.0f, 2000.0f);
    else if (fDelta > 0.0f)
        RestoreBodies();
    // Break and RestoreBodies may have done this already, and then it finds no change. Damage that
    // leaves some health reaches neither of them and relies on this call.
    if (UpdateDamageState() && IsInWorld())
        CreatePathFindingShape();
    return bResult;
}

void Wall::Break(const VisVector_cl& vPoint, float fForce, float fRadius)
{
    // Debris: one body per bone, held in place until the wall's health no longer carries it.
    const VDynamicMesh* pMesh = GetMesh();
    // The bodies are made on the first break, one for each bone; later breaks go on with the same
    // ones.
    if (m_Bodies.empty() && pMesh && pMesh->GetSkeleton())
        m_Bodies.resize(static_cast<size_t>(pMesh->GetSkeleton()->GetBoneCount()));
    VisBoundingBox_cl bounds;
    GetModelBounds(bounds);
    const float z0 = bounds.m_vMin.z, z1 = bounds.m_vMax.z;
    const float r = HealthRatio();
    const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    for (size_t i = 0; i < m_Bodies.size(); ++i)
    {
        Body_s& body = m_Bodies[i];
        // Type 7 marks a body still held; one released earlier keeps its impulse and its tick.
        if (body.m_iMotionType != 7)
            continue;
        const float h = body.m_vRest.z;
        const VisVector_cl d = vPoint - body.m_vPosition;
        VisVector_cl u = d;
        u.Normalize();
        // Presentation only: the runtime's generator, never the synchronised one.
        const float j = static_cast<float>(OS::Rand()) * (2.0f / 32767.0f) - 1.0f;
        const float t = h - z0 + 100.0f * j;
        // The wall crumbles from the top: a body falls when its height share, shifted by up to 100
        // units, exceeds the health ratio. On a wall 1000 high with ratio 0.5, a body at 700
        // falls, one at 450 falls only if j is above 0.5, and one at 300 stays. Distance is
        // measured on the ground plane only, and z1 > z0 rules out a division by zero.
        if (fRadius * fRadius > d.x * d.x + d.y * d.y && z1 > z0 && r < t / (z1 - z0))
        {
            body.m_iMotionType = 1;
            // The unit vector points from the body to the blow, so the minus sign pushes the body
            // away from it.
            body.m_vImpulse = u * -fForce;
            // The tick of the release is kept so that ThinkFunction can put the body to rest
            // later.
            m_ReleasedBodies[static_cast<int32_t>(i)] = iTick;
        }
    }
    if (UpdateDamageState() && IsInWorld())
        CreatePathFindingShape();
}

void Wall::RestoreBodies()
{
    const WallDefinition* pDefinition = GetWallDefinition();
    const float fHeight = pDefinition ? pDefinition->GetWallHeight() : WallDefinition::DEFAULT_WALL_HEIGHT;
    const float r = HealthRatio();
    for (size_t i = 0; i < m_Bodies.size(); ++i)
    {
        Body_s& body = m_Bodies[i];
        // Rebuilds from the bottom up: with a height of 1000 and ratio 0.6, bodies resting at up
        // to 600 return and one at 700 stays down. No random shift is used here, unlike in Break.
        if (r >= body.m_vRest.z / fHeight)
        {
            body.m_iMotionType = 7;
            body.m_bEnabled = true;
            body.m_vImpulse = VisVector_cl(0.0f, 0.0f, 0.0f);
            // Placed from the rest position through the present world matrix, because the body may
            // have fallen anywhere.
            body.m_vPosition = GetWorldMatrix().TransformPoint(body.m_vRest);
            m_ReleasedBodies.erase(static_cast<int32_t>(i));
        }
    }
    if (UpdateDamageState() && IsInWorld())
        CreatePathFindingShape();
}

void Wall::ThinkFunction()
{
    GameEntity::ThinkFunction();
    const uint32_t iNow = Nimbral::SimulationManager::Instance().GetCurrentTick();
    for (auto it = m_ReleasedBodies.begin(); it != m_ReleasedBodies.end();)
    {
        const size_t i = static_cast<size_t>(it->first);
        // Being unsigned, the tick difference stays right when the counter wraps. An entry whose
        // body does not exist is left in the list, which matters after loading: the record holds
        // the entries but not the bodies.
        if (i < m_Bodies.size() && m_Bodies[i].m_bEnabled && m_Bodies[i].m_iMotionType != 7 &&
            iNow - it->second > BODY_REST_TICKS)
        {
            m_Bodies[i].m_bEnabled = false;
            it = m_ReleasedBodies.erase(it);
        }
        else
            ++it;
    }
}

// ---------------------------------------------------------------------------------------------
// Perimeter nodes and stairs

void Wall::UpdatePerimeterNodes()
{
    NodeGroup& group = GetOwnNodeGroup();
    group.Clear();
    VisBoundingBox_cl bounds;
    if (GetModelBounds(bounds))
    {
        // The nodes stand well clear of the wall: a side at -100 puts them at -180 and, mirrored,
        // at 180.
        const float a = bounds.m_vMin.x, b = bounds.m_vMax.x, y0 = 1.8f * bounds.m_vMin.y;
        const float X = b - a;
        float x0 = a, x1 = b;
        if (m_eWallType == WALL_CUTOFF)
        {
            x0 = a + m_fCutStart * X;
            x1 = a + m_fCutEnd * X;
        }
        // The step comes from the full model length even for a cut-off piece, so the spacing
        // matches its neighbours': 800 gives about 133 straight and 267 curved, and a shorter
        // slice simply gets fewer nodes.
        const float s = m_eWallType == WALL_CURVED ? X / 3.0f : X / 6.0f;
        const bool bBend = m_eWallType == WALL_CURVED && m_pCurve;
        for (int k = 0; s > 0.0f; ++k)
        {
            const float x = x0 + static_cast<float>(k) * s;
            if (!(x < x1))
                break;
            for (int face = 0; face < 2; ++face)
            {
                VisVector_cl p(x, face == 0 ? y0 : -y0, 0.0f);
                float rotation[9];
                // A quarter turn on the near side and three quarters on the far side make the
                // node's x axis point at the wall from both.
                ZRotation(face == 0 ? 90.0f : 270.0f, rotation);
                if (bBend)
                {
                    VisVector_cl c, tangent;
                    // The factor keeps the curve parameter below 1, the very end of the path. If
                    // the evaluation fails, the node keeps its place beside a straight wall.
                    if (EvalCurveFrame((x - a) / X * 0.9999f, c, tangent))
                    {
                        const VisVector_cl side = tangent.Cross(VisVector_cl(0.0f, 0.0f, 1.0f)) * -1.0f;
                        // The sideways distance from the straight layout is reused across the
                        // bend. For a tangent of (1,0,0) the side is (0,1,0), which gives the
                        // straight layout's directions again.
                        p = c + side * p.y + VisVector_cl(0.0f, 0.0f, p.z);
                        const float frame[9] = {tangent.x, side.x, 0.0f, tangent.y, side.y,
                                                0.0f,      0.0f,   0.0f, 1.0f};
                        float turned[9];
                        for (int r = 0; r < 3; ++r)
                            for (int col = 0; col < 3; ++col)
                                turned[3 * r + col] = frame[3 * r] * rotation[col] +
                                                      frame[3 * r + 1] * rotation[3 + col] +
                                                      frame[3 * r + 2] * rotation[6 + col];
                        std::copy(turned, turned + 9, rotation);
                    }
                }
                char name[32];
                std::snprintf(name, sizeof(name), "WN_PERIMETER_%d", group.GetCount() + 1);
                group.AddNode(new Node(name, p, rotation));
            }
        }
    }
    // Sent even if there is no mesh and the group is now empty, so the script also learns that the
    // old nodes are gone.
    CallDoFunction("OnPerimeterNodesUpdated");
}

void Wall::CreateStairs(bool bSide)
{
    // A piece has one set of stairs at most; the old one leaves the world before a new one is
    // made.
    RemoveStairs();
    GameEntity* pStairs =
        GameEntityManager::sm_singleton.Create("Stairs", GetPosition(), VisVector_cl(0.0f, 0.0f, 0.0f));
    if (!pStairs)
    {
        Vision::Error.Warning(
            "Wall::CreateStairs : no \"Stairs\" definition; the piece stands without stairs");
        return;
    }
    m_spStairs = pStairs;
    VisBoundingBox_cl bounds;
    const VDynamicMesh* pStairsMesh = pStairs->GetMesh();
    const float fStairsY =
        pStairsMesh ? pStairsMesh->GetBoundingBoxMax().y - pStairsMesh->GetBoundingBoxMin().y : 0.0f;
    GetModelBounds(bounds);
    // The distance from the piece's middle along its own axis: stairs 600 deep on a wall 800 long
    // give 300 - 400 + 400 = 300. It is subtracted from the position below, so bSide puts the
    // stairs towards negative x.
    const float k = fStairsY * 0.5f - 400.0f + (bounds.m_vMax.x - bounds.m_vMin.x) * 0.5f;
    const VisVector_cl o(bSide ? k : -k, 0.0f, 0.0f);
    const VisVector_cl w = GetRotationMatrix().TransformPoint(o);
    pStairs->SetPosition(GetPosition() - w);
    VisVector_cl wn = w;
    wn.Normalize();
    // The stairs run along the wall: turned a quarter beyond the piece's own axis.
    pStairs->SetOrientation(VisVector_cl(std::atan2(wn.y, wn.x) * kDegrees - 90.0f, 0.0f, 0.0f));
    pStairs->AddToWorld(GetEstate());
    // The stairs carry units onto the wall: they block nothing themselves.
    pStairs->DeletePathFindingShape();
    // Listening lets MessageFunction learn when the stairs leave the world on their own account.
    if (Nimbral::EventHandlerComponent* pEvents = pStairs->GetEventHandler())
        pEvents->AddListener(this);
}

// Lets go of the stairs without removing them, as needed when they are already leaving by
// themselves.
void Wall::ReleaseStairs()
{
    if (m_spStairs)
        if (Nimbral::EventHandlerComponent* pEvents = m_spStairs->GetEventHandler())
            pEvents->RemoveListener(this);
    m_spStairs = nullptr;
}

void Wall::RemoveStairs()
{
    if (!m_spStairs)
        return;
    // This reference keeps the stairs alive after ReleaseStairs clears the member. Releasing first
    // also ends the listening, so the removal below does not come back to this piece as an event.
    VSmartPtr<GameEntity> spStairs = m_spStairs;
    ReleaseStairs();
    GameFramework::CheckSimulationTick(SIG_REMOVE);
    if (spStairs->IsSelected())
        spStairs->OnDeselect();
    // Its obstacles go with the stairs now, not on the frame that frees them.
    spStairs->RemoveFromWorld();
    Nimbral::EntityManager::Instance().RemoveEntity(spStairs, 0);
}

// A piece drawn by a wall line or point may go only when that line or point is free. Without a
// renderable, without data or with another kind of renderable, nothing holds it back.
bool Wall::CanDelete()
{
    if (!m_spRenderable)
        return true;
    if (m_spRenderable->IsOfType(RenderableWallLine::GetClassTypeId()))
    {
        const WallLineData* pLine = static_cast<RenderableWallLine*>(m_spRenderable.GetPtr())->GetData();
        return !pLine || pLine->IsFree();
    }
    if (m_spRenderable->IsOfType(RenderableWallPoint::GetClassTypeId()))
    {
        const WallPointData* pPoint = static_cast<RenderableWallPoint*>(m_spRenderable.GetPtr())->GetData();
        return !pPoint || pPoint->IsFree();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

bool Wall::BaseInit()
{
    // A restored piece makes its hulls again here; the height layer it is restored with carries
    // its stamp as it was saved.
    m_bRestoring = IsRestored();
    GameEntity::BaseInit();
    m_bRestoring = false;
    return true;
}

void Wall::AddToWorld(Estate* pEstate)
{
    GameEntity::AddToWorld(pEstate);
    // Last: the piece's script gives it its cells in the entity layer as it enters the world.
    StampHeight(true);
}

void Wall::RemoveFromWorld()
{
    // First: the piece's script takes its cells in the entity layer back as it leaves.
    if (IsInWorld())
        StampHeight(false);
    GameEntity::RemoveFromWorld();
}

void Wall::SetRenderable(RenderableWallElement* pRenderable)
{
    m_spRenderable = pRenderable;
}

void Wall::DeInit()
{
    if (m_spRenderable)
    {
        // The member is cleared before the call, so anything that calls back into the piece finds
        // no renderable; the local reference keeps it alive until the call returns.
        VSmartPtr<RenderableWallElement> spRenderable = m_spRenderable;
        m_spRenderable = nullptr;
        spRenderable->OnWallRemoved(this);
    }
    GameEntity::DeInit();
    RemoveStairs();
    m_pCurve.reset();
}

void Wall::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    if (iID == MESSAGE_EVENT && m_spStairs)
    {
        const auto* pEvent = reinterpret_cast<const Nimbral::Event*>(iParamA);
        if (pEvent && pEvent->GetSender() == m_spStairs.GetPtr() &&
            WallEvents::Is(pEvent, "OnRemoveFromWorld"))
        {
            ReleaseStairs();
            return;
        }
        // Other events from the stairs end here and do not reach the base class, which sees only
        // messages that do not come from them.
        if (pEvent && pEvent->GetSender() == m_spStairs.GetPtr())
            return;
    }
    GameEntity::MessageFunction(iID, iParamA, iParamB);
}

// A new line's pieces get their stairs while they are laid, before they enter the world and
// join their estate: the stairs follow the piece into it (and into any later owner's).
void Wall::SetEstate(Estate* pEstate)
{
    GameEntity::SetEstate(pEstate);
    // Only stairs already in the world are passed on, and only if the estate differs, so setting
    // the same one again does nothing.
    if (m_spStairs && m_spStairs->IsInWorld() && m_spStairs->GetEstate() != GetEstate())
        m_spStairs->SetEstate(GetEstate());
}

// ---------------------------------------------------------------------------------------------
// Archive

void Wall::Serialize(VArchive& ar)
{
    GameEntity::Serialize(ar);
    if (ar.IsFailed())
        return;
    if (!ar.IsLoading())
    {
        // The loading half reads the fields in exactly this order, so the two must change
        // together.
        ar << ARCHIVE_VERSION << m_eWallType;
        ar << static_cast<bool>(m_pCurve != nullptr);
        if (m_pCurve)
            m_pCurve->Serialize(ar);
        ar << m_fCutStart << m_fCutEnd << m_iDamageState;
        ar.WriteObject(m_spStairs.GetPtr());
        ar << m_bLevel;
        ar.WriteObject(m_spRenderable.GetPtr());
        // Which bodies fell is this machine's debris (drawn from its own generator): the state
        // the machines compare holds none.
        if (ar.IsComparing())
        {
            // An empty list instead of none keeps the layout the same as in a saved record.
            ar << int32_t(0);
            return;
        }
        ar << static_cast<int32_t>(m_ReleasedBodies.size());
        for (const auto& [iBody, iTick] : m_ReleasedBodies)
            ar << iBody << iTick;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed() || iVersion < 1)
        return;
    if (iVersion > ARCHIVE_VERSION)
    {
        Vision::Error.Warning("Wall::Serialize : unknown record version %d; the piece is not loaded",
                              iVersion);
        ar.Fail("unknown wall record");
        return;
    }
    // Everything is read into locals and handed over only at the end, so a record that breaks off
    // half way leaves the wall's own fields as they were.
    int32_t iType = WALL_NONE, iDamage = DAMAGE_INTACT;
    bool bCurve = false, bLevel = true;
    float fStart = 0.0f, fEnd = 1.0f;
    ar >> iType >> bCurve;
    std::unique_ptr<VisPath_cl> pCurve;
    if (bCurve)
    {
        pCurve = std::make_unique<VisPath_cl>();
        pCurve->Serialize(ar);
    }
    ar >> fStart >> fEnd >> iDamage;
    VSmartPtr<GameEntity> spStairs = ar.ReadObject<GameEntity>();
    ar >> bLevel;
    VSmartPtr<RenderableWallElement> spRenderable = ar.ReadObject<RenderableWallElement>();
    // An entry is eight bytes: a count the archive cannot hold fails it.
    const uint32_t iCount = ar.ReadCount(8);
    std::map<int32_t, uint32_t> released;
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        int32_t iBody = 0;
        uint32_t iTick = 0;
        ar >> iBody >> iTick;
        // If a body is listed twice, the later tick wins.
        released[iBody] = iTick;
    }
    if (ar.IsFailed())
        return;
    m_eWallType = iType;
    m_pCurve = std::move(pCurve);
    m_fCutStart = fStart;
    m_fCutEnd = fEnd;
    m_iDamageState = iDamage;
    m_spStairs = spStairs;
    m_bLevel = bLevel;
    m_spRenderable = spRenderable;
    m_ReleasedBodies = std::move(released);
}

void Wall::OnDeserializationCallback(const VSerializationContext& context)
{
    m_bRestoring = true;
    GameEntity::OnDeserializationCallback(context);
    // The listening is not part of the record, so it is set up again here, once the objects have
    // been read.
    if (m_spStairs)
        if (Nimbral::EventHandlerComponent* pEvents = m_spStairs->GetEventHandler())
            pEvents->AddListener(this);
    // The shapes (footprint, planes, nodes) are not in the record: the type makes them again.
    const int32_t iType = m_eWallType;
    // Without this, SetWallType would find the type already set and return before making a single
    // shape.
    m_eWallType = WALL_NONE;
    if (iType != WALL_NONE)
        SetWallType(iType);
    if (iType == WALL_CURVED)
    {
        ApplyCurveModel();
        UpdateCurveCollisionPlanes();
    }
    else if (iType == WALL_CUTOFF)
        SetCutRange(m_fCutStart, m_fCutEnd);
    m_bRestoring = false;
}
} // namespace TorvaneBase
