#include "entities/ScanCandidateIndex.h"

#include "entities/Condition.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityTest.h"
#include "entities/QuadTreeNode.h"
#include "entities/SpatialFilters.h"
#include "entities/SpatialTestInfo.h"
#include "network/SyncLog.h"
#include "nimbral/PropertyListComponent.h"
#include "nimbral/StringUtils.h"

#include <algorithm>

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
    m_Search.clear();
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
    }
    Condition_s& kept = **it;
    kept.m_iLastUse = m_iUses;
    if (kept.m_pRoot != pRoot)
    {
        // Another tree: its lists may stand where the old ones stood.
        kept.m_Lists.clear();
        kept.m_MayPass.clear();
        kept.m_pRoot = pRoot;
    }
    if (kept.m_iChanges != iChanges)
    {
        // The lists stay in the map, sorted again when next read.
        kept.m_MayPass.clear();
        kept.m_iChanges = iChanges;
    }
    return kept;
}

const std::vector<GameEntity*>& ScanCandidateIndex::Kept(Condition_s& kept, const Condition& condition,
                                                         const std::vector<GameEntity*>& list)
{
    List_s& known = kept.m_Lists[&list];
    if (known.m_iChanges == kept.m_iChanges && known.m_Seen == list)
        return known.m_Kept;
    ++m_iListsSorted;
    known.m_Seen = list;
    known.m_iChanges = kept.m_iChanges;
    known.m_Kept.clear();
    for (GameEntity* pEntity : list)
    {
        if (!pEntity)
            continue;
        auto [it, bNew] = kept.m_MayPass.try_emplace(pEntity, true);
        if (bNew)
        {
            // Without a property list the condition fails unread; a reading that warned is
            // left to the query, which reads it again aloud.
            const Nimbral::PropertyListComponent* pProperties = pEntity->GetPropertyList();
            bool bWarned = false;
            it->second = pProperties && (condition.EvaluateQuietly(pProperties, bWarned) || bWarned);
        }
        if (it->second)
            known.m_Kept.push_back(pEntity);
    }
    return known.m_Kept;
}

GameEntity* ScanCandidateIndex::Query(std::vector<GameEntity*>& out, const char* szExpression,
                                      SpatialTestInfo& info, GameEntityTest& test,
                                      GameEntityManager::ReturnType_e eType)
{
    // Step by step as GameEntityManager::GetEntitiesSpatial goes.
    if (SyncLog::IsTraceActive())
        SyncLog::Instance().LogGlobal("GameEntityManager::GetEntitiesSpatial (%s)",
                                      szExpression ? szExpression : "");
    GameEntityManager& manager = GameEntityManager::sm_singleton;
    const QuadTreeNode* pRoot = manager.GetQuadTreeRoot();
    if (!pRoot)
        return nullptr;
    // Taken from the members and given back on every way out, so their capacity is kept.
    struct Lease
    {
        std::vector<const std::vector<GameEntity*>*>& m_Home;
        std::vector<GameEntity*>& m_CandidatesHome;
        std::vector<const std::vector<GameEntity*>*> m_List;
        std::vector<GameEntity*> m_Candidates;
        Lease(std::vector<const std::vector<GameEntity*>*>& home, std::vector<GameEntity*>& candidatesHome)
            : m_Home(home), m_CandidatesHome(candidatesHome)
        {
            m_List.swap(home);
            m_List.clear();
            m_Candidates.swap(candidatesHome);
            m_Candidates.clear();
        }
        ~Lease()
        {
            m_Home.swap(m_List);
            m_CandidatesHome.swap(m_Candidates);
        }
    } lease(m_Search, m_Candidates);
    std::vector<const std::vector<GameEntity*>*>& lists = lease.m_List;
    pRoot->Search(lists, info.m_vPoint, info.GetMaxRange());
    if (lists.empty())
        return nullptr;
    EntityGroup* pGroup = nullptr;
    if (!Nimbral::StringUtils::EqualsNoCase(szExpression, "GameEntity"))
    {
        pGroup = manager.GetGroup(szExpression);
        if (!pGroup)
            return nullptr;
    }
    // Held for the query: the condition cannot go while its answers are read.
    const VSmartPtr<Condition> spCondition = test.m_spCondition;
    Condition_s& kept = Find(*spCondition, pRoot);
    // All kept candidates in one run, so that each can be asked for a few candidates ahead as
    // the manager's query does.
    std::vector<GameEntity*>& candidates = lease.m_Candidates;
    for (const std::vector<GameEntity*>* pList : lists)
    {
        const std::vector<GameEntity*>& list = Kept(kept, *spCondition, *pList);
        candidates.insert(candidates.end(), list.begin(), list.end());
    }
    float fBest = eType == GameEntityManager::CLOSEST ? 3.4028235e38f : 0.0f;
    GameEntity* pResult = nullptr;
    VisitPrefetched(candidates,
                    [&](GameEntity* pEntity)
                    {
                        if (!PassesSpatialFilters(info, test, pGroup, pEntity))
                            return true;
                        out.push_back(pEntity);
                        if (eType == GameEntityManager::FIRST || eType == GameEntityManager::ALL)
                        {
                            pResult = pEntity;
                            return eType != GameEntityManager::FIRST;
                        }
                        const VisVector_cl p = pEntity->GetLockstepPosition();
                        const float dx = p.x - info.m_vPoint.x, dy = p.y - info.m_vPoint.y,
                                    dz = p.z - info.m_vPoint.z;
                        const float s = dx * dx + dy * dy + dz * dz;
                        if (eType == GameEntityManager::CLOSEST ? s < fBest : s > fBest)
                        {
                            fBest = s;
                            pResult = pEntity;
                        }
                        return true;
                    });
    return pResult;
}
} // namespace TorvaneBase
