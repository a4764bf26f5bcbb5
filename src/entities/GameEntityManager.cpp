#include "entities/GameEntityManager.h"

#include "assets/DefinitionFile.h"
#include "entities/CompositeEntityGroup.h"
#include "entities/EntityGroup.h"
#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "entities/MathUtils.h"
#include "entities/NodeGroup.h"
#include "entities/SpatialFilters.h"
#include "framework/GameFramework.h"
#include "network/SyncLog.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GeometryUtils.h"
#include "nimbral/Hash.h"
#include "nimbral/StringUtils.h"
#include "nimbral/Tokenizer.h"
#include "pathfinding/ConvexHull2D.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VLeasedVector.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tinyxml2.h>

namespace TorvaneBase
{
GameEntityManager GameEntityManager::sm_singleton;

namespace
{
const char* const SIG_ADD =
    "void __thiscall TorvaneBase::GameEntityManager::Add(class TorvaneBase::GameEntity *)";
const char* const SIG_GET_ENTITIES =
    "class TorvaneBase::GameEntity *__thiscall TorvaneBase::GameEntityManager::GetEntities(class "
    "std::vector<class "
    "TorvaneBase::GameEntity *> &,const char *,class TorvaneBase::GameEntityTest &,enum "
    "TorvaneBase::GameEntityManager::ReturnType_e)";
const char* const SIG_GET_ENTITIES_SPATIAL =
    "class TorvaneBase::GameEntity *__thiscall TorvaneBase::GameEntityManager::GetEntitiesSpatial(class "
    "std::vector<class TorvaneBase::GameEntity *> &,const char *,class TorvaneBase::SpatialTestInfo &,class "
    "TorvaneBase::GameEntityTest &,enum TorvaneBase::GameEntityManager::ReturnType_e)";
// Half the height of the quadtree's boxes: every entity's height lies within.
constexpr float QUADTREE_HEIGHT = 100000.0f;
const char* const SIG_REMOVE =
    "void __thiscall TorvaneBase::GameEntityManager::Remove(class TorvaneBase::GameEntity *,bool,int,bool)";

// Cuts a groups attribute at every ","; each piece loses its leading spaces only, so a space
// before a comma stays part of the name before it. Empty pieces name no group.
void AddGroupNames(const char* szGroups, std::set<std::string>& groups)
{
    if (!szGroups)
        return;
    for (const std::string& sPiece : Nimbral::StringUtils::Split(szGroups, ','))
    {
        size_t iStart = 0;
        while (iStart < sPiece.size() && sPiece[iStart] == ' ')
            ++iStart;
        if (iStart < sPiece.size())
            groups.insert(sPiece.substr(iStart));
    }
}
} // namespace

GameEntityManager::GameEntityManager() : m_Operators{"&", "|", "(", ")"}
{
}

GameEntityManager::~GameEntityManager() = default;

// ---------------------------------------------------------------------------------------------
// Creation and removal

GameEntity* GameEntityManager::Create(const GameEntityDefinition* pDefinition, const VisVector_cl& vPosition,
                                      const VisVector_cl& vOrientation)
{
    if (!pDefinition)
        return nullptr;
    const std::string& sClass = pDefinition->GetEntityClassName();
    VisBaseEntity_cl* pObject = nullptr;
    // Only game entities are made from definitions.
    const VType* pType = Vision::GetTypeManager().GetType(sClass.c_str());
    if (pType && pType->IsDerivedFrom(GameEntity::GetClassTypeId()))
        pObject = Nimbral::EntityManager::Instance().CreateEntity(sClass.c_str(), vPosition);
    if (!pObject)
    {
        Vision::Error.Warning(
            "GameEntityManager::Create : Could not create an instance of class '%s'; Aborting",
            sClass.c_str());
        return nullptr;
    }
    GameEntity* pEntity = static_cast<GameEntity*>(pObject);
    pEntity->SetPosition(vPosition);
    pEntity->SetOrientation(vOrientation);
    pEntity->SetO3DChangeFlags(VisObject3D_cl::VIS_OBJECT3D_ALLCHANGED);
    pEntity->SetDefinition(const_cast<GameEntityDefinition*>(pDefinition));
    return pEntity;
}

GameEntity* GameEntityManager::Create(const char* szDefinitionName, const VisVector_cl& vPosition,
                                      const VisVector_cl& vOrientation)
{
    GameEntityDefinition* pDefinition = GetDefinition(szDefinitionName ? szDefinitionName : "");
    return pDefinition ? Create(pDefinition, vPosition, vOrientation) : nullptr;
}

void GameEntityManager::Add(GameEntity* pEntity)
{
    GameFramework::CheckSimulationTick(SIG_ADD);
    if (pEntity)
        pEntity->AddToGroup(GetGroup("GameEntity"));
}

void GameEntityManager::Remove(GameEntity* pEntity, bool bRemoveFromEngine, int iRemoveDelay,
                               bool bOnlyWhenSafe)
{
    GameFramework::CheckSimulationTick(SIG_REMOVE);
    if (!pEntity)
        return;
    // The selection lets go of the entity before it is handed over, so the selection list never
    // holds an entity on its way out.
    if (pEntity->IsSelected())
    {
        EntitySelectionManager::sm_instance.DeSelectEntity(pEntity);
        if (pEntity->IsSelected())
            pEntity->OnDeselect();
    }
    if (bOnlyWhenSafe && !SafeToRemove(pEntity))
        return;
    if (bRemoveFromEngine)
        Nimbral::EntityManager::Instance().RemoveEntity(pEntity, iRemoveDelay);
}

bool GameEntityManager::SafeToRemove(GameEntity* pEntity) const
{
    return pEntity && static_cast<int>(pEntity->GetGroupMembershipCount()) == pEntity->GetRefCount();
}

// ---------------------------------------------------------------------------------------------
// Definitions

GameEntityDefinition* GameEntityManager::GetDefinition(std::string sName) const
{
    auto it = m_DefinitionMap.find(Nimbral::StringUtils::ToLower(sName));
    return it == m_DefinitionMap.end() ? nullptr : it->second.GetPtr();
}

bool GameEntityManager::AddDefinition(GameEntityDefinition* pDefinition)
{
    if (!pDefinition)
        return false;
    const std::string sKey = Nimbral::StringUtils::ToLower(pDefinition->GetName());
    if (GetDefinition(sKey))
    {
        Vision::Error.Warning("GameEntityManager::AddDefinition : '%s' already exists; aborting.",
                              sKey.c_str());
        return false;
    }
    m_DefinitionMap[sKey] = pDefinition;
    m_Definitions.emplace_back(pDefinition);
    return true;
}

// Definition file:
//   <definitions type="GenericEntityDefinition" groups="Building, Production">
//     <stockpile name="Stockpile" class="GameEntity" groups="Storage"> ... </stockpile>
//   </definitions>
// The root's "type" names the definition class of every element; "groups" lists groups every
// definition of the file joins, the element's own "groups" adds more, and every definition
// also joins the group of its own name. Element names are free; "name" is required.
void GameEntityManager::LoadDefinitions(const char* szFile)
{
    tinyxml2::XMLDocument document;
    std::string sPath, sError;
    if (!DefinitionFile::Load(szFile, document, sPath, sError))
    {
        Vision::Error.Warning("GameEntityManager::LoadDefinitions : Unable to open file '%s'; Aborting Load",
                              sPath.c_str());
        DefinitionFile::AddRequiredFileError(DefinitionFile::DescribeFailure(document, sPath, sError));
        return;
    }
    // Nothing can be read from a file without its root or its definition class; for the game it
    // is as damaged as one that does not parse.
    const tinyxml2::XMLElement* pRoot = DefinitionFile::GetRootElement(document);
    if (!pRoot)
    {
        Vision::Error.Warning("GameEntityManager::LoadDefinitions : '%s' has no root element; Aborting Load",
                              sPath.c_str());
        const tinyxml2::XMLNode* pFirst = document.FirstChild();
        DefinitionFile::AddRequiredFileError(
            {sPath, pFirst ? pFirst->GetLineNum() : 0, "the file does not begin with its root element"});
        return;
    }
    const char* szType = pRoot->Attribute("type");
    const VType* pType = szType ? Vision::GetTypeManager().GetType(szType) : nullptr;
    if (!pType || !pType->IsDerivedFrom(GameEntityDefinition::GetClassTypeId()) || !pType->m_pfnCreateObject)
    {
        Vision::Error.Warning(
            "GameEntityManager::LoadDefinitions : '%s' names no definition class ('%s'); Aborting Load",
            sPath.c_str(), szType ? szType : "");
        DefinitionFile::AddRequiredFileError(
            {sPath, pRoot->GetLineNum(),
             std::string("the root element's \"type\" names no definition class ('") + (szType ? szType : "") +
                 "')"});
        return;
    }
    std::set<std::string> fileGroups;
    AddGroupNames(pRoot->Attribute("groups"), fileGroups);

    for (const tinyxml2::XMLElement* pElement = pRoot->FirstChildElement(); pElement;
         pElement = pElement->NextSiblingElement())
    {
        if (!pElement->Attribute("name"))
        {
            Vision::Error.Warning(
                "GameEntityManager::LoadDefinitions : Element '%s' in '%s' has no name; skipped.",
                pElement->Name(), sPath.c_str());
            continue;
        }
        VSmartPtr<GameEntityDefinition> spDefinition =
            static_cast<GameEntityDefinition*>(pType->CreateInstance());
        if (!spDefinition)
            continue;
        spDefinition->SetOwner(this);
        spDefinition->LoadFromXML(pElement);
        std::set<std::string>& groups = spDefinition->GetGroups();
        groups.insert(fileGroups.begin(), fileGroups.end());
        AddGroupNames(pElement->Attribute("groups"), groups);
        groups.insert(spDefinition->GetName());
        // A refused definition dies with the last reference here.
        AddDefinition(spDefinition);
    }
}

// ---------------------------------------------------------------------------------------------
// Groups

EntityGroup* GameEntityManager::FindGroup(const std::string& sText) const
{
    auto it = m_Groups.find(GroupKey(Nimbral::Hash(sText), sText));
    return it == m_Groups.end() ? nullptr : it->second.GetPtr();
}

void GameEntityManager::StoreGroup(const std::string& sText, EntityGroup* pGroup)
{
    ForgetGroupMemo();
    m_Groups[GroupKey(Nimbral::Hash(sText), sText)] = pGroup;
}

void GameEntityManager::ForgetGroupMemo()
{
    ++m_iGroupRevision;
    for (GroupMemo_s& memo : m_GroupMemo)
        memo = GroupMemo_s();
    m_iGroupMemoNext = 0;
}

EntityGroup* GameEntityManager::GetGroup(const char* szText)
{
    if (!szText)
        return nullptr;
    const size_t iLength = std::strlen(szText);
    for (const GroupMemo_s& memo : m_GroupMemo)
        if (memo.m_pGroup && memo.m_sText.size() == iLength &&
            std::memcmp(memo.m_sText.data(), szText, iLength) == 0)
            return memo.m_pGroup;
    const std::string sText(szText);
    if (EntityGroup* pGroup = FindGroup(sText))
    {
        GroupMemo_s& memo = m_GroupMemo[m_iGroupMemoNext];
        memo.m_sText = sText;
        memo.m_pGroup = pGroup;
        m_iGroupMemoNext = (m_iGroupMemoNext + 1) % GROUP_MEMO_SIZE;
        return pGroup;
    }
    const Nimbral::Tokenizer tokenizer(szText, m_Operators);
    return ParseGroupExpression(sText, tokenizer.GetTokens(), 0, tokenizer.GetTokenCount());
}

// A left-to-right fold without precedence: operators of equal rank associate to the left, two
// operands without an operator between them are joined by union, and the last operator seen
// applies to the next operand. Every intermediate result is cached under its own prefix text
// ("A&B|C" stores A, B, C, "A&B" and "A&B|C").
EntityGroup* GameEntityManager::ParseGroupExpression(const std::string& sText,
                                                     const std::vector<std::string>& tokens, size_t iFirst,
                                                     size_t iEnd)
{
    if (EntityGroup* pGroup = FindGroup(sText))
        return pGroup;
    EntityGroup* pResult = nullptr;
    uint8_t iOperator = CompositeEntityGroup::OPERATOR_UNION;
    std::string sAccumulated;
    for (size_t i = iFirst; i < iEnd; ++i)
    {
        const std::string& sToken = tokens[i];
        sAccumulated += sToken;
        EntityGroup* pOperand = nullptr;
        if (sToken == "|")
        {
            iOperator = CompositeEntityGroup::OPERATOR_UNION;
            continue;
        }
        if (sToken == "&")
        {
            iOperator = CompositeEntityGroup::OPERATOR_INTERSECTION;
            continue;
        }
        if (sToken == ")")
            continue;
        if (sToken == "(")
        {
            int iLevel = 1;
            std::string sInner;
            size_t j = i + 1;
            bool bClosed = false;
            for (; j < iEnd; ++j)
            {
                sAccumulated += tokens[j];
                if (tokens[j] == "(")
                    ++iLevel;
                else if (tokens[j] == ")")
                    --iLevel;
                if (iLevel == 0)
                {
                    bClosed = true;
                    break;
                }
                sInner += tokens[j];
            }
            // Without its ")" the "(" gives no operand; the tokens after it are read again here.
            if (!bClosed)
                continue;
            pOperand = ParseGroupExpression(sInner, tokens, i + 1, j);
            i = j;
        }
        else
        {
            pOperand = FindGroup(sToken);
            if (!pOperand)
            {
                pOperand = new EntityGroup(sToken.c_str());
                StoreGroup(sToken, pOperand);
            }
        }
        if (!pOperand)
            continue;
        if (!pResult)
        {
            pResult = pOperand;
            continue;
        }
        EntityGroup* pCombined = FindGroup(sAccumulated);
        if (!pCombined)
        {
            pCombined = new CompositeEntityGroup(sAccumulated.c_str(), pResult, pOperand, iOperator);
            StoreGroup(sAccumulated, pCombined);
        }
        pResult = pCombined;
    }
    return pResult;
}

void GameEntityManager::SetWireframe(const char* szExpression, bool bOn)
{
    EntityGroup* pGroup = GetGroup(szExpression);
    if (!pGroup)
        return;
    pGroup->Update();
    for (const VSmartPtr<GameEntity>& member : pGroup->GetMembers())
        if (member->GetWireframe() != bOn)
            member->SetWireframe(bOn);
}

// ---------------------------------------------------------------------------------------------
// Perimeter nodes

// The outline of the entity's footprint hulls is sampled by straight lines across a box ten
// times the mesh's extent: lines parallel to y every fStep along x, then parallel to x every
// fStep along y, each cast from both ends. Where a cast first enters a hull, a node is put
// fOffset outside the crossed edge, facing the edge.
void GameEntityManager::GeneratePerimeterNodes(GameEntity* pEntity, NodeGroup* pGroup, float fStep,
                                               float fOffset)
{
    VisBoundingBox_cl box;
    if (!pEntity || !pGroup || !pEntity->GetMesh() || !pEntity->GetMeshBoundingBox(box) || !(fStep > 0.0f))
        return;
    const float fX = 10.0f * (box.m_vMax.x - box.m_vMin.x);
    const float fY = 10.0f * (box.m_vMax.y - box.m_vMin.y);
    const std::vector<const ConvexHull2D*> hulls = pEntity->GetFootprintHulls();
    if (hulls.empty())
        return;

    auto cast = [&](const VisVector_cl& p, const VisVector_cl& q)
    {
        IntegerLine2D line;
        line.x0 = static_cast<int32_t>(p.x);
        line.y0 = static_cast<int32_t>(p.y);
        line.x1 = static_cast<int32_t>(q.x);
        line.y1 = static_cast<int32_t>(q.y);
        bool bHit = false;
        float fBest = 0.0f;
        VisVector_cl vBest, vNormal;
        for (const ConvexHull2D* pHull : hulls)
        {
            IntegerLine2D edge;
            if (!pHull || !pHull->Intersects(line, edge, ConvexHull2D::RETURN_NEAREST, nullptr))
                continue;
            const VisVector_cl e0(static_cast<float>(edge.x0), static_cast<float>(edge.y0), 0.0f);
            const VisVector_cl e1(static_cast<float>(edge.x1), static_cast<float>(edge.y1), 0.0f);
            VisVector_cl vCross;
            if (!Nimbral::GeometryUtils::Intersect2DLines(p, q, e0, e1, vCross, true))
                continue;
            const float dx = vCross.x - p.x, dy = vCross.y - p.y;
            const float fDistance = dx * dx + dy * dy;
            if (!bHit || fDistance < fBest)
            {
                bHit = true;
                fBest = fDistance;
                vBest = vCross;
                vNormal = VisVector_cl(e0.y - e1.y, e1.x - e0.x, 0.0f);
            }
        }
        if (!bHit)
            return;
        vNormal.Normalize();
        const VisVector_cl vPosition(vBest.x + fOffset * vNormal.x, vBest.y + fOffset * vNormal.y, 0.0f);
        const float fYaw = FastAtan2(vNormal.y, vNormal.x) * 360.0f / (2.0f * 3.14159265358979f) - 180.0f;
        const VisMatrix4x4_cl rotation = VisObject3D_cl::MakeRotationMatrix(VisVector_cl(fYaw, 0.0f, 0.0f));
        const float rows[9] = {rotation.At(0, 0), rotation.At(0, 1), rotation.At(0, 2),
                               rotation.At(1, 0), rotation.At(1, 1), rotation.At(1, 2),
                               rotation.At(2, 0), rotation.At(2, 1), rotation.At(2, 2)};
        const std::string sName = "WN_PERIMETER_" + std::to_string(pGroup->GetCount() + 1);
        pGroup->AddNode(new Node(sName.c_str(), vPosition, rows));
    };

    if (fX > 0.0f)
        for (float t = 0.0f; t < fX; t += fStep)
        {
            const VisVector_cl a(-fX / 2 + t, -fY / 2, 0.0f), b(-fX / 2 + t, fY / 2, 0.0f);
            cast(a, b);
            cast(b, a);
        }
    if (fY > 0.0f)
        for (float t = 0.0f; t < fY; t += fStep)
        {
            const VisVector_cl a(-fX / 2, -fY / 2 + t, 0.0f), b(fX / 2, -fY / 2 + t, 0.0f);
            cast(a, b);
            cast(b, a);
        }
}

// ---------------------------------------------------------------------------------------------
// Quadtree

void GameEntityManager::OnAfterWorldLoaded()
{
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    BuildQuadTree(terrain.GetMin().x, terrain.GetMin().y, terrain.GetMax().x, terrain.GetMax().y);
}

void GameEntityManager::BuildQuadTree(float fMinX, float fMinY, float fMaxX, float fMaxY)
{
    FreeQuadTree();
    const VisBoundingBox_cl box(VisVector_cl(fMinX, fMinY, -QUADTREE_HEIGHT),
                                VisVector_cl(fMaxX, fMaxY, QUADTREE_HEIGHT));
    m_pQuadTreeRoot = std::make_unique<QuadTreeNode>(box, nullptr, QuadTreeNode::ROOT_INDEX);
    m_pQuadTreeRoot->Subdivide(QuadTreeNode::DepthForWidth(fMaxX - fMinX));
}

bool GameEntityManager::InsertIntoQuadTree(GameEntity* pEntity)
{
    if (!m_pQuadTreeRoot || !pEntity || pEntity->GetQuadTreeEntry())
        return false;
    QuadTreeNode* pNode = m_pQuadTreeRoot->Insert(pEntity);
    pEntity->SetQuadTreeEntry(pNode);
    return pNode != nullptr;
}

void GameEntityManager::RemoveFromQuadTree(GameEntity* pEntity)
{
    if (!pEntity || !pEntity->GetQuadTreeEntry())
        return;
    static_cast<QuadTreeNode*>(pEntity->GetQuadTreeEntry())->Remove(pEntity);
    pEntity->SetQuadTreeEntry(nullptr);
}

void GameEntityManager::MoveInQuadTree(GameEntity* pEntity)
{
    if (!pEntity)
        return;
    auto* pNode = static_cast<QuadTreeNode*>(pEntity->GetQuadTreeEntry());
    if (!pNode || !m_pQuadTreeRoot)
    {
        RemoveFromQuadTree(pEntity);
        InsertIntoQuadTree(pEntity);
        return;
    }
    VisBoundingBox_cl box;
    pEntity->GetWorldBoundingBox(box);
    // The walk down reads only the tree's fixed ranges: taking the entity out first would not
    // change where it leads. A step mostly stays in the node it was listed at, and when the
    // walk from the root would pass that node anyway, it starts there.
    const QuadTreeNode* pFrom = pNode->IsOnWayDown(box) ? pNode : m_pQuadTreeRoot.get();
    auto* pTarget = const_cast<QuadTreeNode*>(pFrom->FindNode(box));
    if (pTarget == pNode && pNode->RelistKeepsSlot(pEntity))
        return;
    RemoveFromQuadTree(pEntity);
    pEntity->SetQuadTreeEntry(pTarget ? pTarget->ListHere(pEntity) : nullptr);
}

void GameEntityManager::FreeQuadTree()
{
    m_pQuadTreeRoot.reset();
    m_SearchScratch.clear();
}

// ---------------------------------------------------------------------------------------------
// Queries

GameEntity* GameEntityManager::PickRandom(std::vector<GameEntity*>& out, const char* szSignature)
{
    GameFramework::CheckSimulationTick(szSignature);
    const uint32_t n = GameFramework::Instance().GetGameplayRNG().GetRandomInt();
    return out[n % out.size()];
}

GameEntity* GameEntityManager::GetEntities(std::vector<GameEntity*>& out, const char* szExpression,
                                           GameEntityTest& test, ReturnType_e eType)
{
    EntityGroup* pGroup = GetGroup(szExpression);
    if (!pGroup)
        return nullptr;
    pGroup->Update();
    GameEntity* pResult = nullptr;
    // Most searches ask only for living entities in the world: those two flags are read here
    // instead of going through every filter of the test.
    const bool bFlagsOnly = test.HasFlagsOnly();
    for (const VSmartPtr<GameEntity>& member : pGroup->GetMembers())
    {
        GameEntity* pEntity = member.GetPtr();
        if (!pEntity)
            continue;
        if (bFlagsOnly)
        {
            if ((test.m_bInWorldOnly && !pEntity->IsInWorld()) ||
                (test.m_bExcludeDying && pEntity->IsDying()))
                continue;
        }
        else if (!test.Test(pEntity) || test.IsExcluded(pEntity) || !test.TestCondition(pEntity))
            continue;
        if (eType == FIRST)
        {
            out.push_back(pEntity);
            return pEntity;
        }
        if (eType != RANDOM && eType != ALL)
            Vision::Error.Warning("Trying to use a spatial return type with a non-spatial entity search!");
        out.push_back(pEntity);
        pResult = pEntity;
    }
    if (eType == RANDOM && !out.empty())
        return PickRandom(out, SIG_GET_ENTITIES);
    return pResult;
}

GameEntity* GameEntityManager::GetEntitiesSpatial(std::vector<GameEntity*>& out, const char* szExpression,
                                                  SpatialTestInfo& info, GameEntityTest& test,
                                                  ReturnType_e eType)
{
    if (SyncLog::IsTraceActive())
        SyncLog::Instance().LogGlobal("GameEntityManager::GetEntitiesSpatial (%s)",
                                      szExpression ? szExpression : "");
    if (!m_pQuadTreeRoot)
        return nullptr;
    m_SearchScratch.clear();
    // Only entities with collision planes can pass such a test: their own lists hold them in
    // the order the whole lists would.
    if (test.m_bCollisionPlanesOnly)
        m_pQuadTreeRoot->SearchPlanes(m_SearchScratch, info.m_vPoint, info.GetMaxRange());
    else
        m_pQuadTreeRoot->Search(m_SearchScratch, info.m_vPoint, info.GetMaxRange());
    if (m_SearchScratch.empty())
        return nullptr;
    EntityGroup* pGroup = nullptr;
    if (!Nimbral::StringUtils::EqualsNoCase(szExpression, "GameEntity"))
    {
        pGroup = GetGroup(szExpression);
        // No group of that text: nothing can be in it.
        if (!pGroup)
            return nullptr;
    }
    float fBest = eType == CLOSEST ? 3.4028235e38f : 0.0f;
    GameEntity* pResult = nullptr;
    // The candidates of all the lists in one run, to be asked for a few ahead. Taken from the
    // member and given back on every way out, so its capacity is kept across queries (a filter
    // asking a query of its own finds it empty and works alike).
    VLeasedVector<GameEntity*> lease(m_Candidates);
    std::vector<GameEntity*>& candidates = *lease;
    for (const std::vector<GameEntity*>* pList : m_SearchScratch)
        for (GameEntity* pEntity : *pList)
            if (pEntity)
                candidates.push_back(pEntity);
    VisitPrefetched(candidates,
                    [&](GameEntity* pEntity)
                    {
                        if (!PassesSpatialFilters(info, test, pGroup, pEntity))
                            return true;
                        out.push_back(pEntity);
                        switch (eType)
                        {
                        case CLOSEST:
                        case FURTHEST:
                        {
                            const VisVector_cl p = pEntity->GetLockstepPosition();
                            const float dx = p.x - info.m_vPoint.x, dy = p.y - info.m_vPoint.y,
                                        dz = p.z - info.m_vPoint.z;
                            const float s = dx * dx + dy * dy + dz * dz;
                            if (eType == CLOSEST ? s < fBest : s > fBest)
                            {
                                fBest = s;
                                pResult = pEntity;
                            }
                            return true;
                        }
                        case RANDOM:
                        case ALL:
                            pResult = pEntity;
                            return true;
                        case FIRST:
                            pResult = pEntity;
                            return false;
                        default:
                            return true;
                        }
                    });
    if (eType == RANDOM && !out.empty())
        return PickRandom(out, SIG_GET_ENTITIES_SPATIAL);
    return pResult;
}

GameEntity* GameEntityManager::GetEntity(const char* szExpression, GameEntityTest& test, ReturnType_e eType)
{
    std::vector<GameEntity*> out;
    return GetEntities(out, szExpression, test, eType);
}

GameEntity* GameEntityManager::GetEntitySpatial(const char* szExpression, SpatialTestInfo& info,
                                                GameEntityTest& test, ReturnType_e eType)
{
    std::vector<GameEntity*> out;
    return GetEntitiesSpatial(out, szExpression, info, test, eType);
}

GameEntity* GameEntityManager::GetEntity(unsigned int iIndex, const char* szExpression, GameEntityTest& test)
{
    std::vector<GameEntity*> out;
    GetEntities(out, szExpression, test, ALL);
    return iIndex < out.size() ? out[iIndex] : nullptr;
}

int GameEntityManager::GetEntityIndex(GameEntity* pEntity, const char* szExpression, GameEntityTest& test)
{
    if (!pEntity || !pEntity->GetDefinition())
        return -1;
    std::vector<GameEntity*> out;
    GetEntities(out, szExpression, test, ALL);
    auto it = std::find(out.begin(), out.end(), pEntity);
    return it == out.end() ? -1 : static_cast<int>(it - out.begin());
}

// ---------------------------------------------------------------------------------------------
// Life

void GameEntityManager::Clear()
{
    // Hold every group while they are cleared: clearing one may release another.
    std::vector<VSmartPtr<EntityGroup>> groups;
    groups.reserve(m_Groups.size());
    for (const auto& entry : m_Groups)
        groups.push_back(entry.second);
    if (!EntityGroup::ClearPlainGroups(groups))
        for (const VSmartPtr<EntityGroup>& group : groups)
            group->Clear();
    m_Groups.clear();
    ForgetGroupMemo();
    groups.clear();
    if (m_pQuadTreeRoot)
        m_pQuadTreeRoot->Reset(true);
}

void GameEntityManager::DeInit()
{
    Clear();
    m_DefinitionMap.clear();
    m_Definitions.clear();
}

void GameEntityManager::OnSerialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        ar.WriteCount(static_cast<uint32_t>(m_Groups.size()));
        for (const auto& entry : m_Groups)
        {
            ar << entry.first.second;
            ar.WriteObject(entry.second.GetPtr());
        }
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed())
        return;
    if (iVersion <= 0 || iVersion > ARCHIVE_VERSION)
    {
        ar.Fail("entity group list of an unknown version");
        return;
    }
    // Each entry holds at least a name's length (4 bytes) and an object tag (1 byte).
    const uint32_t iCount = ar.ReadCount(5);
    std::set<std::string> names;
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        VString sName;
        ar >> sName;
        EntityGroup* pGroup = ar.ReadObject<EntityGroup>();
        if (ar.IsFailed())
            return;
        if (!pGroup)
        {
            ar.Fail("entity group list with a missing group");
            return;
        }
        if (!names.insert(sName.AsChar()).second)
        {
            ar.Fail("a group named twice");
            return;
        }
        StoreGroup(sName, pGroup);
    }
    // Every group a stored group links to (its listeners, a composite's operands) is stored too,
    // as GetGroup makes them; a record linking to one it does not name, or naming two groups
    // alike, would leave groups that hold each other and that nothing ever clears.
    std::set<const EntityGroup*> stored;
    for (const auto& entry : m_Groups)
        stored.insert(entry.second.GetPtr());
    auto isStored = [&stored](const EntityGroup* pGroup) { return !pGroup || stored.count(pGroup) != 0; };
    for (const auto& entry : m_Groups)
    {
        if (ar.IsFailed())
            break;
        const EntityGroup* pGroup = entry.second.GetPtr();
        bool bLinked = true;
        for (const VSmartPtr<CompositeEntityGroup>& listener : pGroup->GetListeners())
            bLinked = bLinked && isStored(listener.GetPtr());
        if (pGroup->IsComposite())
        {
            const auto* pComposite = static_cast<const CompositeEntityGroup*>(pGroup);
            bLinked = bLinked && isStored(pComposite->GetLeft()) && isStored(pComposite->GetRight());
        }
        if (!bLinked)
            ar.Fail("a group links to a group the record does not name");
    }
}
} // namespace TorvaneBase
