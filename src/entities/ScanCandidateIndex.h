#pragma once
// The entities a scan with a condition can find, list by list of the entity quadtree, so that
// its spatial query reads only those. An archer looking for enemies within 3,000 units has
// half the map's soldiers in its circle, nearly all of them its own side's, which its
// condition turns away one by one; at two thousand a side that is most of a tick.
//
// For each condition (by its program key: one answer for one property list) and each item
// list of the quadtree, the index keeps the list as it last saw it and, in the list's order,
// the entities the condition does not turn away. A query answers exactly as
// GameEntityManager::GetEntitiesSpatial would: the same trace line, the same lists, the same
// filters in the same order on every entity kept, the same results in the same order. An
// entity left out is one whose condition answer is false, read without a warning from its
// property list, and a condition that read no warning reads the same from the same list, so
// leaving it out changes nothing; an entity whose reading warned is kept and asked again,
// aloud, where the manager's query would ask it.
//
// What is kept holds while two things stay: the list (compared entry by entry at each query;
// units moving re-list themselves every tick, and only the lists that changed are sorted
// again) and the property lists of the process (PropertyListComponent's change count: a value
// set, a list made, attached or let go anywhere forgets every answer). The quadtree is
// rebuilt at each world load: a new root forgets everything too.

#include "entities/GameEntityManager.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace TorvaneBase
{
class Condition;
class GameEntity;
class GameEntityTest;
class QuadTreeNode;
class SpatialTestInfo;

class ScanCandidateIndex
{
public:
    // Conditions kept at once; the one used longest ago goes first.
    static constexpr size_t MAX_CONDITIONS = 8;

    static ScanCandidateIndex& Instance();

    // Whether Query answers for this test and return type: a test with a condition of tokens
    // and the whole lists (no collision-plane search), and the return types that need no draw
    // of the gameplay generator. Others go to the manager's query.
    static bool Serves(const GameEntityTest& test, GameEntityManager::ReturnType_e eType);
    // GameEntityManager::GetEntitiesSpatial for a test Serves accepts.
    GameEntity* Query(std::vector<GameEntity*>& out, const char* szExpression, SpatialTestInfo& info,
                      GameEntityTest& test, GameEntityManager::ReturnType_e eType);
    // Forgets everything.
    void Clear();

    // How many times a list was sorted again since the start (for tests).
    uint64_t GetListsSorted() const { return m_iListsSorted; }
    // How many conditions are kept.
    size_t GetConditionCount() const { return m_Conditions.size(); }

private:
    struct List_s
    {
        // The quadtree's list as it was when sorted (compared by address only, never read).
        std::vector<GameEntity*> m_Seen;
        // Its entries the condition does not turn away, in its order.
        std::vector<GameEntity*> m_Kept;
        uint64_t m_iChanges = 0;
    };
    struct Condition_s
    {
        uint32_t m_iKey = 0;
        uint64_t m_iChanges = 0;
        const QuadTreeNode* m_pRoot = nullptr;
        uint64_t m_iLastUse = 0;
        // Each entity's answer while the change count stays: true when it may pass.
        std::unordered_map<const GameEntity*, bool> m_MayPass;
        std::unordered_map<const std::vector<GameEntity*>*, List_s> m_Lists;
    };

    Condition_s& Find(const Condition& condition, const QuadTreeNode* pRoot);
    const std::vector<GameEntity*>& Kept(Condition_s& kept, const Condition& condition,
                                         const std::vector<GameEntity*>& list);

    std::vector<std::unique_ptr<Condition_s>> m_Conditions;
    // The lists one query collects; reused.
    std::vector<const std::vector<GameEntity*>*> m_Search;
    // The candidates those lists keep, one after another; reused.
    std::vector<GameEntity*> m_Candidates;
    uint64_t m_iUses = 0;
    uint64_t m_iListsSorted = 0;
};
} // namespace TorvaneBase
