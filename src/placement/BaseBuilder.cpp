#include "placement/BaseBuilder.h"

#include "actors/Actor.h"
#include "assets/ModelManager.h"
#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/SpatialTestInfo.h"
#include "grid/ContextLayer.h"
#include "grid/EstateLayer.h"
#include "grid/FootprintIterator.h"
#include "network/SyncLog.h"
#include "nimbral/Framework.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/OrientedBoundingBox.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/StringUtils.h"
#include "placement/BuilderManager.h"
#include "placement/PlacementFeedback.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisDebugRenderer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace TorvaneBase
{
BaseBuilder::BuildFailureTypes_e BaseBuilder::sm_eLastFailure = BaseBuilder::NONE;
float BaseBuilder::sm_fEnemyDetectRadius = BaseBuilder::DEFAULT_ENEMY_DETECT_RADIUS;

namespace
{
// The cell walks over an entity's footprint bits: bit 0x8000 of the context layer is
// IMPASSABLE (the script table Context).
constexpr int64_t CONTEXT_IMPASSABLE = 0x8000;
// Units of slack on the reach test of the overlap candidates, far above any rounding of the
// lengths it compares.
constexpr float REACH_SLACK = 1.0f;

// Whether the estate id is that of one of the player's estates (with bPrimary: the primary).
bool PlayerHoldsEstate(const Player* pPlayer, int64_t iEstateID, bool bPrimary)
{
    if (bPrimary)
    {
        const Estate* pPrimary = pPlayer->GetPrimaryEstate();
        return pPrimary && static_cast<int64_t>(pPrimary->GetID()) == iEstateID;
    }
    for (const Estate* pEstate : pPlayer->GetEstates())
        if (pEstate && static_cast<int64_t>(pEstate->GetID()) == iEstateID)
            return true;
    return false;
}

// A definition's footprint record as a box in the definition's frame; an invalid record
// (minimum above maximum on an axis) stands as a box of extents 1 at the origin.
// A matrix whose axes are this close to unit length places without scaling.
constexpr float UNIT_SCALE_TOLERANCE = 1e-4f;

Nimbral::OrientedBoundingBox MakeFootprintBox(const GameEntityDefinition::BoxInfo& info)
{
    const VisVector_cl vMin(info.m_vMin.x, info.m_vMin.y, info.m_vMin.z);
    const VisVector_cl vMax(info.m_vMax.x, info.m_vMax.y, info.m_vMax.z);
    if (vMin.x > vMax.x || vMin.y > vMax.y || vMin.z > vMax.z)
        return Nimbral::OrientedBoundingBox(
            VisBoundingBox_cl(VisVector_cl(-1, -1, -1), VisVector_cl(1, 1, 1)));
    Nimbral::OrientedBoundingBox box{VisBoundingBox_cl(vMin, vMax)};
    VisMatrix4x4_cl placement;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            placement.At(r, c) = info.m_Rotation.m[3 * r + c];
    placement.SetTranslation(VisVector_cl(info.m_vPosition.x, info.m_vPosition.y, info.m_vPosition.z));
    box *= placement;
    return box;
}

// One box of the tested entity placed in the world, with its reach in the ground plane from its
// centre (lengths in three dimensions: generous).
struct PlacedBox
{
    Nimbral::OrientedBoundingBox m_World;
    VisVector_cl m_vCentre;
    float m_fReach = 0.0f;
};

PlacedBox PlaceBox(const Nimbral::OrientedBoundingBox& box, const VisMatrix4x4_cl& matrix)
{
    PlacedBox placed{box, VisVector_cl(), 0.0f};
    placed.m_World *= matrix;
    placed.m_vCentre = placed.m_World.GetCenter();
    const VisVector_cl& e = placed.m_World.GetExtents();
    placed.m_fReach = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    return placed;
}

// An overlap candidate and what the box tests read of it. A unit (no footprints) keeps no
// position: its world bounding box is read when a box is tested against it.
struct Candidate
{
    GameEntity* m_pEntity = nullptr;
    const std::vector<Nimbral::OrientedBoundingBox>* m_pFootprints = nullptr;
    // Where GetLockstepMatrix places the footprints, and how far from there they reach.
    VisVector_cl m_vAt;
    float m_fReach = 0.0f;
};

// Takes what the box tests need of a candidate; false when it can meet none of the boxes: its
// footprints reach none of them (the bound is generous, with slack for rounding, so a skip
// never changes an answer), or it is a unit that is no attackable actor.
bool ReadCandidate(GameEntity* pEntity, const PlacedBox* pBoxes, size_t iBoxes, Candidate& out)
{
    out.m_pEntity = pEntity;
    out.m_pFootprints = &pEntity->GetFootprintBoxes();
    if (out.m_pFootprints->empty())
        // A unit has no footprint, yet a building may not be dropped on one that can be
        // attacked; decorative actors do not count.
        return pEntity->IsOfType(Actor::GetClassTypeId()) && pEntity->IsAttackable();
    out.m_fReach = 0.0f;
    for (const Nimbral::OrientedBoundingBox& other : *out.m_pFootprints)
    {
        const VisVector_cl& c = other.GetCenter();
        const VisVector_cl& e = other.GetExtents();
        out.m_fReach = std::max(out.m_fReach, std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) +
                                                  std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z));
    }
    const Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstepTransform();
    out.m_vAt = pLockstep ? pLockstep->GetPosition() : pEntity->GetPosition();
    for (size_t i = 0; i < iBoxes; ++i)
    {
        const float dx = out.m_vAt.x - pBoxes[i].m_vCentre.x, dy = out.m_vAt.y - pBoxes[i].m_vCentre.y;
        const float fLimit = pBoxes[i].m_fReach + out.m_fReach + REACH_SLACK;
        if (dx * dx + dy * dy <= fLimit * fLimit)
            return true;
    }
    return false;
}

