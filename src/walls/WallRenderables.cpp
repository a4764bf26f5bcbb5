/*
 * Stands the entities of the wall graph: straight pieces along each line, an end or curve entity
 * at each point that calls for one. Lines and points listen to their data and to each other; a
 * change sets a dirty flag, and UpdateMesh lays a dirty element anew, a line bringing its two
 * points up to date before itself. A moved data point reaches its renderable point first, which
 * then raises the event that makes its lines follow. Neighbours are looked up through the manager
 * by data id. Lines and points hold each other by counted references, so unbinding the data also
 * has to empty the slots.
 */
#include "walls/WallRenderables.h"

#include "assets/ModelManager.h"
#include "entities/GameEntityManager.h"
#include "entities/WallDefinition.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/GameManager.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VDynamicMesh.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"
#include "walls/WallEvents.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallRecord.h"
#include "walls/WallSlots.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(RenderableWallElement, VTypedObject, &g_TorvaneModule)
// The engine's own kind of object: its record belongs to the engine's module.
V_IMPLEMENT_DYNCREATE(RenderableWallElementEventDispatcher, VisTypedEngineObject_cl, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(RenderableWallLine, RenderableWallElement, &g_TorvaneModule)
V_IMPLEMENT_DYNCREATE(RenderableWallPoint, RenderableWallElement, &g_TorvaneModule)

// The names saved games gave the renderables before they took their own: read, they make the
// same classes (and are written under the new names again).
namespace
{
VType s_classWallPieceLine("WallPieceLine", &RenderableWallLine::CreateObject,
                           static_cast<int>(sizeof(RenderableWallLine)),
                           &RenderableWallLine::classRenderableWallLine, &g_TorvaneModule);
VType s_classWallPiecePoint("WallPiecePoint", &RenderableWallPoint::CreateObject,
                            static_cast<int>(sizeof(RenderableWallPoint)),
                            &RenderableWallPoint::classRenderableWallPoint, &g_TorvaneModule);
} // namespace

namespace
{
const char* const SIG_REMOVE =
    "void __thiscall TorvaneBase::GameEntityManager::Remove(class TorvaneBase::GameEntity *,bool,int,bool)";
constexpr float kDegrees = 180.0f / 3.14159265358979323846f;

// What speaks for an object among event senders and listeners: an element's dispatcher, any
// other object itself.
VisTypedEngineObject_cl* Speaker(VisTypedEngineObject_cl* pObject)
{
    return pObject;
}
VisTypedEngineObject_cl* Speaker(RenderableWallElement* pElement)
{
    return pElement ? pElement->GetDispatcher() : nullptr;
}

// Null in gives null out, which lets Listen and StopListening take an empty slot as their source.
Nimbral::EventHandlerComponent* HandlerOf(VisTypedEngineObject_cl* pObject)
{
    return pObject ? pObject->GetComponentOfType<Nimbral::EventHandlerComponent>() : nullptr;
}

// The listener (an element) hears every event of the source.
template <typename S> void Listen(S* pSource, RenderableWallElement* pListener)
{
    if (Nimbral::EventHandlerComponent* pHandler = HandlerOf(Speaker(pSource)))
        pHandler->AddListener(pListener->GetDispatcher());
}

template <typename S> void StopListening(S* pSource, RenderableWallElement* pListener)
{
    if (Nimbral::EventHandlerComponent* pHandler = HandlerOf(Speaker(pSource)))
        pHandler->RemoveListener(pListener->GetDispatcher());
}

bool LayoutHeld()
{
    return WallManager::IsLayoutHeld();
}

// Sets a flag UpdateMesh reads; a change moves the manager's layout stamp.
void SetLayoutFlag(bool& bFlag, bool bValue)
{
    if (bFlag == bValue)
        return;
    bFlag = bValue;
    WallManager::m_sInstance.NoteLayoutChanged();
}

// The entity as a wall piece, none for another kind of entity (or none).
Wall* AsWall(GameEntity* pEntity)
{
    // The type is checked before the cast, as a definition can produce an entity that is not a
    // wall piece.
    return pEntity && pEntity->IsOfType(Wall::GetClassTypeId()) ? static_cast<Wall*>(pEntity) : nullptr;
}

// Takes an entity out of the game: out of the world at once (its obstacles and stairs with
// it), freed by the entity manager on its next frame step.
void RemoveEntityNow(GameEntity* pEntity)
{
    if (!pEntity)
        return;
    VSmartPtr<GameEntity> keep(pEntity);
    GameFramework::CheckSimulationTick(SIG_REMOVE);
    if (pEntity->IsSelected())
        pEntity->OnDeselect();
    pEntity->RemoveFromWorld();
    if (Wall* pWall = AsWall(pEntity))
        pWall->RemoveStairs();
    Nimbral::EntityManager::Instance().RemoveEntity(pEntity, 0);
}

// Places an entity the layout stands: a wall piece files itself again where it now stands
// (Wall::MoveTo); another entity's share of the occupation grid follows it the same way, since
// the engine's setters file nothing.
void Place(GameEntity* pEntity, const VisVector_cl& vPosition, const VisVector_cl& vOrientation)
{
    if (Wall* pWall = AsWall(pEntity))
    {
        pWall->MoveTo(vPosition, vOrientation);
        return;
    }
    const bool bRefile = pEntity->IsInWorld() && pEntity->GetEstate() &&
                         !(pEntity->GetPosition() == vPosition && pEntity->GetOrientation() == vOrientation);
    // The share is taken off while the entity still stands at the old place and added once it
    // stands at the new one; doing both after the move would leave the old cells counted. An
    // entity that does not move, or is in no world or estate, skips both.
    if (bRefile)
        pEntity->UpdateOccupation(-1);
    pEntity->SetPosition(vPosition);
    pEntity->SetOrientation(vOrientation);
    if (bRefile)
        pEntity->UpdateOccupation(+1);
}

// The yaw that turns an entity's x axis onto the direction.
float YawOf(const VisVector_cl& dir)
{
    return std::atan2(dir.y, dir.x) * kDegrees;
}

const VDynamicMesh* ModelOf(const WallDefinition* pDefinition)
{
    if (!pDefinition || pDefinition->GetModelID() == 0)
        return nullptr;
    return ModelManager::Instance().GetModel(pDefinition->GetModelID(), 0);
}

// What a line and a point share: each holds data and two neighbours in slots (a line its end
// points, a point its lines), listens to all three, and finds its neighbours' renderables by
// their data's ids.

// Puts a renderable into a slot, the owner listening to it instead of the one before; a change
// moves the layout stamp and marks the owner dirty. False (nothing done) for a slot other than 0
// and 1 or the renderable already there.
template <typename T>
bool PutInSlot(VSmartPtr<T> (&slots)[2], int iSlot, T* pNew, RenderableWallElement* pOwner, bool& bDirty)
{
    if ((iSlot != 0 && iSlot != 1) || slots[iSlot].GetPtr() == pNew)
        return false;
    // The old neighbour is unsubscribed before the assignment, which may release the last
    // reference to it.
    StopListening(slots[iSlot].GetPtr(), pOwner);
    slots[iSlot] = pNew;
    // Called outright, because SetLayoutFlag below leaves the stamp alone when the owner was dirty
    // already, and the changed slot has to count all the same.
    WallManager::m_sInstance.NoteLayoutChanged();
    Listen(pNew, pOwner);
    SetLayoutFlag(bDirty, true);
    return true;
}

// Takes the slots as read from an archive and listens to them.
template <typename T>
void TakeSlots(VSmartPtr<T> (&slots)[2], const VSmartPtr<T> (&read)[2], RenderableWallElement* pOwner)
{
    for (int i = 0; i < 2; ++i)
    {
        slots[i] = read[i];
        Listen(slots[i].GetPtr(), pOwner);
    }
}

// Binds the owner to data and listens to it; the manager finds renderables by their data's id.
template <typename D> void TakeData(VSmartPtr<D>& spData, D* pData, RenderableWallElement* pOwner)
{
    spData = pData;
    WallManager::m_sInstance.NoteRenderablesChanged();
    Listen(pData, pOwner);
}

// Binds the owner to other data: it stops listening to the old data, lets go of its neighbours
// (dropSlots) and definition, then takes the new data and its definition. False (nothing done)
// for the data it already has.
template <typename D, typename DropSlots>
bool BindData(VSmartPtr<D>& spData, D* pData, const WallDefinition*& pDefinition,
              RenderableWallElement* pOwner, DropSlots dropSlots)
{
    if (spData.GetPtr() == pData)
        return false;
    if (spData)
    {
        StopListening(spData.GetPtr(), pOwner);
        dropSlots();
        pDefinition = nullptr;
    }
    // With null data this only unbinds: Listen does nothing and the definition stays cleared.
    // DeInit ends that way.
    TakeData(spData, pData, pOwner);
    if (spData)
        pDefinition = spData->GetDefinition();
    return true;
}

// The renderable of a neighbour in the graph (none for none), from the kept look-up while the
// id and the manager's renderables stay the same.
template <typename T, typename D> T* RenderableOf(KeptLookUp_s<T>& kept, const D* pData)
{
    if (!pData)
        return nullptr;
    const int64_t iID = pData->GetID();
    const uint64_t iRevision = WallManager::m_sInstance.GetRenderableRevision();
    if (kept.m_iID != iID || kept.m_iRevision != iRevision)
    {
        if constexpr (std::is_same_v<T, RenderableWallPoint>)
            kept.m_pAnswer = WallManager::m_sInstance.GetRenderablePointForID(iID);
        else
            kept.m_pAnswer = WallManager::m_sInstance.GetRenderableLineForID(iID);
        kept.m_iID = iID;
        kept.m_iRevision = iRevision;
    }
    return kept.m_pAnswer;
}

// The renderables' version gate (after the element's record); a version above the newest is
// refused with a warning.
bool ReadRenderableVersion(VArchive& ar, int32_t iNewest, const char* szFailure, const char* szWarning)
{
    int32_t iVersion = 0;
    return !ar.IsFailed() && ReadWallRecordVersion(ar, iNewest, iVersion, szFailure, szWarning);
}
} // namespace

// =============================================================================================
// Element

void RenderableWallElementEventDispatcher::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    (void)iParamB;
    if (const Nimbral::Event* pEvent = WallEvents::EventOf(iID, iParamA); pEvent && m_pOwner)
        m_pOwner->HandleEvent(pEvent);
}

