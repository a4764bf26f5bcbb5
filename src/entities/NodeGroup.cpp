/*
 * Stores nodes through smart pointers and hands them out as raw pointers by index or name, with
 * null for a miss.
 */
#include "entities/NodeGroup.h"

#include "framework/LibraryStartup.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(NodeGroup, VisTypedEngineObject_cl, &g_TorvaneModule)

void NodeGroup::AddNode(Node* pNode)
{
    // Null is kept out here, which is why FindNode can dereference every element unchecked.
    if (pNode)
        m_Nodes.emplace_back(pNode);
}

Node* NodeGroup::GetNode(int iIndex) const
{
    if (iIndex >= 0 && iIndex < GetCount())
        return m_Nodes[static_cast<size_t>(iIndex)].GetPtr();
    Vision::Error.Warning("NodeGroup::Get : Index '%d' out of bounds of node group '%s'; Aborting.", iIndex,
                          m_sName.AsChar());
    return nullptr;
}

Node* NodeGroup::FindNode(const char* szName) const
{
    if (!szName)
        return nullptr;
    // Searches in insertion order, so of two nodes with one name the earlier is returned.
    for (const VSmartPtr<Node>& node : m_Nodes)
        if (node->GetName() == szName)
            return node.GetPtr();
    return nullptr;
}
} // namespace TorvaneBase