// Whether the placed box meets a candidate, in the candidates' order.
bool OverlapsAny(const PlacedBox& box, const std::vector<Candidate>& candidates)
{
    for (const Candidate& candidate : candidates)
    {
        GameEntity* pCandidate = candidate.m_pEntity;
        if (!candidate.m_pFootprints->empty())
        {
            const float dx = candidate.m_vAt.x - box.m_vCentre.x, dy = candidate.m_vAt.y - box.m_vCentre.y;
            const float fLimit = box.m_fReach + candidate.m_fReach + REACH_SLACK;
            if (dx * dx + dy * dy > fLimit * fLimit)
                continue;
            const VisMatrix4x4_cl candidateMatrix = pCandidate->GetLockstepMatrix();
            for (const Nimbral::OrientedBoundingBox& other : *candidate.m_pFootprints)
            {
                Nimbral::OrientedBoundingBox placed = other;
                placed *= candidateMatrix;
                if (placed.Intersects2D(box.m_World))
                    return true;
            }
            continue;
        }
        VisBoundingBox_cl bounds;
        pCandidate->GetWorldBoundingBox(bounds);
        if (Nimbral::OrientedBoundingBox(bounds).Intersects2D(box.m_World))
            return true;
    }
    return false;
}

// The terrain range under one placed box, then its overlap with the candidates.
bool TestPlacedBox(const PlacedBox& box, const std::vector<Candidate>& candidates, int iFlags)
{
    if (iFlags & BaseBuilder::PLACEMENT_TEST_TERRAIN)
    {
        float fMin = FLT_MAX, fMax = -FLT_MAX;
        TerrainManager::sm_singleton.GetTerrainMinMaxInOBB(box.m_World, fMin, fMax);
        // A box narrower than the height samples' spacing holds no sample: there is no slope to
        // measure, and the unfilled range (largest float to lowest) must not read as a cliff.
        if (fMin <= fMax && std::fabs(fMax - fMin) > BaseBuilder::MAX_TERRAIN_RANGE)
        {
            BaseBuilder::SetBuildTestFailureCause(BaseBuilder::TERRAIN);
            return false;
        }
    }
    if (!(iFlags & BaseBuilder::PLACEMENT_TEST_OVERLAP))
        return true;
    if (OverlapsAny(box, candidates))
    {
        BaseBuilder::SetBuildTestFailureCause(BaseBuilder::ENTITY_OVERLAP);
        return false;
    }
    return true;
}