// The dispatcher is a member of its element, so deleting it by itself would free memory inside the
// element. Only one without an owner, standing alone on the heap, deletes itself.
void RenderableWallElementEventDispatcher::DeleteThis()
{
    if (!m_pOwner)
        delete this;
}

RenderableWallElement::RenderableWallElement()
{
    m_pEvents = WallEvents::AddHandler(&m_Dispatcher);
}

RenderableWallElement::~RenderableWallElement()
{
    // The handler goes while the element is whole: the dispatcher outlives the element's own
    // parts by the length of its destructor.
    m_Dispatcher.RemoveAllComponents();
}

RenderableWallElement* RenderableWallElement::OfSender(const VisTypedEngineObject_cl* pSender)
{
    return pSender && pSender->IsOfType(RenderableWallElementEventDispatcher::GetClassTypeId())
               ? static_cast<const RenderableWallElementEventDispatcher*>(pSender)->GetOwner()
               : nullptr;
}

void RenderableWallElement::Serialize(VArchive& ar)
{
    // Listeners are not saved: the component list is written with a count of 0, and the reading
    // line or point subscribes again through TakeSlots and TakeData.
    if (ar.IsSaving())
    {
        ar.WriteValues(EVENT_HANDLER_VERSION, static_cast<uint32_t>(0));
        ar << ELEMENT_VERSION;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed())
        return;
    if (iVersion != EVENT_HANDLER_VERSION)
    {
        ar.Fail("unknown component list version");
        return;
    }
    // Each reference takes at least its one-byte tag.
    const uint32_t iCount = ar.ReadCount(1);
    // The objects are read and dropped: reading them is what moves the archive on to the element
    // version behind them.
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
        ar.ReadObject<IVObjectComponent>();
    int32_t iElement = 0;
    ar >> iElement;
}

