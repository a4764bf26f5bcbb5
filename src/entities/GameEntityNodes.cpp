// GameEntity: its nodes (the own node group or the definition's) in local, world and lockstep
// space, and the perimeter nodes made for a static entity whose definition has none.

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "entities/MathUtils.h"
#include "entities/Node.h"
#include "entities/NodeGroup.h"
#include "nimbral/StringUtils.h"
#include "vision/VisMatrix.h"

namespace TorvaneBase
{
namespace
{
// The node's rotation is nine floats laid out row by row, so entry 5 lands in row 1, column 2 (3 *
// 1 + 2). The translation is the node's position, so the matrix takes points from the node's frame
// into the entity's.
VisMatrix4x4_cl NodeMatrix(const Node& node)
{
    VisMatrix4x4_cl m;
    const float* r = node.GetRotation();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m.At(row, col) = r[3 * row + col];
    m.SetTranslation(node.GetPosition());
    return m;
}
} // namespace

// An own group with at least one node hides the definition completely: szGroup is then ignored,
// and a name the own group lacks is not looked up in the definition. The definition answers only
// while the own group is empty.
const Node* GameEntity::FindNamedNode(const char* szGroup, const char* szNode)
{
    if (m_NodeGroup.GetCount() > 0)
        return m_NodeGroup.FindNode(szNode);
    return m_pDefinition ? m_pDefinition->FindNode(szGroup, szNode) : nullptr;
}

// With bOwnByNameOnly false the own group answers for whatever group was asked; with true its name
// must match szGroup, ignoring case. Unlike FindNamedNode, a miss goes on to the definition with
// the same index: with 4 own nodes, index 6 asks for node 6 of the definition's group, not node 2.
const Node* GameEntity::FindIndexedNode(const char* szGroup, int iIndex, bool bOwnByNameOnly)
{
    if (m_NodeGroup.GetCount() > 0 &&
        (!bOwnByNameOnly ||
         Nimbral::StringUtils::EqualsNoCase(m_NodeGroup.GetName().c_str(), szGroup ? szGroup : "")))
    {
        // An index beyond the own group's end warns there and goes on in the definition.
        if (Node* pNode = m_NodeGroup.GetNode(iIndex))
            return pNode;
    }
    NodeGroup* pGroup = m_pDefinition ? m_pDefinition->FindNodeGroup(szGroup) : nullptr;
    return pGroup ? pGroup->GetNode(iIndex) : nullptr;
}

// The result says only whether there was a node. An iSpace other than the three handled leaves
// vOut as it was and still returns true.
bool GameEntity::GetNodePosition(const Node* pNode, VisVector_cl& vOut, int iSpace)
{
    if (!pNode)
        return false;
    if (iSpace == NODE_SPACE_LOCAL)
        vOut = pNode->GetPosition();
    else if (iSpace == NODE_SPACE_WORLD)
        vOut = GetWorldMatrix().TransformPoint(pNode->GetPosition());
    else if (iSpace == NODE_SPACE_LOCKSTEP)
        vOut = GetLockstepMatrix().TransformPoint(pNode->GetPosition());
    return true;
}

bool GameEntity::GetNodePosition(const char* szGroup, const char* szNode, VisVector_cl& vOut, int iSpace)
{
    return GetNodePosition(FindNamedNode(szGroup, szNode), vOut, iSpace);
}

bool GameEntity::GetNodePosition(const char* szNode, VisVector_cl& vOut, int iSpace)
{
    return GetNodePosition("", szNode, vOut, iSpace);
}

// Here the own group answers only under its own name, while the indexed transform and rotation
// take it under any name.
bool GameEntity::GetNodePosition(const char* szGroup, int iIndex, VisVector_cl& vOut, int iSpace)
{
    return GetNodePosition(FindIndexedNode(szGroup, iIndex, true), vOut, iSpace);
}

bool GameEntity::GetNodeTransform(const Node* pNode, VisMatrix4x4_cl& out, int iSpace)
{
    if (!pNode)
        return false;
    if (iSpace == NODE_SPACE_LOCAL)
        out = NodeMatrix(*pNode);
    else if (iSpace == NODE_SPACE_WORLD || iSpace == NODE_SPACE_LOCKSTEP)
    {
        // The node's frame carried into the entity's: the node's point lands where
        // GetNodePosition puts it.
        out = iSpace == NODE_SPACE_WORLD ? GetWorldMatrix() : GetLockstepMatrix();
        // The product is written back into out, so out must already hold the entity's matrix, and
        // the order of the two operands matters.
        MultiplyMatrix4x4(out, NodeMatrix(*pNode));
    }
    return true;
}

bool GameEntity::GetNodeTransform(const char* szGroup, const char* szNode, VisMatrix4x4_cl& out, int iSpace)
{
    return GetNodeTransform(FindNamedNode(szGroup, szNode), out, iSpace);
}

bool GameEntity::GetNodeTransform(const char* szNode, VisMatrix4x4_cl& out, int iSpace)
{
    return GetNodeTransform("", szNode, out, iSpace);
}

bool GameEntity::GetNodeTransform(const char* szGroup, int iIndex, VisMatrix4x4_cl& out, int iSpace)
{
    return GetNodeTransform(FindIndexedNode(szGroup, iIndex, false), out, iSpace);
}

// Local space copies the node's own nine floats; the other two spaces take the upper 3x3 part of
// GetNodeTransform's result, so rotation and transform agree.
bool GameEntity::GetNodeRotation(const Node* pNode, VisMatrix3x3_cl& out, int iSpace)
{
    if (!pNode)
        return false;
    if (iSpace == NODE_SPACE_LOCAL)
    {
        for (int i = 0; i < 9; ++i)
            out.m[i] = pNode->GetRotation()[i];
        return true;
    }
    // For any other space GetNodeTransform would leave the local matrix unfilled, so this returns
    // before anything is copied from it.
    if (iSpace != NODE_SPACE_WORLD && iSpace != NODE_SPACE_LOCKSTEP)
        return true;
    VisMatrix4x4_cl transform;
    GetNodeTransform(pNode, transform, iSpace);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.At(r, c) = transform.At(r, c);
    return true;
}

bool GameEntity::GetNodeRotation(const char* szGroup, const char* szNode, VisMatrix3x3_cl& out, int iSpace)
{
    return GetNodeRotation(FindNamedNode(szGroup, szNode), out, iSpace);
}

bool GameEntity::GetNodeRotation(const char* szNode, VisMatrix3x3_cl& out, int iSpace)
{
    return GetNodeRotation("", szNode, out, iSpace);
}

bool GameEntity::GetNodeRotation(const char* szGroup, int iIndex, VisMatrix3x3_cl& out, int iSpace)
{
    return GetNodeRotation(FindIndexedNode(szGroup, iIndex, false), out, iSpace);
}

// An empty own group is passed over even when its name matches. The pointer may lead to the
// entity's own member, so the caller must neither delete it nor keep it beyond the entity.
NodeGroup* GameEntity::GetNodeGroup(const char* szName)
{
    if (m_NodeGroup.GetCount() > 0 &&
        Nimbral::StringUtils::EqualsNoCase(m_NodeGroup.GetName().c_str(), szName ? szName : ""))
        return &m_NodeGroup;
    return m_pDefinition ? m_pDefinition->FindNodeGroup(szName) : nullptr;
}

// The own group is matched without regard to case, but the definition's names are compared
// exactly: "perimeter" finds an own group called "Perimeter", not one of the definition's.
int GameEntity::GetNumNodesInGroup(const char* szName)
{
    if (m_NodeGroup.GetCount() > 0 &&
        Nimbral::StringUtils::EqualsNoCase(m_NodeGroup.GetName().c_str(), szName ? szName : ""))
        return m_NodeGroup.GetCount();
    // A null name can match only the own group; it must not reach the string comparison in the
    // loop.
    if (!m_pDefinition || !szName)
        return 0;
    for (const VSmartPtr<NodeGroup>& group : m_pDefinition->GetNodeGroups())
        if (group->GetName() == szName)
            return group->GetCount();
    return 0;
}

// The new group goes to the definition, not to this entity, so the next static entity with the
// same definition finds it in the check below and makes nothing.
void GameEntity::UpdatePerimeterNodes()
{
    if (!m_bStatic || m_NodeGroup.GetCount() > 0 || !m_pDefinition ||
        m_pDefinition->FindNodeGroup("Perimeter"))
        return;
    VSmartPtr<NodeGroup> spGroup = new NodeGroup("Perimeter");
    GameEntityManager::sm_singleton.GeneratePerimeterNodes(this, spGroup, 100.0f, 80.0f);
    m_pDefinition->AddNodeGroup(spGroup);
    // Called after the group has joined the definition, so the handler can already look it up.
    DoFunction("OnPerimeterNodesUpdated");
}
} // namespace TorvaneBase