// Scratch vectors of the overlap search, kept between calls so a test allocates nothing once
// they have grown. A nested use (none today) gets vectors of its own.
struct SearchScratch
{
    std::vector<const std::vector<GameEntity*>*> m_Lists;
    std::vector<Candidate> m_Candidates;
    std::vector<PlacedBox> m_Boxes;
    bool m_bInUse = false;
};

class ScratchLease
{
public:
    ScratchLease()
    {
        static thread_local SearchScratch s_scratch;
        m_pScratch = s_scratch.m_bInUse ? &m_Own : &s_scratch;
        m_pScratch->m_bInUse = true;
        m_pScratch->m_Lists.clear();
        m_pScratch->m_Candidates.clear();
        m_pScratch->m_Boxes.clear();
    }
    ~ScratchLease() { m_pScratch->m_bInUse = false; }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    SearchScratch& operator*() const { return *m_pScratch; }

private:
    SearchScratch m_Own;
    SearchScratch* m_pScratch = nullptr;
};

// The overlap candidates of the boxes: the entities of the class within OVERLAP_SEARCH_RANGE
// of the position (in the ground plane), as the manager's spatial query gives them (the same
// quadtree lists in the same order, the same range test and filters, the same trace line),
// less those ReadCandidate finds cannot meet a box. Every filter is pure, so the cheap ones go
// first: most entities in range are turned away on their position and footprints alone.
void GatherCandidates(const VisVector_cl& vPosition, const char* szClassName,
                      const std::vector<GameEntity*>* pIgnore, const GameEntity* pSelf,
                      SearchScratch& scratch)
{
    GameEntityManager& manager = GameEntityManager::sm_singleton;
    if (SyncLog::IsTraceActive())
        SyncLog::Instance().LogGlobal("GameEntityManager::GetEntitiesSpatial (%s)", szClassName);
    const QuadTreeNode* pRoot = manager.GetQuadTreeRoot();
    if (!pRoot)
        return;
    pRoot->Search(scratch.m_Lists, vPosition, BaseBuilder::OVERLAP_SEARCH_RANGE);
    if (scratch.m_Lists.empty())
        return;
    EntityGroup* pGroup = nullptr;
    if (!Nimbral::StringUtils::EqualsNoCase(szClassName, "GameEntity"))
    {
        pGroup = manager.GetGroup(szClassName);
        if (!pGroup)
            return;
    }
    SpatialTestInfo info;
    info.m_vPoint = vPosition;
    info.SetMaxRange(BaseBuilder::OVERLAP_SEARCH_RANGE);
    const GameEntityTest test;
    Candidate candidate;
    for (const std::vector<GameEntity*>* pList : scratch.m_Lists)
        for (GameEntity* pEntity : *pList)
        {
            if (!pEntity || !info.Test(pEntity) ||
                !ReadCandidate(pEntity, scratch.m_Boxes.data(), scratch.m_Boxes.size(), candidate) ||
                !test.Test(pEntity) || (pGroup && !pEntity->IsInGroup(pGroup)) || pEntity == pSelf ||
                (pIgnore && std::find(pIgnore->begin(), pIgnore->end(), pEntity) != pIgnore->end()) ||
                !test.TestCondition(pEntity))
                continue;
            scratch.m_Candidates.push_back(candidate);
        }
}
} // namespace

bool BaseBuilder::Init()
{
    m_bInitialised = true;
    return true;
}

bool BaseBuilder::DeInit()
{
    Reset();
    m_bInitialised = false;
    return true;
}

void BaseBuilder::Start(const char* szDefinition, int iCount, Estate* pEstate)
{
    (void)szDefinition;
    (void)iCount;
    (void)pEstate;
}

std::vector<int64_t> BaseBuilder::Place(bool bNewClick)
{
    (void)bNewClick;
    return {};
}

Estate* BaseBuilder::GetEstate(bool bLookUp) const
{
    if (m_pEstate && !bLookUp)
        return m_pEstate;
    const EstateManager& estates = EstateManager::sm_instance;
    return estates.GetEstateFromID(estates.GetEstateIDAtPos(m_vPosition));
}

void BaseBuilder::ResetStatics()
{
    sm_eLastFailure = NONE;
    sm_fEnemyDetectRadius = DEFAULT_ENEMY_DETECT_RADIUS;
}

