#pragma once
// The registry of the game's entities and of their types: the definitions read from the
// definition files, the named entity groups and group expressions, the entity quadtree,
// creation by definition, registration and removal, and the save-game record of the groups.
// One process-wide object: definitions are loaded at start-up and live until shutdown; groups
// are made on demand while a game runs and cleared when it is unloaded.
//
// Groups are cached under their name or expression text. The map is ordered by the text's
// hash first (the order the save game writes them in) and by the text itself second, so two
// texts that share a hash are two groups, never one.
//
// Save-game record: int32 version (1), uint32 group count, then per group in map order its
// name (VString) and the group as an object reference (EntityGroup or CompositeEntityGroup).

#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityTest.h"
#include "entities/QuadTreeNode.h"
#include "entities/SpatialTestInfo.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class VArchive;

namespace TorvaneBase
{
class EntityGroup;
class GameEntity;
class NodeGroup;

class GameEntityManager
{
public:
    static GameEntityManager sm_singleton;

    // How a query picks its one result; all that pass are appended to the out vector either
    // way (also the script enumeration "SearchReturnTypes").
    enum ReturnType_e : int32_t
    {
        CLOSEST = 0,
        FURTHEST = 1,
        RANDOM = 2,
        FIRST = 3,
        ALL = 4
    };

    // Key of the group map: the text's hash, then the text.
    using GroupKey = std::pair<uint32_t, std::string>;

    GameEntityManager();
    ~GameEntityManager();
    GameEntityManager(const GameEntityManager&) = delete;
    GameEntityManager& operator=(const GameEntityManager&) = delete;

    // Creation and removal.
    GameEntity* Create(const GameEntityDefinition* pDefinition, const VisVector_cl& vPosition,
                       const VisVector_cl& vOrientation);
    GameEntity* Create(const char* szDefinitionName, const VisVector_cl& vPosition,
                       const VisVector_cl& vOrientation);
    // Makes the entity a member of the group "GameEntity".
    void Add(GameEntity* pEntity);
    // Hands the entity to the framework for freeing at its next frame step (bRemoveFromEngine),
    // unless bOnlyWhenSafe is set and something but its groups still holds it.
    void Remove(GameEntity* pEntity, bool bRemoveFromEngine, int iRemoveDelay, bool bOnlyWhenSafe);
    // Nothing but groups holds the entity: its group count equals its reference count.
    bool SafeToRemove(GameEntity* pEntity) const;

    // Definitions.
    // Looked up without regard to case; null when none has the name.
    GameEntityDefinition* GetDefinition(std::string sName) const;
    // False, with a warning, when the name is taken.
    bool AddDefinition(GameEntityDefinition* pDefinition);
    const std::vector<VSmartPtr<GameEntityDefinition>>& GetDefinitions() const { return m_Definitions; }
    // Reads one definition file (a data name such as "definitions/generic.xml"); a file that
    // cannot be opened or is malformed is reported and nothing is loaded from it.
    void LoadDefinitions(const char* szFile);

    // Groups.
    // The group of a name or expression ("A&B|C", "(A|B)&C"), made on first use; null for a
    // text without any name.
    EntityGroup* GetGroup(const char* szText);
    // The cached group of exactly that text, or null; makes nothing.
    EntityGroup* FindGroup(const std::string& sText) const;
    // Moves on whenever a group is stored or the groups are cleared: GetGroup gives the same
    // answer for the same text while it stays.
    uint64_t GetGroupRevision() const { return m_iGroupRevision; }
    const std::map<GroupKey, VSmartPtr<EntityGroup>>& GetGroups() const { return m_Groups; }
    // Sets the wireframe flag of every member of the group (where it differs).
    void SetWireframe(const char* szExpression, bool bOn);

    // The files of the definitions of the entities in every group (an entity in several groups
    // offers them several times; the package keeps each file once).
    void GetLoadedResources(Nimbral::ResourcePackage& package) const;
    // The profiler's group "GameEntityManager"; its id is the parent of the entity tests'
    // elements.
    void InitProfiling();
    int GetProfilingNode() const { return m_iProfilingNode; }

    // Nodes along an entity's footprint outline (see the source for the scan), in entity space.
    void GeneratePerimeterNodes(GameEntity* pEntity, NodeGroup* pGroup, float fStep, float fOffset);