// =============================================================================================
// Line

RenderableWallLine::RenderableWallLine() = default;

RenderableWallLine::RenderableWallLine(WallLineData* pLine) : RenderableWallLine()
{
    SetData(pLine);
}

RenderableWallLine::~RenderableWallLine() = default;

// Once bound, the line hands its definition to both end points, so a point shared by two lines
// carries that of the line bound last. With null data the slots are already empty here and no
// point is touched.
void RenderableWallLine::SetData(WallLineData* pLine)
{
    const auto dropPoints = [this]
    {
        SetPoint(0, nullptr);
        SetPoint(1, nullptr);
    };
    if (!BindData(m_spData, pLine, m_pDefinition, this, dropPoints))
        return;
    RefreshPoints();
    for (const VSmartPtr<RenderableWallPoint>& spPoint : m_spPoints)
        if (spPoint)
            spPoint->SetDefinition(m_pDefinition);
}

void RenderableWallLine::RefreshPoints()
{
    // Every update of the line asks for its ends again: the look-up is kept.
    for (int i = 0; i < 2; ++i)
        SetPoint(i, RenderableOf(m_KeptEnds[i], m_spData ? m_spData->GetPoint(i) : nullptr));
}

RenderableWallPoint* RenderableWallLine::GetPoint(int iSlot) const
{
    return InSlot(m_spPoints, iSlot);
}

// A changed end also marks the points now in the slots, since an end or curve entity depends on
// the line that meets it. The point that was taken out is not marked.
void RenderableWallLine::SetPoint(int iSlot, RenderableWallPoint* pPoint)
{
    if (PutInSlot(m_spPoints, iSlot, pPoint, this, m_bDirty))
        SetPointsDirty(true);
}

void RenderableWallLine::SetPointsDirty(bool bDirty)
{
    for (const VSmartPtr<RenderableWallPoint>& spPoint : m_spPoints)
        if (spPoint)
            spPoint->SetDirty(bDirty);
}

int RenderableWallLine::GetPointIndex(const RenderableWallPoint* pPoint) const
{
    return SlotOf(m_spPoints, pPoint);
}

// Goes through the shared point: of its two lines the one that is not this. None when the slot is
// empty, when the point has no second line, or when the point does not know this line yet.
RenderableWallLine* RenderableWallLine::GetNeighbor(int iSlot) const
{
    const RenderableWallPoint* pPoint = GetPoint(iSlot);
    if (!pPoint)
        return nullptr;
    if (pPoint->GetLine(0) == this)
        return pPoint->GetLine(1);
    if (pPoint->GetLine(1) == this)
        return pPoint->GetLine(0);
    return nullptr;
}

// The flag is passed on to both ends only when it changes here. UpdateMesh clears the line's flag
// through SetLayoutFlag instead, so that it does not wipe out a mark on the points.
void RenderableWallLine::SetDirty(bool bDirty)
{
    if (m_bDirty == bDirty)
        return;
    SetLayoutFlag(m_bDirty, bDirty);
    SetPointsDirty(bDirty);
}

std::vector<GameEntity*> RenderableWallLine::GetPieces() const
{
    std::vector<GameEntity*> pieces;
    pieces.reserve(m_Pieces.size());
    for (const VSmartPtr<Wall>& spPiece : m_Pieces)
        pieces.push_back(spPiece.GetPtr());
    return pieces;
}

// The index is the piece's place along the line, so an entity that is not a wall leaves an empty
// slot rather than closing up the list; ResizePieces fills it later. Pieces held before are let go
// of, not taken out of the game.
void RenderableWallLine::SetPieces(const std::vector<GameEntity*>& pieces)
{
    std::vector<VSmartPtr<Wall>> copy;
    for (GameEntity* pEntity : pieces)
    {
        Wall* pWall = AsWall(pEntity);
        copy.emplace_back(pWall);
        if (pWall)
            pWall->SetRenderable(this);
    }
    m_Pieces.swap(copy);
    // Reused pieces stand where their old line had them: the next layout moves them all.
    m_fCachedLength = -3.4028235e38f;
}

void RenderableWallLine::SetEstate(Estate* pEstate)
{
    for (const VSmartPtr<Wall>& spPiece : m_Pieces)
        if (spPiece)
            spPiece->SetEstate(pEstate);
}

// The wall forgets its line before it is removed. The slot in m_Pieces is the caller's to clear.
void RenderableWallLine::RemovePiece(Wall* pWall)
{
    if (!pWall)
        return;
    pWall->SetRenderable(nullptr);
    RemoveEntityNow(pWall);
}

// Surplus pieces go from the far end, then empty slots are filled wherever they are, not just at
// the end. New pieces are made at the origin and moved by UpdateMesh. If the definition yields
// something other than a wall, it is removed again and the slot stays empty, so users of m_Pieces
// have to expect null.
void RenderableWallLine::ResizePieces(int iCount, const WallDefinition* pDefinition)
{
    const size_t n = static_cast<size_t>(std::max(iCount, 0));
    for (size_t i = n; i < m_Pieces.size(); ++i)
        RemovePiece(m_Pieces[i]);
    m_Pieces.resize(n);
    for (VSmartPtr<Wall>& spPiece : m_Pieces)
    {
        if (spPiece)
            continue;
        GameEntity* pEntity = GameEntityManager::sm_singleton.Create(
            pDefinition, VisVector_cl(0.0f, 0.0f, 0.0f), VisVector_cl(0.0f, 0.0f, 0.0f));
        Wall* pWall = AsWall(pEntity);
        if (!pWall)
        {
            RemoveEntityNow(pEntity);
            continue;
        }
        spPiece = pWall;
        spPiece->SetRenderable(this);
    }
}