bool BaseBuilder::TestPlacement(Player* pPlayer, GameEntity* pEntity, const char* szClassName,
                                const std::vector<GameEntity*>* pIgnore, int iFlags)
{
    if (!pPlayer || !pEntity)
        return false;
    const VisMatrix4x4_cl matrix = pEntity->GetLockstepMatrix();
    const bool bReduced = Nimbral::Framework::InReducedMode();
    TerrainManager& terrain = TerrainManager::sm_singleton;

    if (!bReduced && (iFlags & PLACEMENT_TEST_ESTATE))
    {
        const EstateLayer* pLayer = terrain.GetEstateLayer();
        const bool bPrimary = (iFlags & PLACEMENT_TEST_PRIMARY_ESTATE) != 0;
        for (FootprintIterator it(pEntity, true, 1.0f); !it.IsEnd(); it.Next())
        {
            const Location& cell = it.GetLocation();
            if (!cell.IsValidMapLocation())
                return false;
            const int64_t iEstateID = pLayer ? pLayer->Get(cell) : 0;
            if (!PlayerHoldsEstate(pPlayer, iEstateID, bPrimary))
            {
                SetBuildTestFailureCause(ESTATE);
                return false;
            }
        }
    }

    if (!bReduced && (iFlags & PLACEMENT_TEST_TERRAIN))
    {
        const ContextLayer* pLayer = terrain.GetContextLayer();
        for (FootprintIterator it(pEntity, false, 1.0f); !it.IsEnd(); it.Next())
        {
            const Location& cell = it.GetLocation();
            if (!cell.IsValidMapLocation())
                return false;
            if (pLayer && (pLayer->Get(cell) & CONTEXT_IMPASSABLE))
            {
                SetBuildTestFailureCause(TERRAIN);
                return false;
            }
        }
    }

    return TestBoxesIgnoring(pPlayer, pEntity->GetFootprintBoxes(), matrix, szClassName, pIgnore, pEntity,
                             iFlags);
}

bool BaseBuilder::TestBoxes(Player* pPlayer, const std::vector<Nimbral::OrientedBoundingBox>& boxes,
                            const VisMatrix4x4_cl& matrix, const char* szClassName,
                            const std::vector<GameEntity*>* pIgnore, int iFlags)
{
    return TestBoxesIgnoring(pPlayer, boxes, matrix, szClassName, pIgnore, nullptr, iFlags);
}

bool BaseBuilder::TestBoxesIgnoring(Player* pPlayer, const std::vector<Nimbral::OrientedBoundingBox>& boxes,
                                    const VisMatrix4x4_cl& matrix, const char* szClassName,
                                    const std::vector<GameEntity*>* pIgnore, const GameEntity* pSelf,
                                    int iFlags)
{
    if (!pPlayer)
        return false;
    const VisVector_cl vPosition = matrix.GetTranslation();
    if (!Nimbral::Framework::InReducedMode() && (iFlags & PLACEMENT_TEST_ESTATE))
    {
        const int64_t iEstateID = EstateManager::sm_instance.GetEstateIDAtPos(vPosition);
        if (!PlayerHoldsEstate(pPlayer, iEstateID, (iFlags & PLACEMENT_TEST_PRIMARY_ESTATE) != 0))
        {
            SetBuildTestFailureCause(ESTATE);
            return false;
        }
    }

    ScratchLease lease;
    SearchScratch& scratch = *lease;
    for (const Nimbral::OrientedBoundingBox& box : boxes)
        scratch.m_Boxes.push_back(PlaceBox(box, matrix));
    GatherCandidates(vPosition, szClassName ? szClassName : "GameEntity", pIgnore, pSelf, scratch);
    for (const PlacedBox& box : scratch.m_Boxes)
        if (!TestPlacedBox(box, scratch.m_Candidates, iFlags))
            return false;
    return true;
}