    // The entity quadtree, built anew at every world load over the terrain's x-y extent (z from
    // -100000 to 100000), complete down to leaves at most 400 units wide. Entities enter while
    // static or lockstep and in the world.
    void OnAfterWorldLoaded();
    // Builds the tree over the given extent (the world load passes the terrain's).
    void BuildQuadTree(float fMinX, float fMinY, float fMaxX, float fMaxY);
    bool HasQuadTree() const { return m_pQuadTreeRoot != nullptr; }
    QuadTreeNode* GetQuadTreeRoot() const { return m_pQuadTreeRoot.get(); }
    bool InsertIntoQuadTree(GameEntity* pEntity);
    void RemoveFromQuadTree(GameEntity* pEntity);
    // An entity that moved: the same lists, slots and masks as taking it out and inserting it
    // again, with nothing touched when it would land in its own slot of its own node.
    void MoveInQuadTree(GameEntity* pEntity);
    void FreeQuadTree();

    // Queries. Every query appends what passes to out (never clears it) and returns the one
    // entity the return type picks, or null.
    //
    // GetEntities walks the group in GUID order: the test's filters, then the excluded list,
    // then the condition. CLOSEST and FURTHEST have no meaning here: each passing member warns
    // and the query behaves as ALL.
    GameEntity* GetEntities(std::vector<GameEntity*>& out, const char* szExpression, GameEntityTest& test,
                            ReturnType_e eType);
    // GetEntitiesSpatial walks the quadtree lists met by the circle of the maximum range, in
    // pre-order and slot order: the test's filters, the group ("GameEntity" in any case means
    // every listed entity), the spatial test, the excluded list, the condition and, when asked,
    // line of sight from the source. CLOSEST and FURTHEST rank by 3-D distance whatever the
    // dimension mode; on equal distance the first in order wins. A type outside 0 to 4 appends
    // and returns null. RANDOM draws from the "Gameplay" generator over the whole out vector,
    // including what the caller had put there.
    GameEntity* GetEntitiesSpatial(std::vector<GameEntity*>& out, const char* szExpression,
                                   SpatialTestInfo& info, GameEntityTest& test, ReturnType_e eType);
    GameEntity* GetEntity(const char* szExpression, GameEntityTest& test, ReturnType_e eType);
    GameEntity* GetEntitySpatial(const char* szExpression, SpatialTestInfo& info, GameEntityTest& test,
                                 ReturnType_e eType);
    // The entry at the index of the ALL result; null when the index is not below its size.
    GameEntity* GetEntity(unsigned int iIndex, const char* szExpression, GameEntityTest& test);
    // The position in the ALL result; -1 when absent, or for a null entity or one without a
    // definition.
    int GetEntityIndex(GameEntity* pEntity, const char* szExpression, GameEntityTest& test);

    // Empties the groups and the quadtree's lists.
    void Clear();
    // Clear, then releases every definition.
    void DeInit();

    void OnSerialize(VArchive& ar);

    static constexpr int32_t ARCHIVE_VERSION = 1;

private:
    EntityGroup* ParseGroupExpression(const std::string& sText, const std::vector<std::string>& tokens,
                                      size_t iFirst, size_t iEnd);
    void StoreGroup(const std::string& sText, EntityGroup* pGroup);

    std::map<GroupKey, VSmartPtr<EntityGroup>> m_Groups;
    // The last few groups GetGroup found by their text, tried before the text is hashed and
    // looked up: scripts and the hover trace ask for the same few names every tick. Forgotten
    // whenever the groups change. Enough places for the names asked every tick (the hover
    // trace's three, the unit scripts' own), so that they do not push one another out.
    static constexpr size_t GROUP_MEMO_SIZE = 16;
    struct GroupMemo_s
    {
        std::string m_sText;
        EntityGroup* m_pGroup = nullptr;
    };
    GroupMemo_s m_GroupMemo[GROUP_MEMO_SIZE];
    size_t m_iGroupMemoNext = 0;
    void ForgetGroupMemo();
    uint64_t m_iGroupRevision = 0;
    std::vector<VSmartPtr<GameEntityDefinition>> m_Definitions;
    int m_iProfilingNode = 0;
    std::map<std::string, VSmartPtr<GameEntityDefinition>> m_DefinitionMap;
    std::vector<std::string> m_Operators;
    GameEntity* PickRandom(std::vector<GameEntity*>& out, const char* szSignature);

    std::unique_ptr<QuadTreeNode> m_pQuadTreeRoot;
    // The lists one spatial query collects; reused so queries do not allocate.
    std::vector<const std::vector<GameEntity*>*> m_SearchScratch;
    // The candidates of the lists above in their order, so that each can be asked for ahead.
    std::vector<GameEntity*> m_Candidates;
};
} // namespace TorvaneBase