// Lays the line's pieces between its two points, or returns early when nothing relevant changed.
// While the layout is held or the data lacks an end, the dirty flag is kept, so the work is done
// by a later call.
void RenderableWallLine::UpdateMesh()
{
    if (LayoutHeld() || !m_spData || !m_spData->IsComplete())
        return;
    VSmartPtr<RenderableWallLine> keep(this);
    // Before the dirty test, because a neighbour found only now makes the line dirty. The points
    // are updated even when the line itself is clean: they carry flags of their own.
    RefreshPoints();
    for (const VSmartPtr<RenderableWallPoint>& spPoint : m_spPoints)
        if (spPoint)
            spPoint->UpdateMesh();
    if (!m_bDirty)
        return;
    // Cleared before the work, so that a change arriving during the layout marks the line again
    // instead of being lost.
    SetLayoutFlag(m_bDirty, false);

    WallPointData* pA = m_spData->GetPoint(0);
    WallPointData* pB = m_spData->GetPoint(1);
    const VisVector_cl a = pA->GetPosition().XYZ();
    VisVector_cl dir = pB->GetPosition().XYZ() - a;
    // Direction and length are taken in plan. Pieces stay upright, and each gets its height by
    // itself further down.
    dir.z = 0.0f;
    dir.Normalize();
    float fLength = m_spData->GetLength2D();
    // A line moved whole keeps its length: its ends tell that it moved.
    const bool bMoved = m_bEndsKnown && (!m_vLaidEnds[0].SameXYZ(pA->GetPosition()) ||
                                         !m_vLaidEnds[1].SameXYZ(pB->GetPosition()));
    if (std::fabs(m_fCachedLength - fLength) <= LENGTH_TOLERANCE && !bMoved)
    {
        // After loading, the ends are not known, since the record does not hold them. If the
        // length still matches, the loaded pieces stay as they stand and the ends are merely
        // noted, so that a later move can be told.
        if (!m_bEndsKnown)
        {
            m_vLaidEnds[0] = pA->GetPosition();
            m_vLaidEnds[1] = pB->GetPosition();
            m_bEndsKnown = true;
        }
        return;
    }
    // Noted before the checks below: a line that cannot be laid stops at the comparison above next
    // time, instead of warning again while its ends stay put.
    m_fCachedLength = fLength;
    m_vLaidEnds[0] = pA->GetPosition();
    m_vLaidEnds[1] = pB->GetPosition();
    m_bEndsKnown = true;

    const VDynamicMesh* pModel = ModelOf(m_pDefinition);
    const float P = pModel ? pModel->GetBoundingBoxMax().x - pModel->GetBoundingBoxMin().x : 0.0f;
    if (!(P > 0.0f))
    {
        Vision::Error.Warning(
            "RenderableWallLine::UpdateMesh : the wall definition \"%s\" has no model length; "
            "no pieces are laid",
            m_pDefinition ? m_pDefinition->GetName().c_str() : "");
        return;
    }
    // An end that allows a connection point leaves room for its joint, so the straight pieces
    // begin and end that much nearer the middle. The shift of c0 below has to match the first of
    // these cuts.
    if (pA->AllowsConnectionPoint())
        fLength -= Wall::JOINT_REACH;
    if (pB->AllowsConnectionPoint())
        fLength -= Wall::JOINT_REACH;
    if (fLength <= MIN_LENGTH && pA->GetNumLinesConnected() == 1 && pB->GetNumLinesConnected() == 1 &&
        m_spData->IsFinalized())
    {
        // Too short for a single piece: the line goes on the next tick.
        WallManager::m_sInstance.DestroyLineOnFrame(m_spData);
        return;
    }
    // With P = 200 and 500 left between the joints, m = 2.5 and three pieces are laid; f below is
    // 2.5, 1.5 and 0.5, so the third is cut at half. With 400 left, m = 2 also asks for three, and
    // the third gets f = 0 and is removed again. A count above MAX_PIECES is held there.
    const float m = fLength / P;
    const int iCount = std::min(static_cast<int>(m) + 1, MAX_PIECES);
    VisVector_cl c0 = a + dir * (P * 0.5f);
    if (pA->AllowsConnectionPoint())
        c0 = c0 + dir * Wall::JOINT_REACH;
    const float fYaw = YawOf(dir);

    ResizePieces(iCount, m_pDefinition);

    // The heights are settled for the whole row before a piece is touched, because each piece
    // compares itself with the one before and the one after. A clamped line takes the height of
    // its first point if two lines meet there, else that of the second, the same choice
    // WallPreview::Update makes for the ghosts.
    std::vector<VisVector_cl> positions(static_cast<size_t>(iCount));
    const bool bClamped = m_spData->IsClampedToHeight();
    const float fClampZ = pA->GetNumLinesConnected() == 2 ? pA->GetPosition().z : pB->GetPosition().z;
    for (int i = 0; i < iCount; ++i)
    {
        VisVector_cl p = c0 + dir * (static_cast<float>(i) * P);
        p.z = bClamped ? fClampZ : TerrainManager::sm_singleton.GetHeightAtPosition(p);
        positions[static_cast<size_t>(i)] = p;
    }
    const bool bWalkable = m_pDefinition && m_pDefinition->IsWalkable();
    for (int i = 0; i < iCount; ++i)
    {
        VSmartPtr<Wall> spPiece = m_Pieces[static_cast<size_t>(i)];
        if (!spPiece)
            continue;
        const float f = m - static_cast<float>(i);
        if (VScriptInstance* pScript = spPiece->GetScriptInstance();
            pScript && pScript->HasFunction("DoFunction"))
        {
            // Held across the call, so the instance outlives whatever the script does.
            VSmartPtr<VScriptInstance> keepScript(pScript);
            Nimbral::ScriptTools::RunLuaScript(pScript, "DoFunction", "*si", "DetachAllUpgrades", 1);
        }
        spPiece->MoveTo(positions[static_cast<size_t>(i)], VisVector_cl(fYaw, 0.0f, 0.0f));
        if (spPiece->IsInRagdoll())
            spPiece->SetInRagdoll(false);
        if (f <= 0.0f)
        {
            // The line ends exactly at a piece's end: the extra piece goes.
            RemovePiece(spPiece);
            m_Pieces[static_cast<size_t>(i)] = nullptr;
            continue;
        }
        float fCutEnd = 1.0f;
        if (f < 1.0f)
        {
            fCutEnd = f;
            // The cut is renewed only when it differs. The exact comparison works because the same
            // ends give the same f again.
            if (spPiece->GetWallType() != Wall::WALL_CUTOFF || spPiece->GetCutStart() != 0.0f ||
                spPiece->GetCutEnd() != f)
                spPiece->SetCutRange(0.0f, f);
        }
        else
            spPiece->SetWallType(Wall::WALL_STRAIGHT);
        // Stairs and level are set back first and then worked out from the neighbours, since a
        // reused piece may have had a step beside it where it stood before.
        spPiece->RemoveStairs();
        spPiece->SetLevel(true);
        const float z = positions[static_cast<size_t>(i)].z;
        if (i >= 1)
        {
            // d is negative when this piece is the higher one, and the higher piece carries the
            // stairs. With heights 100 and 300, and 200 above LEVEL_STEP, the second piece sees
            // -200 and gets stairs towards the first; the first sees +200 and only stops being
            // level.
            const float d = positions[static_cast<size_t>(i - 1)].z - z;
            if (std::fabs(d) > Wall::LEVEL_STEP)
            {
                spPiece->SetLevel(false);
                if (bWalkable && d < 0.0f)
                    spPiece->CreateStairs(true);
            }
        }
        if (i < iCount - 1)
        {
            const float d = positions[static_cast<size_t>(i + 1)].z - z;
            if (std::fabs(d) > Wall::LEVEL_STEP)
            {
                spPiece->SetLevel(false);
                if (bWalkable && d < 0.0f && fCutEnd >= 0.5f)
                    spPiece->CreateStairs(false);
            }
        }
        // Last of all, so that the shape is made from the final place, cut and stairs.
        if (spPiece->IsInWorld())
            spPiece->CreatePathFindingShape();
    }
    // A line already standing takes its new pieces into the world at once: waiting for the
    // next AddToWorld would leave them without obstacles until the graph changed again.
    if (m_bInWorld)
        AddStandingToWorld(GetWorldEstate());
    Nimbral::ScriptTools::DoGlobalLuaStringArgs("ReassignSlotAttachments(%d);", 1);
}