bool BaseBuilder::TestBox(const Nimbral::OrientedBoundingBox& box, const VisMatrix4x4_cl& matrix,
                          const std::vector<GameEntity*>& candidates, int iFlags)
{
    const PlacedBox placed = PlaceBox(box, matrix);
    std::vector<Candidate> read;
    read.reserve(candidates.size());
    Candidate candidate;
    for (GameEntity* pCandidate : candidates)
        if (pCandidate && ReadCandidate(pCandidate, &placed, 1, candidate))
            read.push_back(candidate);
    return TestPlacedBox(placed, read, iFlags);
}

bool BaseBuilder::TestEntity(const char* szDefinition, Player* pPlayer, const VisMatrix4x4_cl& matrix,
                             const char* szClassName)
{
    const GameEntityDefinition* pDefinition =
        szDefinition ? GameEntityManager::sm_singleton.GetDefinition(szDefinition) : nullptr;
    if (!pDefinition)
        return false;
    std::vector<Nimbral::OrientedBoundingBox> boxes;
    boxes.reserve(pDefinition->GetFootprints().size());
    for (const GameEntityDefinition::BoxInfo& info : pDefinition->GetFootprints())
        boxes.push_back(MakeFootprintBox(info));
    // A scaled matrix (a script testing a bigger or smaller copy) would stretch the boxes' axes
    // while their extents stay, which the box tests do not expect: the scale goes into the boxes
    // instead and the matrix that places them is the rigid rest.
    VisMatrix4x4_cl rigid = matrix;
    float fScale[3];
    bool bScaled = false;
    for (int c = 0; c < 3; ++c)
    {
        const VisVector_cl vColumn(matrix.At(0, c), matrix.At(1, c), matrix.At(2, c));
        fScale[c] = vColumn.GetLength();
        bScaled = bScaled || std::fabs(fScale[c] - 1.0f) > UNIT_SCALE_TOLERANCE;
        if (fScale[c] > 0.0f)
            for (int r = 0; r < 3; ++r)
                rigid.At(r, c) = matrix.At(r, c) / fScale[c];
    }
    if (!bScaled)
        return TestBoxes(pPlayer, boxes, matrix, szClassName, nullptr, PLACEMENT_TEST_BUILDERS);
    for (Nimbral::OrientedBoundingBox& box : boxes)
    {
        const VisVector_cl& c = box.GetCenter();
        VisVector_cl vAxes[3];
        VisVector_cl vExtents = box.GetExtents();
        for (int i = 0; i < 3; ++i)
        {
            const VisVector_cl& a = box.GetBasis(i);
            const VisVector_cl vScaled(a.x * fScale[0], a.y * fScale[1], a.z * fScale[2]);
            const float fLength = vScaled.GetLength();
            vAxes[i] = fLength > 0.0f ? vScaled * (1.0f / fLength) : a;
            vExtents[i] *= fLength;
        }
        box = Nimbral::OrientedBoundingBox(VisVector_cl(c.x * fScale[0], c.y * fScale[1], c.z * fScale[2]),
                                           vAxes, vExtents);
    }
    return TestBoxes(pPlayer, boxes, rigid, szClassName, nullptr, PLACEMENT_TEST_BUILDERS);
}

bool BaseBuilder::TestEnemyUnitInRadius(Player* pPlayer, const VisVector_cl& vPosition, float fRadius,
                                        const std::vector<GameEntity*>* pIgnore, bool bSetCause)
{
    if (Nimbral::Framework::InReducedMode())
        return false;
    std::vector<GameEntity*> units;
    SpatialTestInfo info;
    info.m_vPoint = vPosition;
    info.SetMaxRange(fRadius);
    GameEntityTest test;
    test.m_pExcludedPlayer = pPlayer;
    if (pIgnore)
        test.m_ExcludedEntities = *pIgnore;
    GameEntityManager::sm_singleton.GetEntitiesSpatial(units, "Actor", info, test, GameEntityManager::ALL);
    for (const GameEntity* pUnit : units)
    {
        const Estate* pEstate = pUnit ? pUnit->GetEstate() : nullptr;
        const Player* pOwner = pEstate ? pEstate->GetPlayer() : nullptr;
        if (pOwner && pPlayer && pPlayer->IsAlly(pOwner))
            continue;
        if (bSetCause)
            SetBuildTestFailureCause(ENEMY_NEARBY);
        return true;
    }
    return false;
}

