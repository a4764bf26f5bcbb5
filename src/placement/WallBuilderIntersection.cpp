// The wall builder's fitting of buildings that join walls (gatehouses) into the wall lines
// they are placed across.

#include "placement/WallBuilder.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/MathUtils.h"
#include "nimbral/OrientedBoundingBox.h"
#include "nimbral/ScriptTools.h"
#include "placement/BuilderManager.h"
#include "vision/VScriptInstance.h"
#include "walls/WallConnection.h"
#include "walls/WallConnectionPoint.h"
#include "walls/WallLineData.h"
#include "walls/WallLineQueries.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallRenderables.h"

#include <limits>

namespace TorvaneBase
{
namespace
{
// The footprint circle of a building: half its first footprint box's width (the box keeps
// half sizes); false without a box.
bool FootprintRadius(const GameEntity* pBuilding, float& fRadius)
{
    // A box 800 wide is kept as 400, which serves as the radius directly. Only the first box
    // counts, and an empty list leaves fRadius untouched.
    const std::vector<Nimbral::OrientedBoundingBox>& boxes = pBuilding->GetFootprintBoxes();
    if (boxes.empty())
        return false;
    fRadius = boxes.front().GetExtents().x;
    return true;
}

const std::vector<VSmartPtr<WallConnection>>& Sockets(const GameEntity* pBuilding)
{
    // The function returns a reference, so a building without attachments needs an empty list that
    // outlives the call.
    static const std::vector<VSmartPtr<WallConnection>> s_None;
    const GameEntityDefinitionAttachments* pHolder = pBuilding->GetDefinitionAttachments();
    return pHolder ? pHolder->GetWallConnections() : s_None;
}

WallConnection* NearestSocket(const GameEntity* pBuilding, const VisVector_cl& vAt)
{
    WallConnection* pBest = nullptr;
    float fBest = std::numeric_limits<float>::max();
    for (const VSmartPtr<WallConnection>& spSocket : Sockets(pBuilding))
    {
        // Sockets without an external point are passed over, which is why callers may use
        // GetExternalPoint of the result without a test. Null comes back if none qualifies; on
        // equal distances the first socket wins.
        if (!spSocket || !spSocket->GetExternalPoint())
            continue;
        const float fDistance = SquaredDistance(spSocket->GetExternalPoint()->GetPosition().XYZ(), vAt);
        if (fDistance < fBest)
        {
            fBest = fDistance;
            pBest = spSocket;
        }
    }
    return pBest;
}

// The socket joins the wall: owned by the building, its marker shown for the wall's definition
// and the building's estate, and the building told.
void OpenSocket(WallConnection* pSocket, GameEntity* pBuilding, const WallDefinition* pDefinition)
{
    // Needs a socket that has an external point, as NearestSocket returns. If that point has no
    // marker, the socket still gets its owner but there is nothing to show.
    pSocket->SetOwner(pBuilding);
    WallConnectionPoint* pMarker = pSocket->GetExternalPoint()->GetConnectionPoint();
    if (!pMarker)
        return;
    if (!pMarker->GetOwner())
        pMarker->SetOwner(pSocket);
    pMarker->ApplyState(true, pDefinition, pBuilding->GetEstate());
    pMarker->ConfirmChanges();
}

// Upgrades standing on the old pieces come off before the pieces move.
void DetachUpgrades(RenderableWallLine* pRenderable)
{
    if (!pRenderable)
        return;
    for (GameEntity* pPiece : pRenderable->GetPieces())
        if (VScriptInstance* pScript = pPiece ? pPiece->GetScriptInstance() : nullptr;
            pScript && pScript->HasFunction("DoFunction"))
        {
            // Holds a reference during the call, so the script instance outlives whatever the
            // script does to the piece it belongs to.
            VSmartPtr<VScriptInstance> keep(pScript);
            Nimbral::ScriptTools::RunLuaScript(pScript, "DoFunction", "*si", "DetachAllUpgrades", 2);
        }
}

void PiecesLeaveWorld(RenderableWallLine* pRenderable)
{
    if (!pRenderable)
        return;
    for (GameEntity* pPiece : pRenderable->GetPieces())
        if (pPiece)
            pPiece->RemoveFromWorld();
    pRenderable->SetInWorld(false);
}
} // namespace

bool WallBuilder::IsEntityIntersectingWalls(GameEntity* pBuilding)
{
    float fRadius = 0.0f;
    if (!pBuilding || !FootprintRadius(pBuilding, fRadius))
        return false;
    std::vector<WallLineHit_s> hits;
    GetWallLinesInRadius(pBuilding->GetPosition(), fRadius, hits);
    return !hits.empty();
}

bool WallBuilder::DoWallIntersection(GameEntity* pBuilding, bool bAtBuilder)
{
    if (!pBuilding || !pBuilding->GetMesh())
        return false;
    // Without a current builder the building's own position is the only one there is.
    const BaseBuilder* pBuilder = bAtBuilder ? BuilderManager::sm_singleton.GetCurrentBuilder() : nullptr;
    const VisVector_cl vCentre = pBuilder ? pBuilder->GetPosition() : pBuilding->GetPosition();
    float fRadius = 0.0f;
    if (!FootprintRadius(pBuilding, fRadius))
        return false;
    std::vector<WallLineHit_s> hits;
    GetWallLinesInRadius(vCentre, fRadius, hits);
    int iCrossings = 0;
    for (const WallLineHit_s& hit : hits)
    {
        // Every line is checked before the loop below changes any. Crossings add up over all
        // lines: two lines with one crossing each give 2 and pass, while one line crossed twice
        // plus another crossed once gives 3 and is refused.
        if (!hit.line->IsFree())
            return false;
        iCrossings += hit.hitCount;
    }
    if (iCrossings > 2)
        return false;
    if (!FitEntityToWallLines(pBuilding, bAtBuilder, hits))
        return false;
    // With no sockets the fit was all there was to do; the wall lines are not cut.
    if (Sockets(pBuilding).empty())
        return true;

    WallManager& walls = WallManager::m_sInstance;
    Estate* pEstate = pBuilding->GetEstate();
    const float fRadiusSquared = fRadius * fRadius;
    for (const WallLineHit_s& hit : hits)
    {
        // The reference keeps the line alive through DestroyLine below, and its renderable is
        // looked up now, while the line is still registered.
        VSmartPtr<WallLineData> spLine = hit.line;
        const WallDefinition* pDefinition = spLine->GetDefinition();
        RenderableWallLine* pRenderable = walls.GetRenderableLineForID(spLine->GetID());
        if (hit.inside)
        {
            // A line marked as inside is removed outright rather than joined to a socket; its
            // points are detached first, and its renderable goes while the line it belongs to
            // still exists.
            spLine->DetachPoints();
            walls.DestroyRenderableForData(spLine);
            walls.DestroyLine(spLine);
            continue;
        }
        if (hit.hitCount == 1)
        {
            WallPointData* p0 = spLine->GetPoint(0);
            WallPointData* p1 = spLine->GetPoint(1);
            if (!p0 || !p1)
                continue;
            // The inner end is the one within the radius. Squares are compared: with a radius of
            // 400 the limit is 160,000, and a second point 300 from the centre gives 90,000, so it
            // is the inner one; otherwise the first point is taken.
            const bool bSecond = SquaredDistance(p1->GetPosition().XYZ(), vCentre) <= fRadiusSquared;
            VSmartPtr<WallPointData> spInner = bSecond ? p1 : p0;
            // Another line at the inner point keeps a point of its own where this one was.
            if (spInner->GetNumLinesConnected() == 2)
            {
                // The neighbouring line is given a twin of the inner point at the same position,
                // because the point itself is destroyed further down and the neighbour would lose
                // its end.
                WallLineData* pOther =
                    spInner->GetLine(0) == spLine ? spInner->GetLine(1) : spInner->GetLine(0);
                WallPointData* pMoved = walls.CreatePoint(spInner->GetPosition());
                pMoved->SetDefinition(pDefinition);
                walls.AddPoint(pMoved);
                pOther->ReplacePoint(spInner, pMoved);
            }
            WallConnection* pSocket = NearestSocket(pBuilding, hit.firstHit);
            if (!pSocket)
                continue;
            OpenSocket(pSocket, pBuilding, pDefinition);
            DetachUpgrades(pRenderable);
            // The swap comes before the old point is destroyed, so the line does not keep a dead
            // end; the mesh is rebuilt after it and thus reaches from the outer end to the socket.
            spLine->ReplacePoint(spInner, pSocket->GetExternalPoint());
            PiecesLeaveWorld(pRenderable);
            walls.DestroyPoint(spInner);
            if (pRenderable)
            {
                pRenderable->UpdateMesh();
                pRenderable->AddToWorld(pEstate);
            }
            Nimbral::ScriptTools::DoGlobalLuaStringArgs("ReassignSlotAttachments(%d);", 2);
            continue;
        }
        // Two crossings: the line is cut in two at the building's sockets.
        WallConnection* pFirstSocket = NearestSocket(pBuilding, hit.firstHit);
        WallConnection* pSecondSocket = NearestSocket(pBuilding, hit.secondHit);
        // Both crossings may have the same nearest socket, and one socket cannot take both halves;
        // such a line is left whole.
        if (!pFirstSocket || !pSecondSocket || pFirstSocket == pSecondSocket)
            continue;
        DetachUpgrades(pRenderable);
        // Both ends are held here because DetachPoints takes them off the line, and the halves
        // created below need them.
        VSmartPtr<WallPointData> spA = spLine->GetPoint(0);
        VSmartPtr<WallPointData> spB = spLine->GetPoint(1);
        spLine->DetachPoints();
        OpenSocket(pFirstSocket, pBuilding, pDefinition);
        OpenSocket(pSecondSocket, pBuilding, pDefinition);
        // The first crossing lies on the side of the line's first end, the second on its
        // second end's: each half runs from its own end to the socket on its side.
        VSmartPtr<WallLineData> spLeft = walls.CreateLine(spA, pFirstSocket->GetExternalPoint());
        VSmartPtr<WallLineData> spRight = walls.CreateLine(pSecondSocket->GetExternalPoint(), spB);
        for (WallLineData* pNew : {spLeft.GetPtr(), spRight.GetPtr()})
        {
            pNew->SetDefinition(pDefinition);
            walls.AddLine(pNew);
            pNew->SetFinalized(true);
        }
        RenderableWallLine* pLeft = walls.CreateRenderableForData(spLeft, pEstate);
        RenderableWallLine* pRight = walls.CreateRenderableForData(spRight, pEstate);
        // The old pieces leave and the old line is destroyed before the halves are added to the
        // world, so old and new pieces do not overlap there.
        PiecesLeaveWorld(pRenderable);
        walls.DestroyRenderableForData(spLine);
        walls.DestroyLine(spLine);
        for (RenderableWallLine* pNew : {pLeft, pRight})
            if (pNew)
            {
                pNew->UpdateMesh();
                pNew->AddToWorld(pEstate);
            }
        Nimbral::ScriptTools::DoGlobalLuaStringArgs("ReassignSlotAttachments(%d);", 2);
    }

    // The sockets' own lines and points enter the manager's graph too, unless their id is already
    // found there, which prevents double entries. This covers the building's whole socket list,
    // including sockets that no wall reached.
    for (const VSmartPtr<WallConnection>& spSocket : Sockets(pBuilding))
    {
        if (!spSocket)
            continue;
        if (WallLineData* pLine = spSocket->GetLine(); pLine && !walls.FindWallLine(pLine->GetID()))
            walls.AddLine(pLine);
        for (WallPointData* pPoint : {spSocket->GetExternalPoint(), spSocket->GetEmbeddedPoint()})
            if (pPoint && !walls.FindWallPoint(pPoint->GetID()))
                walls.AddPoint(pPoint);
    }
    return true;
}
} // namespace TorvaneBase
