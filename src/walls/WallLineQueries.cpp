/*
 * Finds the registered wall lines around a spot and uses them to seat a building across a wall.
 * The radius query asks the wall manager's line index for candidates and turns them into hit
 * records, which the direction query, the piece query and the fit all take as input. The fit
 * steers by the crossing lines alone, yet passes the whole hit list on when it collects pieces for
 * the placement test to ignore. It moves the builder and the entity before testing, so each later
 * failure runs through one restore step.
 */
#include "walls/WallLineQueries.h"

#include "entities/GameEntity.h"
#include "entities/MathUtils.h"
#include "nimbral/Math.h"
#include "nimbral/OrientedBoundingBox.h"
#include "placement/BaseBuilder.h"
#include "placement/BuilderManager.h"
#include "players/Estate.h"
#include "walls/Wall.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallRenderables.h"

#include <cmath>

namespace TorvaneBase
{
namespace
{
constexpr float PI = 3.14159265358979323846f;
// About 57.2958. Multiplying turns radians into degrees; the fit divides by it to go back.
constexpr float DEGREES_PER_RADIAN = 360.0f / (2.0f * PI);

// Half the width of the entity's first footprint box along its own x axis (the box keeps half
// sizes); 0 without a box.
float HalfFootprintWidth(const GameEntity* pEntity)
{
    const std::vector<Nimbral::OrientedBoundingBox>& boxes = pEntity->GetFootprintBoxes();
    return boxes.empty() ? 0.0f : boxes.front().GetExtents().x;
}
} // namespace

void GetWallLinesInRadius(const VisVector_cl& vCentre, float fRadius, std::vector<WallLineHit_s>& out)
{
    // Keeps its capacity from call to call on each thread, and so still holds the last call's
    // lines until the clear.
    thread_local std::vector<WallLineData*> candidates;
    candidates.clear();
    WallManager::m_sInstance.GetLineIndex().GetCandidates(vCentre.x, vCentre.y, std::fabs(fRadius),
                                                          candidates);
    const float fRadiusSquared = fRadius * fRadius;
    for (WallLineData* pLine : candidates)
    {
        const VisVector_cl a = pLine->GetPoint(0)->GetPosition().XYZ();
        const VisVector_cl b = pLine->GetPoint(1)->GetPosition().XYZ();
        WallLineHit_s hit;
        hit.line = pLine;
        // The comparison is strict. With radius 10, ends at distances 6 and 8 give 36 and 64
        // against 100 and count as inside; an end at exactly 10 gives 100 and sends the line to
        // the circle test.
        if (SquaredDistance(a, vCentre) < fRadiusSquared && SquaredDistance(b, vCentre) < fRadiusSquared)
        {
            hit.inside = true;
            out.push_back(hit);
            continue;
        }
        hit.hitCount = static_cast<uint16_t>(
            Nimbral::Math::RayCircleIntersect(a, b, vCentre, fRadius, hit.firstHit, hit.secondHit));
        if (hit.hitCount > 0)
            out.push_back(hit);
    }
}

float GetMeanWallDirection(const std::vector<WallLineHit_s>& hits)
{
    VisVector_cl vSum;
    for (const WallLineHit_s& hit : hits)
        if (hit.line)
            vSum += hit.line->GetDirection(true);
    // An empty list, or one with only null lines, also leaves by this way, since its sum is still
    // zero and has no angle.
    if (vSum.Normalize() == 0.0f)
        return 0.0f;
    // A sum pointing along +y gives pi/2, so 90 degrees. Exactly -180 is turned into 180 below, so
    // that one direction never has two values.
    const float fDegrees = FastAtan2(vSum.y, vSum.x) * DEGREES_PER_RADIAN;
    return fDegrees <= -180.0f ? fDegrees + 360.0f : fDegrees;
}

void GetWallEntitiesOfLines(std::vector<GameEntity*>& out, const std::vector<WallLineHit_s>& hits)
{
    const WallManager& walls = WallManager::m_sInstance;
    for (const WallLineHit_s& hit : hits)
    {
        RenderableWallLine* pRenderable =
            hit.line ? walls.GetRenderableLineForID(hit.line->GetID()) : nullptr;
        if (!pRenderable)
            continue;
        // The type test has to stand before the static_cast, which checks nothing itself.
        for (GameEntity* pPiece : pRenderable->GetPieces())
            if (pPiece && pPiece->IsOfType(Wall::GetClassTypeId()) && static_cast<Wall*>(pPiece)->IsLevel())
                out.push_back(pPiece);
        // Two lines meeting at a joint both add its entity, so the list can hold the same piece
        // twice.
        for (int i = 0; i < 2; ++i)
            if (RenderableWallPoint* pEnd = pRenderable->GetPoint(i))
                if (GameEntity* pPiece = pEnd->GetEntity())
                    out.push_back(pPiece);
    }
}

bool FitEntityToWallLines(GameEntity* pEntity, bool bUseBuilder, const std::vector<WallLineHit_s>& hits)
{
    if (!pEntity)
        return false;
    // Pointers into hits, which must stay unchanged while they are in use. Lines lying inside the
    // circle have no crossing and do not steer the fit.
    std::vector<const WallLineHit_s*> crossing;
    for (const WallLineHit_s& hit : hits)
        if (!hit.inside && hit.line && hit.line->GetPoint(0) && hit.line->GetPoint(1))
            crossing.push_back(&hit);
    const float fHalf = HalfFootprintWidth(pEntity);

    // Taken before anything moves, because restore has nothing else to go back to.
    const VisVector_cl vOldPosition = pEntity->GetPosition();
    const VisVector_cl vOldOrientation = pEntity->GetOrientation();
    // Without a current builder there is nothing to move with the entity.
    BaseBuilder* pBuilder = bUseBuilder ? BuilderManager::sm_singleton.GetCurrentBuilder() : nullptr;
    const VisVector_cl vOldBuilderPosition = pBuilder ? pBuilder->GetPosition() : VisVector_cl();
    const VisVector_cl vOldBuilderRotation = pBuilder ? pBuilder->GetRotation() : VisVector_cl();
    // Gives false so that a failing path can simply return it. The entity comes last, so its saved
    // values stand whatever moving the builder did to it.
    auto restore = [&]()
    {
        if (pBuilder)
        {
            pBuilder->OverridePosition(vOldBuilderPosition);
            pBuilder->SetRotation(vOldBuilderRotation);
        }
        pEntity->SetPosition(vOldPosition);
        pEntity->SetOrientation(vOldOrientation);
        return false;
    };

    std::vector<WallLineHit_s> crossingHits;
    for (const WallLineHit_s* pHit : crossing)
        crossingHits.push_back(*pHit);
    float fYaw = GetMeanWallDirection(crossingHits);
    const VisVector_cl vOrigin = pBuilder ? pBuilder->GetPosition() : pEntity->GetPosition();
    if (!crossing.empty())
    {
        // The building keeps the side it faced: never turned by more than a right angle.
        const VisMatrix4x4_cl& rotation = pEntity->GetRotationMatrix();
        const VisVector_cl vLocalX(rotation.At(0, 0), rotation.At(1, 0), rotation.At(2, 0));
        const float fRadians = fYaw / DEGREES_PER_RADIAN;
        // With a mean direction of 10 degrees and the building's x axis at 180, the dot product is
        // cos 170, which is negative, so the yaw becomes 190. It is not wrapped back below 180.
        if (vLocalX.Dot(VisVector_cl(FastCos(fRadians), FastSin(fRadians), 0.0f)) < 0.0f)
            fYaw += 180.0f;
    }

    VisVector_cl vTarget = pEntity->GetPosition();
    if (crossing.size() >= 3)
        return restore();
    if (crossing.size() == 2)
    {
        const WallLineData* pFirst = crossing[0]->line;
        const WallLineData* pSecond = crossing[1]->line;
        const WallPointData* pJoint = pFirst->GetPointSharedWithLine(pSecond);
        if (!pJoint)
            return restore();
        const VisVector_cl j = pJoint->GetPosition().XYZ();
        VisVector_cl d1 = pFirst->GetOtherPoint(pJoint)->GetPosition().XYZ() - j;
        VisVector_cl d2 = pSecond->GetOtherPoint(pJoint)->GetPosition().XYZ() - j;
        // Both arms need unit length before they are added; otherwise the longer line would pull
        // the sum off the bisector.
        d1.Normalize();
        d2.Normalize();
        VisVector_cl b = d1 + d2;
        // Two lines folded onto each other (or back to back) have no corner to sit in.
        if (b.Normalize() == 0.0f)
            return restore();
        // The tangent of the half angle at the joint from its sine and cosine (sqrt and the
        // products are exact in IEEE arithmetic, an arc cosine is not the same everywhere).
        const float fTan = d1.Cross(b).GetLength() / d1.Dot(b);
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values.
        if (!(fTan > 0.0f))
            return restore();
        // At distance d along the bisector each line lies d * tan(half angle) to the side, so this
        // is where half the footprint just reaches both. For a right-angled corner the tangent is
        // 1 and a half width of 3 puts the building 3 from the joint; for a 60 degree corner it is
        // about 5.2.
        vTarget = j + b * (fHalf / fTan);
    }
    else if (crossing.size() == 1)
    {
        const WallLineData* pLine = crossing[0]->line;
        vTarget = Nimbral::Math::ClosestPointOnLine(pLine->GetPoint(0)->GetPosition().XYZ(),
                                                    pLine->GetPoint(1)->GetPosition().XYZ(), vOrigin);
    }

    if (!crossing.empty())
    {
        if (pBuilder)
        {
            pBuilder->OverridePosition(vTarget);
            pBuilder->SetRotation(VisVector_cl(fYaw, 0.0f, 0.0f));
        }
        pEntity->SetPosition(vTarget);
        pEntity->SetOrientation(fYaw, 0.0f, 0.0f);
    }

    std::vector<GameEntity*> ignore;
    GetWallEntitiesOfLines(ignore, hits);
    Estate* pEstate = pEntity->GetEstate();
    // Has to follow the move, since it judges the entity where it now stands. With no crossing
    // line nothing was moved and this test alone decides.
    if (!BaseBuilder::TestPlacement(pEstate ? pEstate->GetPlayer() : nullptr, pEntity, "GameEntity", &ignore,
                                    BaseBuilder::PLACEMENT_TEST_BUILDERS))
        return restore();
    return true;
}
} // namespace TorvaneBase