// The remembered estate comes from AddToWorld and is not in the record, so a loaded line falls
// back on the estate of its first piece standing in one. None when the line is not in the world or
// no such piece exists.
Estate* RenderableWallLine::GetWorldEstate() const
{
    if (!m_bInWorld)
        return nullptr;
    if (m_pEstate)
        return m_pEstate;
    for (const VSmartPtr<Wall>& spPiece : m_Pieces)
        if (spPiece && spPiece->IsInWorld() && spPiece->GetEstate())
            return spPiece->GetEstate();
    return nullptr;
}

void RenderableWallLine::AddToWorld(Estate* pEstate)
{
    if (m_bInWorld)
        return;
    // Set before the pieces go in, so a call that comes back here from one of them returns at
    // once.
    m_bInWorld = true;
    m_pEstate = pEstate;
    AddStandingToWorld(pEstate);
}

void RenderableWallLine::AddStandingToWorld(Estate* pEstate)
{
    // A copy: a piece taken into the world may change the line's pieces.
    for (const VSmartPtr<Wall>& spPiece : std::vector<VSmartPtr<Wall>>(m_Pieces))
        if (spPiece && !spPiece->IsInWorld())
            spPiece->AddToWorld(pEstate);
    // The entities at the ends go in with the line. A shared joint is met by both its lines, and
    // the test for being in the world keeps the second from adding it again.
    for (const VSmartPtr<RenderableWallPoint>& spPoint : m_spPoints)
        if (GameEntity* pEntity = spPoint ? spPoint->GetEntity() : nullptr; pEntity && !pEntity->IsInWorld())
            pEntity->AddToWorld(pEstate);
}

// Pieces that meanwhile belong to another renderable, as after SetPieces on another line, are left
// standing. The entities at the end points are not touched.
void RenderableWallLine::RemoveFromWorld()
{
    for (const VSmartPtr<Wall>& spPiece : std::vector<VSmartPtr<Wall>>(m_Pieces))
        if (spPiece && spPiece->GetRenderable() == this)
            spPiece->RemoveFromWorld();
    m_bInWorld = false;
    m_pEstate = nullptr;
}

// The event goes out first, while pieces and data are still bound, so listeners can tell who is
// leaving. The pieces are then swapped out of the member, so code reached from their removal finds
// an empty line, and those taken over by another renderable are spared. Unbinding the data comes
// last and also empties the slots, which breaks the mutual references with the points.
void RenderableWallLine::DeInit()
{
    VSmartPtr<RenderableWallLine> keep(this);
    WallEvents::Raise(GetEventHandler(), WallEvents::ON_DEINIT);
    if (m_bInWorld)
        RemoveFromWorld();
    std::vector<VSmartPtr<Wall>> pieces;
    pieces.swap(m_Pieces);
    for (const VSmartPtr<Wall>& spPiece : pieces)
        if (spPiece && spPiece->GetRenderable() == this)
            RemovePiece(spPiece);
    SetData(nullptr);
}

