#include "entities/ScanCandidateIndex.h"

#include "entities/Condition.h"
#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityTest.h"
#include "entities/QuadTreeNode.h"
#include "entities/SpatialFilters.h"
#include "entities/SpatialTestInfo.h"
#include "network/SyncLog.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/Math.h"
#include "nimbral/PropertyListComponent.h"
#include "nimbral/StringUtils.h"
#include "vision/VComponentOnDemand.h"
#include "vision/VLeasedVector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TorvaneBase
{
ScanCandidateIndex& ScanCandidateIndex::Instance()
{
    static ScanCandidateIndex s_instance;
    return s_instance;
}

bool ScanCandidateIndex::Serves(const GameEntityTest& test, GameEntityManager::ReturnType_e eType)
{
    const Condition* pCondition = test.m_spCondition;
    if (!pCondition || pCondition->GetTokens().empty() || pCondition->GetProgramKey() == 0 ||
        test.m_bCollisionPlanesOnly)
        return false;
    return eType == GameEntityManager::ALL || eType == GameEntityManager::CLOSEST ||
           eType == GameEntityManager::FURTHEST || eType == GameEntityManager::FIRST;
}

void ScanCandidateIndex::Clear()
{
    m_Conditions.clear();
    m_Candidates.clear();
    m_CandidatePositions.clear();
    m_InRange.clear();
}

ScanCandidateIndex::Condition_s& ScanCandidateIndex::Find(const Condition& condition,
                                                          const QuadTreeNode* pRoot)
{
    const uint32_t iKey = condition.GetProgramKey();
    const uint64_t iChanges = Nimbral::PropertyListComponent::GetChangeCount();
    ++m_iUses;
    auto it = std::find_if(m_Conditions.begin(), m_Conditions.end(),
                           [iKey](const std::unique_ptr<Condition_s>& p) { return p->m_iKey == iKey; });
    if (it == m_Conditions.end())
    {
        if (m_Conditions.size() >= MAX_CONDITIONS)
        {
            it = std::min_element(
                m_Conditions.begin(), m_Conditions.end(),
                [](const std::unique_ptr<Condition_s>& a, const std::unique_ptr<Condition_s>& b)
                { return a->m_iLastUse < b->m_iLastUse; });
            *it = std::make_unique<Condition_s>();
        }
        else
        {
            m_Conditions.push_back(std::make_unique<Condition_s>());
            it = m_Conditions.end() - 1;
        }
        (*it)->m_iKey = iKey;
        (*it)->m_iChanges = iChanges;
        (*it)->m_pRoot = pRoot;
        (*it)->m_Nodes.resize(pRoot->GetNodeCount());
    }
    Condition_s& kept = **it;
    kept.m_iLastUse = m_iUses;
    // Another tree (even one standing where the old one stood: its stamps are new): every node
    // is worked out again when next read.
    if (kept.m_pRoot != pRoot || kept.m_Nodes.size() != pRoot->GetNodeCount())
    {
        kept.m_Nodes.clear();
        kept.m_Nodes.resize(pRoot->GetNodeCount());
        kept.m_Answers.clear();
        kept.m_pRoot = pRoot;
    }
    // Answers that may have changed: each node knows the count it was worked out at.
    if (kept.m_iChanges != iChanges)
    {
        kept.m_Answers.clear();
        kept.m_iChanges = iChanges;
    }
    return kept;
}

ScanCandidateIndex::Node_s& ScanCandidateIndex::Kept(Condition_s& kept, const Condition& condition,
                                                     const QuadTreeNode& node)
{
    Node_s& known = kept.m_Nodes[node.GetIndex()];
    const bool bSameAnswers = known.m_iChanges == kept.m_iChanges;
    if (known.m_iStamp == node.GetStamp() && bSameAnswers)
        return known;
    ++m_iListsSorted;
    const std::vector<GameEntity*>& list = node.GetItems();
    // A slot that holds what it held keeps its answer while the answers hold; only entities new
    // to their slot are looked up.
    const size_t iSeen = bSameAnswers ? known.m_Seen.size() : 0;
    known.m_Answers.resize(list.size(), TURNED_AWAY);
    known.m_Kept.clear();
    known.m_bWarned = false;
    for (size_t i = 0; i < list.size(); ++i)
    {
        GameEntity* pEntity = list[i];
        if (!pEntity)
            continue;
        if (i >= iSeen || known.m_Seen[i] != pEntity)
        {
            bool bNew = false;
            uint8_t& iKnown = kept.m_Answers.try_emplace(pEntity, TURNED_AWAY, bNew);
            if (bNew)
            {
                // Without a property list the condition fails unread; a reading that warned is
                // left to the query, which reads it again aloud. The list is looked up without
                // writing the entity, which other threads' indexes read at the same time: a list
                // that could only be made on demand is left to the query as well.
                const Nimbral::PropertyListComponent* pProperties = nullptr;
                bool bWarned = !VPeekComponentOfType(pEntity, pProperties);
                if (pProperties && condition.EvaluateQuietly(pProperties, bWarned))
                    iKnown = PASSES;
                if (bWarned)
                    iKnown = WARNED;
            }
            known.m_Answers[i] = iKnown;
        }
        const uint8_t iAnswer = known.m_Answers[i];
        if (iAnswer != TURNED_AWAY)
            known.m_Kept.push_back(pEntity);
        known.m_bWarned = known.m_bWarned || iAnswer == WARNED;
    }
    known.m_bPositions = false;
    known.m_Seen = list;
    known.m_iStamp = node.GetStamp();
    known.m_iChanges = kept.m_iChanges;
    return known;
}

bool ScanCandidateIndex::KeepsNothing(const Condition_s& kept, const QuadTreeNode& node)
{
    const Node_s& known = kept.m_Nodes[node.GetIndex()];
    return known.m_iSubtreeStamp == node.GetSubtreeStamp() && known.m_iSubtreeChanges == kept.m_iChanges &&
           known.m_iSubtreeKept == 0;
}

void ScanCandidateIndex::Count(Condition_s& kept, const QuadTreeNode& node, uint32_t iOwn)
{
    uint32_t iKept = iOwn;
    if (!node.IsLeaf())
        for (int i = 0; i < 4; ++i)
            if (node.GetChildMask() & (1u << i))
            {
                const QuadTreeNode& child = *node.GetChild(i);
                const Node_s& known = kept.m_Nodes[child.GetIndex()];
                if (known.m_iSubtreeStamp != child.GetSubtreeStamp() || known.m_iSubtreeChanges != kept.m_iChanges)
                    return;
                iKept += known.m_iSubtreeKept;
            }
    Node_s& known = kept.m_Nodes[node.GetIndex()];
    known.m_iSubtreeKept = iKept;
    known.m_iSubtreeStamp = node.GetSubtreeStamp();
    known.m_iSubtreeChanges = kept.m_iChanges;
}

const std::vector<VisVector_cl>& ScanCandidateIndex::Positions(Node_s& known)
{
    const uint64_t iChanges = Nimbral::LockstepTransformComponent::GetChangeCount();
    if (known.m_bPositions && known.m_iPositionsAt == iChanges)
        return known.m_Positions;
    known.m_Positions.clear();
    for (const GameEntity* pEntity : known.m_Kept)
    {
        const Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep();
        known.m_Positions.push_back(pLockstep && pLockstep->IsEnabled()
                                        ? pLockstep->GetPosition()
                                        : VisVector_cl(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f));
    }
    known.m_iPositionsAt = iChanges;
    known.m_bPositions = true;
    return known.m_Positions;
}

uint32_t ScanCandidateIndex::Append(Walk_s& walk, const QuadTreeNode& node)
{
    if (node.GetCount() == 0)
        return 0;
    Node_s& known = Kept(*walk.m_pKept, *walk.m_pCondition, node);
    walk.m_pCandidates->insert(walk.m_pCandidates->end(), known.m_Kept.begin(), known.m_Kept.end());
    if (walk.m_pPositions)
    {
        const std::vector<VisVector_cl>& positions = Positions(known);
        walk.m_pPositions->insert(walk.m_pPositions->end(), positions.begin(), positions.end());
    }
    walk.m_bWarned = walk.m_bWarned || known.m_bWarned;
    return static_cast<uint32_t>(known.m_Kept.size());
}

// The quadtree's walk, passing over the subtrees known to keep nothing and counting those it
// went through whole.
struct ScanCandidateIndex::Visitor_s
{
    ScanCandidateIndex& m_Index;
    Walk_s& m_Walk;
    bool Enter(const QuadTreeNode& node) const { return !KeepsNothing(*m_Walk.m_pKept, node); }
    uint32_t List(const QuadTreeNode& node) { return m_Index.Append(m_Walk, node); }
    void Leave(const QuadTreeNode& node, uint32_t iOwn) const { Count(*m_Walk.m_pKept, node, iOwn); }
};

GameEntity* ScanCandidateIndex::Query(std::vector<GameEntity*>& out, const char* szExpression,
                                      SpatialTestInfo& info, GameEntityTest& test,
                                      GameEntityManager::ReturnType_e eType)
{
    GameEntity* pResult = nullptr;
    Answer(out, pResult, szExpression, info, test, eType, false);
    return pResult;
}

bool ScanCandidateIndex::QueryAhead(std::vector<GameEntity*>& out, GameEntity*& pResult, const char* szExpression,
                                    SpatialTestInfo& info, GameEntityTest& test,
                                    GameEntityManager::ReturnType_e eType)
{
    pResult = nullptr;
    return Answer(out, pResult, szExpression, info, test, eType, true);
}

bool ScanCandidateIndex::Answer(std::vector<GameEntity*>& out, GameEntity*& pResult, const char* szExpression,
                                SpatialTestInfo& info, GameEntityTest& test, GameEntityManager::ReturnType_e eType,
                                bool bAhead)
{
    // Step by step as GameEntityManager::GetEntitiesSpatial goes.
    if (SyncLog::IsTraceActive())
    {
        if (bAhead)
            return false;
        SyncLog::Instance().LogGlobal("GameEntityManager::GetEntitiesSpatial (%s)",
                                      szExpression ? szExpression : "");
    }
    GameEntityManager& manager = GameEntityManager::sm_singleton;
    const QuadTreeNode* pRoot = manager.GetQuadTreeRoot();
    if (!pRoot)
        return true;
    // Taken from the member and given back on every way out, so its capacity is kept.
    VLeasedVector<GameEntity*> lease(m_Candidates);
    // Held for the query: the condition cannot go while its answers are read.
    const VSmartPtr<Condition> spCondition = test.m_spCondition;
    Walk_s walk;
    walk.m_pKept = &Find(*spCondition, pRoot);
    walk.m_pCondition = spCondition;
    walk.m_vCentre = info.m_vPoint;
    walk.m_fRadius = info.GetMaxRange();
    // All kept candidates in one run, so that each can be asked for a few candidates ahead as
    // the manager's query does.
    walk.m_pCandidates = &*lease;
    // A plain range band is measured on the lists' copied positions.
    const RangeBand band(info);
    const bool bBand = band.Applies();
    VLeasedVector<VisVector_cl> positionsLease(m_CandidatePositions);
    walk.m_pPositions = bBand ? &*positionsLease : nullptr;
    Visitor_s visitor{*this, walk};
    pRoot->Walk(visitor, walk.m_vCentre, walk.m_fRadius);
    const bool bGameEntity = Nimbral::StringUtils::EqualsNoCase(szExpression, "GameEntity");
    // Ahead, a group seen for the first time would be parsed and kept, and a composite one
    // brought up to date by the first membership asked of it.
    EntityGroup* pKnown = bAhead && !bGameEntity && szExpression ? manager.FindGroup(szExpression) : nullptr;
    if (bAhead && !bGameEntity && (!pKnown || pKnown->IsComposite()))
        return false;
    if (walk.m_pCandidates->empty())
    {
        // Nothing found either way. The manager's query looks the group up when its lists are
        // not all empty, and a group expression seen for the first time is parsed and kept
        // then: only that is done again here, as that query would.
        if (!bGameEntity && szExpression && !manager.FindGroup(szExpression))
        {
            std::vector<const std::vector<GameEntity*>*> lists;
            pRoot->Search(lists, info.m_vPoint, info.GetMaxRange());
            if (!lists.empty())
                manager.GetGroup(szExpression);
        }
        return true;
    }
    // A condition read aloud may warn; ahead, nothing may be logged.
    if (bAhead && walk.m_bWarned)
        return false;
    EntityGroup* pGroup = nullptr;
    if (!bGameEntity)
    {
        pGroup = bAhead ? pKnown : manager.GetGroup(szExpression);
        if (!pGroup)
            return true;
    }
    float fBest = eType == GameEntityManager::CLOSEST ? 3.4028235e38f : 0.0f;
    // The candidates within the band, in their order: the rest are never read.
    VLeasedVector<GameEntity*> inRangeLease(m_InRange);
    const std::vector<GameEntity*>& candidates = bBand ? *inRangeLease : *walk.m_pCandidates;
    if (bBand)
    {
        const std::vector<VisVector_cl>& positions = *walk.m_pPositions;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            GameEntity* pEntity = (*walk.m_pCandidates)[i];
            if (std::isnan(positions[i].x) ? band.Holds(pEntity) : band.HoldsAt(positions[i]))
                inRangeLease->push_back(pEntity);
        }
    }
    auto visit = [&]<bool bCondition>(GameEntity* pEntity)
    {
        if (bBand ? !PassesSpatialFilters<bCondition, false>(info, test, pGroup, pEntity)
                  : !PassesSpatialFilters<bCondition>(info, test, pGroup, pEntity))
            return true;
        out.push_back(pEntity);
        if (eType == GameEntityManager::FIRST || eType == GameEntityManager::ALL)
        {
            pResult = pEntity;
            return eType != GameEntityManager::FIRST;
        }
        const VisVector_cl& p = LockstepPositionOf(pEntity);
        const float dx = p.x - info.m_vPoint.x, dy = p.y - info.m_vPoint.y, dz = p.z - info.m_vPoint.z;
        const float s = dx * dx + dy * dy + dz * dz;
        if (eType == GameEntityManager::CLOSEST ? s < fBest : s > fBest)
        {
            fBest = s;
            pResult = pEntity;
        }
        return true;
    };
    if (walk.m_bWarned)
        VisitPrefetched(candidates, [&](GameEntity* pEntity) { return visit.operator()<true>(pEntity); });
    else
        VisitPrefetched(candidates, [&](GameEntity* pEntity) { return visit.operator()<false>(pEntity); });
    return true;
}
} // namespace TorvaneBase
