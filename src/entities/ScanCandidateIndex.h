#pragma once
// The entities a scan with a condition can find, list by list of the entity quadtree, so that
// its spatial query reads only those. An archer looking for enemies within 3,000 units has
// half the map's soldiers in its circle, nearly all of them its own side's, which its
// condition turns away one by one; at two thousand a side that is most of a tick.
//
// For each condition (by its program key: one answer for one property list) and each item
// list of the quadtree, the index keeps the list as it last saw it and, in the list's order,
// the entities the condition does not turn away. A query answers exactly as
// GameEntityManager::GetEntitiesSpatial would: the same trace line, the same lists but those
// that keep nothing, the same filters in the same order on every entity kept, the same results
// in the same order, and the group looked up where that query looks it up. An
// entity left out is one whose condition answer is false, read without a warning from its
// property list, and a condition that read no warning reads the same from the same list, so
// leaving it out changes nothing; an entity whose reading warned is kept and asked again,
// aloud, where the manager's query would ask it.
//
// What is kept holds while two things stay: the list (the node's change stamp: units moving
// within their node stay in their slot and leave it as it was; only the lists that changed are
// sorted again, and their unchanged slots keep their answers) and the property lists of the
// process (PropertyListComponent's change count: a value set, a list made, attached or let go
// anywhere forgets every answer). The quadtree is rebuilt at each world load: a new tree forgets
// everything too.
//
// Each node also keeps how many entities its whole subtree keeps, counted by the walks that went
// through all of it and holding while the subtree's stamp stays; a walk passes over subtrees
// that keep none, which is most of the map for a scan looking for another lord's soldiers among
// its own. The condition is not
// asked again by a query whose candidates all passed it quietly: it would answer the same, and
// warn no more.
//
// A list also keeps its entries' lockstep positions, copied when a query first reads it after
// any lockstep position of the process changed (LockstepTransformComponent's change count). The
// units move in the actors' part of the tick and the scans run after it, so each list is copied
// once a tick, and a query measures its range on the copies: the candidates outside it (half of
// an archer's, from the lists its circle only touches) are turned away without reading the
// entities, which lie all over memory.

#include "entities/GameEntityManager.h"
#include "vision/VPointerMap.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <memory>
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
    // The same on a worker thread, each with an index of its own, while the simulation thread
    // writes nothing: false, with nothing promised of out, where the answer would write shared
    // state or the log (a group seen for the first time, a composite group brought up to date,
    // a condition that warns, the sync trace). The caller then leaves the query to its turn.
    bool QueryAhead(std::vector<GameEntity*>& out, GameEntity*& pResult, const char* szExpression,
                    SpatialTestInfo& info, GameEntityTest& test, GameEntityManager::ReturnType_e eType);
    // Forgets everything.
    void Clear();

    // How many times a list was sorted again since the start (for tests).
    uint64_t GetListsSorted() const { return m_iListsSorted; }
    // How many conditions are kept.
    size_t GetConditionCount() const { return m_Conditions.size(); }

private:
    // A condition's answer for an entity.
    enum Answer_e : uint8_t
    {
        TURNED_AWAY = 0,
        PASSES = 1,
        // Passes or fails only when read aloud: the query reads it again.
        WARNED = 2
    };
    struct Node_s
    {
        // The node's stamp and the change count when m_Kept was made; 0 (no stamp) when never.
        uint64_t m_iStamp = 0;
        uint64_t m_iChanges = 0;
        // The subtree's stamp and the change count when m_iSubtreeKept was counted.
        uint64_t m_iSubtreeStamp = 0;
        uint64_t m_iSubtreeChanges = 0;
        uint32_t m_iSubtreeKept = 0;
        bool m_bWarned = false;
        // The node's list as it was when sorted (compared by address only, never read), and
        // each slot's answer.
        std::vector<GameEntity*> m_Seen;
        std::vector<uint8_t> m_Answers;
        // Its entries the condition does not turn away, in its order.
        std::vector<GameEntity*> m_Kept;
        // The lockstep positions of m_Kept, in its order, copied at the lockstep change count
        // m_iPositionsAt, while m_bPositions; an entity with no lockstep position of its own
        // (none, or switched off) has x no number, and is read where it is.
        std::vector<VisVector_cl> m_Positions;
        uint64_t m_iPositionsAt = 0;
        bool m_bPositions = false;
    };
    struct Condition_s
    {
        uint32_t m_iKey = 0;
        uint64_t m_iChanges = 0;
        const QuadTreeNode* m_pRoot = nullptr;
        uint64_t m_iLastUse = 0;
        // Each entity's answer while the change count stays.
        VPointerMap<uint8_t> m_Answers;
        // By node index.
        std::vector<Node_s> m_Nodes;
    };
    // What one query collects.
    struct Walk_s
    {
        Condition_s* m_pKept = nullptr;
        const Condition* m_pCondition = nullptr;
        VisVector_cl m_vCentre;
        float m_fRadius = 0.0f;
        std::vector<GameEntity*>* m_pCandidates = nullptr;
        // The candidates' copied positions, in their order; null when the walk takes none.
        std::vector<VisVector_cl>* m_pPositions = nullptr;
        bool m_bWarned = false;
    };

    Condition_s& Find(const Condition& condition, const QuadTreeNode* pRoot);
    Node_s& Kept(Condition_s& kept, const Condition& condition, const QuadTreeNode& node);
    // Whether the subtree is known to keep nothing.
    static bool KeepsNothing(const Condition_s& kept, const QuadTreeNode& node);
    // Counts what the subtree keeps when every child that lists anything has a count that holds
    // (a walk that did not go into one leaves the subtree uncounted).
    static void Count(Condition_s& kept, const QuadTreeNode& node, uint32_t iOwn);
    // What a query's walk of the quadtree does at each node.
    struct Visitor_s;
    // The kept entries' positions, copied again when the count of lockstep changes moved.
    static const std::vector<VisVector_cl>& Positions(Node_s& known);
    // What the node's own list keeps, appended to the candidates; how many.
    uint32_t Append(Walk_s& walk, const QuadTreeNode& node);
    // Query and QueryAhead: bAhead refuses (returns false) where Query would write shared state.
    bool Answer(std::vector<GameEntity*>& out, GameEntity*& pResult, const char* szExpression, SpatialTestInfo& info,
                GameEntityTest& test, GameEntityManager::ReturnType_e eType, bool bAhead);

    std::vector<std::unique_ptr<Condition_s>> m_Conditions;
    // The candidates one query collects, their positions and those within its range; reused.
    std::vector<GameEntity*> m_Candidates;
    std::vector<VisVector_cl> m_CandidatePositions;
    std::vector<GameEntity*> m_InRange;
    uint64_t m_iUses = 0;
    uint64_t m_iListsSorted = 0;
};
} // namespace TorvaneBase