// One piece of the line is gone: the manager splits the line there, then the old line is
// destroyed. A null wall is refused by name, since it would match an empty slot.
void RenderableWallLine::OnWallRemoved(Wall* pWall)
{
    auto it = std::find(m_Pieces.begin(), m_Pieces.end(), pWall);
    if (!pWall || it == m_Pieces.end())
        return;
    VSmartPtr<RenderableWallLine> keep(this);
    // Held here because the split may unbind this renderable from its data, which is still needed
    // for DestroyLine.
    VSmartPtr<WallLineData> spData = m_spData;
    pWall->SetRenderable(nullptr);
    WallManager::m_sInstance.SplitRenderableLineAtWall(this, pWall);
    // Searched again, because the split may have changed m_Pieces and left the first iterator
    // invalid. The piece stays in its slot until then, so its index is there for the split to
    // read.
    it = std::find(m_Pieces.begin(), m_Pieces.end(), pWall);
    if (it != m_Pieces.end())
        *it = nullptr;
    WallManager::m_sInstance.DestroyLine(spData);
}

void RenderableWallLine::HandleEvent(const Nimbral::Event* pEvent)
{
    if (!pEvent)
        return;
    // Removing the renderable below may release the last other reference while this method is
    // still running.
    VSmartPtr<RenderableWallLine> keep(this);
    const VisTypedEngineObject_cl* pSender = pEvent->GetSender();
    if (pSender && pSender == m_spData.GetPtr())
    {
        if (WallEvents::Is(pEvent, WallEvents::ON_POINT_ATTACHED) ||
            WallEvents::Is(pEvent, WallEvents::ON_POINT_DETACHED))
        {
            // Lets the next AddToWorld past its guard, so that pieces and joints not yet standing
            // are taken in; those already in the world are skipped there.
            m_bInWorld = false;
            SetDirty(true);
        }
        else if (WallEvents::Is(pEvent, "OnInvalid") || WallEvents::Is(pEvent, WallEvents::ON_DEINIT))
            WallManager::m_sInstance.RemoveRenderableWallLine(this);
        return;
    }
    // An end point speaks through its dispatcher.
    const RenderableWallElement* pElement = RenderableWallElement::OfSender(pSender);
    for (int i = 0; i < 2; ++i)
    {
        if (!pElement || pElement != m_spPoints[i].GetPtr())
            continue;
        if (WallEvents::Is(pEvent, WallEvents::ON_POSITION_CHANGED))
        {
            // Marks the two end points as well: when one end moves the line turns, and the joint
            // at the other end has to turn with it. UpdateMesh then updates the points before the
            // pieces.
            SetDirty(true);
            UpdateMesh();
        }
        else if (WallEvents::Is(pEvent, WallEvents::ON_DEINIT))
            SetPoint(i, nullptr);
        return;
    }
}

void RenderableWallLine::Serialize(VArchive& ar)
{
    RenderableWallElement::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        WriteWallLinks(ar, m_spPoints);
        ar.WriteObject(m_spData.GetPtr());
        ar << m_bInWorld << static_cast<int32_t>(m_Pieces.size());
        for (const VSmartPtr<Wall>& spPiece : m_Pieces)
            ar.WriteObject(spPiece.GetPtr());
        ar << (m_pDefinition ? m_pDefinition->GetName() : std::string());
        ar << m_bDirty << m_fCachedLength;
        return;
    }
    if (!ReadRenderableVersion(
            ar, ARCHIVE_VERSION, "wall renderable line record of an unknown version",
            "RenderableWallLine::Serialize : unknown record version %d; the line is not loaded"))
        return;
    // Everything is read into locals and taken over only once the archive has not failed, so a
    // broken record leaves the line as it was. The order of the reads has to match the writes
    // above.
    VSmartPtr<RenderableWallPoint> points[2];
    ReadWallLinks(ar, points);
    VSmartPtr<WallLineData> spData = ar.ReadObject<WallLineData>();
    bool bInWorld = false, bDirty = true;
    ar >> bInWorld;
    // A piece reference is at least its tag.
    std::vector<VSmartPtr<Wall>> pieces(ar.ReadCount(1));
    for (VSmartPtr<Wall>& spPiece : pieces)
        spPiece = ar.ReadObject<Wall>();
    const VString sDefinition = ar.ReadStringBinary();
    float fCached = 0.0f;
    ar >> bDirty >> fCached;
    if (ar.IsFailed())
        return;
    // Taken over directly and not through SetData, which would look the neighbours up in the
    // manager and overwrite the slots just read.
    TakeSlots(m_spPoints, points, this);
    TakeData(m_spData, spData.GetPtr(), this);
    m_bInWorld = bInWorld;
    m_Pieces = std::move(pieces);
    // A name without a definition leaves m_pDefinition unchanged.
    if (const WallDefinition* pDefinition = FindWallDefinition(sDefinition.AsChar()))
        m_pDefinition = pDefinition;
    SetLayoutFlag(m_bDirty, bDirty);
    m_fCachedLength = fCached;
    m_bEndsKnown = false;
}

// =============================================================================================
// Point

RenderableWallPoint::RenderableWallPoint() = default;

RenderableWallPoint::RenderableWallPoint(WallPointData* pPoint) : RenderableWallPoint()
{
    SetData(pPoint);
}

RenderableWallPoint::~RenderableWallPoint() = default;

void RenderableWallPoint::SetData(WallPointData* pPoint)
{
    const auto dropLines = [this]
    {
        SetLine(0, nullptr);
        SetLine(1, nullptr);
    };
    if (BindData(m_spData, pPoint, m_pDefinition, this, dropLines))
        RefreshLines();
}

void RenderableWallPoint::RefreshLines()
{
    for (int i = 0; i < 2; ++i)
        SetLine(i, RenderableOf(m_KeptLines[i], m_spData ? m_spData->GetLine(i) : nullptr));
}

RenderableWallLine* RenderableWallPoint::GetLine(int iSlot) const
{
    return InSlot(m_spLines, iSlot);
}