float BaseBuilder::GetFeedbackScale(const VisBoundingBox_cl* pModelBox)
{
    if (!pModelBox)
        return FEEDBACK_SCALE_MIN;
    const VisVector_cl vSize(pModelBox->m_vMax.x - pModelBox->m_vMin.x,
                             pModelBox->m_vMax.y - pModelBox->m_vMin.y,
                             pModelBox->m_vMax.z - pModelBox->m_vMin.z);
    const float fLargest = std::max(vSize.x, std::max(vSize.y, vSize.z));
    return std::max(FEEDBACK_SCALE_MIN, std::min(FEEDBACK_SCALE_MAX, fLargest / FEEDBACK_SCALE_DIVISOR));
}

void BaseBuilder::ShowPlacedFeedback(const GameEntityDefinition* pDefinition, const BaseBuilder* pBuilder,
                                     bool bNewClick)
{
    if (!pDefinition || !pBuilder)
        return;
    const int iPlacementType = pDefinition->GetPlacementType();
    if (!bNewClick && iPlacementType != 1)
        return;
    if (iPlacementType == 0)
        BuilderManager::SetBuilderLocked(true);
    Nimbral::ScriptTools::RunLuaScript(BuilderManager::SCRIPT_PATH, "OnEntityPlacedLocal", false, "s>",
                                       pDefinition->GetName().c_str());

    // Model ids count from 1; 0, an id past the list or a model without a mesh give no bounds.
    VisBoundingBox_cl bounds;
    const VisBoundingBox_cl* pBounds = nullptr;
    if (const VDynamicMesh* pMesh = ModelManager::Instance().GetModel(pDefinition->GetModelID(), 0))
    {
        bounds = VisBoundingBox_cl(pMesh->GetBoundingBoxMin(), pMesh->GetBoundingBoxMax());
        pBounds = &bounds;
    }
    PlacementFeedback::Record(FEEDBACK_PREFAB, pBuilder->GetPosition(), GetFeedbackScale(pBounds));
}

void BaseBuilder::DrawFootprint(GameEntity* pEntity, VColorRef colour)
{
    if (!pEntity || !pEntity->GetDefinitionAttachments() || !pEntity->WasVisibleInAnyLastFrame())
        return;
    const VisMatrix4x4_cl matrix = pEntity->GetLockstepMatrix();
    const float fHeight = matrix.GetTranslation().z + FOOTPRINT_DRAW_LIFT;
    for (const Nimbral::OrientedBoundingBox& box : pEntity->GetFootprintBoxes())
    {
        Nimbral::OrientedBoundingBox flat = box;
        flat *= matrix;
        VisVector_cl vExtents = flat.GetExtents();
        vExtents.z = 0.0f;
        flat.SetExtents(vExtents);
        VisVector_cl vCentre = flat.GetCenter();
        vCentre.z = fHeight;
        flat.SetCenter(vCentre);
        VisVector_cl corners[8];
        flat.GetCorners(corners);
        // The outline in the ground plane: corners 0, 1, 3, 2 (x varies fastest).
        const int order[4] = {0, 1, 3, 2};
        for (int i = 0; i < 4; ++i)
            Vision::DebugRenderer.RenderLine(corners[order[i]], corners[order[(i + 1) % 4]], colour);
    }
}

void BaseBuilder::DrawFootprints(const std::vector<GameEntity*>* pIgnore, const char* szClassName,
                                 VColorRef colour)
{
    std::vector<GameEntity*> entities;
    GameEntityTest test;
    if (pIgnore)
        test.m_ExcludedEntities = *pIgnore;
    GameEntityManager::sm_singleton.GetEntities(entities, szClassName ? szClassName : "GameEntity", test,
                                                GameEntityManager::ALL);
    const Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    const Player* pNeutral = PlayerManager::sm_singleton.GetNeutralPlayer();
    for (GameEntity* pEntity : entities)
    {
        const Estate* pEstate = pEntity->GetEstate();
        const Player* pOwner = pEstate ? pEstate->GetPlayer() : nullptr;
        if (!pEstate || (pOwner && pOwner == pNeutral) || (pOwner && pLocal && pOwner->IsAlly(pLocal)))
            DrawFootprint(pEntity, colour);
    }
}
} // namespace TorvaneBase