void RenderableWallPoint::SetLine(int iSlot, RenderableWallLine* pLine)
{
    PutInSlot(m_spLines, iSlot, pLine, this, m_bDirty);
}

// Lets go of the old entity without taking it out of the game; that is RemoveEntity's part. The
// old wall's back pointer is cleared only if it still names this point, as another renderable may
// have claimed the wall since.
void RenderableWallPoint::SetEntity(GameEntity* pEntity)
{
    if (m_spEntity)
    {
        StopListening(m_spEntity.GetPtr(), this);
        if (Wall* pWall = AsWall(m_spEntity); pWall && pWall->GetRenderable() == this)
            pWall->SetRenderable(nullptr);
    }
    m_spEntity = pEntity;
    if (pEntity)
    {
        Listen(pEntity, this);
        if (Wall* pWall = AsWall(pEntity))
            pWall->SetRenderable(this);
    }
}

void RenderableWallPoint::RemoveEntity()
{
    if (!m_spEntity)
        return;
    VSmartPtr<GameEntity> spEntity = m_spEntity;
    // The slot is emptied first, so the point no longer listens when the entity goes and does not
    // handle its end as news. The local reference carries the entity over to the removal.
    SetEntity(nullptr);
    RemoveEntityNow(spEntity);
}

void RenderableWallPoint::SetDirty(bool bDirty)
{
    SetLayoutFlag(m_bDirty, bDirty);
}

void RenderableWallPoint::SetEstate(Estate* pEstate)
{
    if (m_spEntity)
        m_spEntity->SetEstate(pEstate);
}

// Chooses the entity by the number of lines that meet here: one asks for the definition's end
// entity, two for its curve entity. Lines are refreshed before the dirty test because a newly
// found one sets the flag.
void RenderableWallPoint::UpdateMesh()
{
    if (LayoutHeld() || !m_spData)
        return;
    VSmartPtr<RenderableWallPoint> keep(this);
    RefreshLines();
    if (!m_bDirty)
        return;
    // Cleared before the definitions are looked up, so a missing one is reported once per change
    // and not at each update.
    SetLayoutFlag(m_bDirty, false);
    const WallDefinition* pDefinition = m_pDefinition ? m_pDefinition : m_spData->GetDefinition();
    const VisVector_cl vHere = m_spData->GetPosition().XYZ();
    const int iLines = m_spData->GetNumLinesConnected();
    if (iLines == 1 && pDefinition && !pDefinition->GetEndEntity().empty())
    {
        const std::string& sName = pDefinition->GetEndEntity();
        GameEntityDefinition* pEnd = GameEntityManager::sm_singleton.GetDefinition(sName);
        if (!pEnd)
        {
            Vision::Error.Warning(
                "RenderableWallPoint::UpdateMesh : no end entity \"%s\"; the wall end stays bare",
                sName.c_str());
            return;
        }
        // The one line may sit in slot 1 after the line in slot 0 was detached.
        WallLineData* pLine = m_spData->GetLine(0) ? m_spData->GetLine(0) : m_spData->GetLine(1);
        StandEntity(pEnd, VisVector_cl(0.0f, 0.0f, 0.0f));
        if (!m_spEntity)
            return;
        // Turned so that it leads from this point into the wall. For a line from (0, 0) to (1000,
        // 0), the point in slot 1 gets (-1, 0), a yaw of 180, and stands its entity at 1000 -
        // JOINT_REACH, where the straight pieces stop.
        VisVector_cl dir = pLine->GetDirection(true);
        if (pLine->GetSlotOf(m_spData) == 1)
            dir = dir * -1.0f;
        Place(m_spEntity, vHere + dir * Wall::JOINT_REACH, VisVector_cl(YawOf(dir), 0.0f, 0.0f));
        if (m_spEntity->IsInWorld())
            m_spEntity->CreatePathFindingShape();
    }
    else if (iLines == 2 && pDefinition)
    {
        const std::string& sName = pDefinition->GetCurveEntity();
        GameEntityDefinition* pCurve =
            sName.empty() ? nullptr : GameEntityManager::sm_singleton.GetDefinition(sName);
        if (!pCurve)
        {
            if (!sName.empty())
                Vision::Error.Warning(
                    "RenderableWallPoint::UpdateMesh : no curve entity \"%s\"; the joint stays open",
                    sName.c_str());
            return;
        }
        // The estate is that of the entity just replaced, so a curve taking over from an end
        // entity goes into the world in the same estate below. It is null when the old entity was
        // kept.
        Estate* pEstate = StandEntity(pCurve, vHere);
        if (!m_spEntity)
            return;
        Place(m_spEntity, vHere, m_spEntity->GetOrientation());
        if (Wall* pWall = AsWall(m_spEntity))
        {
            // Flat unit directions from the joint to the far end of each line. With neighbours at
            // (1000, 0) and (0, 500) from here they are (1, 0) and (0, 1), and the curve runs from
            // JOINT_REACH along the first over the joint to JOINT_REACH along the second. These
            // are offsets from the entity's place, which is why the middle one is zero.
            VisVector_cl u[2];
            for (int i = 0; i < 2; ++i)
            {
                WallLineData* pLine = m_spData->GetLine(i);
                const WallPointData* pFar = pLine ? pLine->GetOtherPoint(m_spData) : nullptr;
                u[i] = pFar ? pFar->GetPosition().XYZ() - vHere : VisVector_cl(0.0f, 0.0f, 0.0f);
                u[i].z = 0.0f;
                u[i].Normalize();
            }
            pWall->SetWallType(Wall::WALL_CURVED);
            pWall->SetCurve(u[0] * Wall::JOINT_REACH, VisVector_cl(0.0f, 0.0f, 0.0f),
                            u[1] * Wall::JOINT_REACH);
        }
        if (m_spEntity->IsInWorld())
            m_spEntity->CreatePathFindingShape();
        else if (pEstate)
            m_spEntity->AddToWorld(pEstate);
    }
}

// Keeps the entity if it already has this definition, otherwise replaces it. Null comes back when
// it was kept and also when there was none before, so callers judge success by m_spEntity and not
// by the result. The estate is read before the removal, which takes the old entity away.
Estate* RenderableWallPoint::StandEntity(GameEntityDefinition* pDefinition, const VisVector_cl& vAt)
{
    if (m_spEntity && m_spEntity->GetDefinition() == pDefinition)
        return nullptr;
    Estate* pEstate = m_spEntity ? m_spEntity->GetEstate() : nullptr;
    RemoveEntity();
    SetEntity(GameEntityManager::sm_singleton.Create(pDefinition, vAt, VisVector_cl(0.0f, 0.0f, 0.0f)));
    return pEstate;
}

void RenderableWallPoint::RaiseDeInit()
{
    WallEvents::Raise(GetEventHandler(), WallEvents::ON_DEINIT);
}

// The entity is let go of first, so that StandEntity makes a new one instead of keeping the piece
// being removed. The lines' updates then reach this point and lay the joint again.
void RenderableWallPoint::OnWallRemoved(Wall* pWall)
{
    if (pWall != m_spEntity.GetPtr())
        return;
    VSmartPtr<RenderableWallPoint> keep(this);
    SetEntity(nullptr);
    SetLayoutFlag(m_bDirty, true);
    // A copy with counted references, as an update may change the manager's list while it is being
    // walked.
    const std::vector<VSmartPtr<RenderableWallLine>> lines = WallManager::m_sInstance.GetRenderableLines();
    for (const VSmartPtr<RenderableWallLine>& spLine : lines)
        spLine->UpdateMesh();
}

void RenderableWallPoint::HandleEvent(const Nimbral::Event* pEvent)
{
    if (!pEvent)
        return;
    VSmartPtr<RenderableWallPoint> keep(this);
    const VisTypedEngineObject_cl* pSender = pEvent->GetSender();
    if (pSender && pSender == m_spEntity.GetPtr())
    {
        if (WallEvents::Is(pEvent, WallEvents::ON_DEINIT))
            SetEntity(nullptr);
        return;
    }
    if (pSender && pSender == m_spData.GetPtr())
    {
        if (WallEvents::Is(pEvent, WallEvents::ON_LINE_ATTACHED) ||
            WallEvents::Is(pEvent, WallEvents::ON_LINE_DETACHED))
            SetLayoutFlag(m_bDirty, true);
        else if (WallEvents::Is(pEvent, "OnInvalid") || WallEvents::Is(pEvent, WallEvents::ON_DEINIT))
            WallManager::m_sInstance.RemoveRenderableWallPoint(this);
        else if (WallEvents::Is(pEvent, WallEvents::ON_POSITION_CHANGED))
        {
            // The joint is moved first, then the event is raised under the point's own name; the
            // lines in the slots hear that one and lay their pieces to the new position.
            SetLayoutFlag(m_bDirty, true);
            UpdateMesh();
            WallEvents::Raise(GetEventHandler(), WallEvents::ON_POSITION_CHANGED);
        }
        return;
    }
    // A line speaks through its dispatcher.
    const RenderableWallElement* pElement = RenderableWallElement::OfSender(pSender);
    // Only the end of a line matters here: its slot is emptied, which drops the reference and
    // marks the point for a new layout.
    for (int i = 0; i < 2; ++i)
        if (pElement && pElement == m_spLines[i].GetPtr() && WallEvents::Is(pEvent, WallEvents::ON_DEINIT))
            SetLine(i, nullptr);
}

void RenderableWallPoint::Serialize(VArchive& ar)
{
    RenderableWallElement::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_spEntity.GetPtr());
        ar.WriteObject(m_spData.GetPtr());
        WriteWallDefinitionName(ar, m_pDefinition);
        WriteWallLinks(ar, m_spLines);
        ar << m_bDirty;
        return;
    }
    if (!ReadRenderableVersion(
            ar, ARCHIVE_VERSION, "wall renderable point record of an unknown version",
            "RenderableWallPoint::Serialize : unknown record version %d; the point is not loaded"))
        return;
    VSmartPtr<GameEntity> spEntity = ar.ReadObject<GameEntity>();
    VSmartPtr<WallPointData> spData = ar.ReadObject<WallPointData>();
    const VString sDefinition = ar.ReadStringBinary();
    VSmartPtr<RenderableWallLine> lines[2];
    ReadWallLinks(ar, lines);
    bool bDirty = true;
    ar >> bDirty;
    if (ar.IsFailed())
        return;
    // Stored without SetEntity, so nothing is subscribed yet; that waits for
    // OnDeserializationCallback.
    m_spEntity = spEntity;
    TakeData(m_spData, spData.GetPtr(), this);
    if (const WallDefinition* pDefinition = FindWallDefinition(sDefinition.AsChar()))
        m_pDefinition = pDefinition;
    TakeSlots(m_spLines, lines, this);
    SetLayoutFlag(m_bDirty, bDirty);
}

bool RenderableWallPoint::WantsDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    // Asks for the callback that subscribes to the entity after loading.
    return true;
}

void RenderableWallPoint::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    // The entity's own event handler is whole only once the entity has loaded.
    if (m_spEntity)
        Listen(m_spEntity.GetPtr(), this);
}

// =============================================================================================
// Factory

RenderableWallPoint* WallPieceFactory::CreateRenderablePoint(WallPointData* pPoint)
{
    // The constructor binds the data, so the point comes back listening and linked to those lines
    // whose renderables the manager can find already. Later ones are picked up by RefreshLines at
    // the next update.
    return new RenderableWallPoint(pPoint);
}

RenderableWallLine* WallPieceFactory::CreateRenderableLine(WallLineData* pLine)
{
    return new RenderableWallLine(pLine);
}
} // namespace TorvaneBase
