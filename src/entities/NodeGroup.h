#pragma once
// A named list of nodes, in the order they were read or made. Definitions hold node groups
// that every entity of the definition shares; an entity may hold one of its own.

#include "entities/Node.h"

#include <vector>

namespace TorvaneBase
{
class NodeGroup : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(NodeGroup)

public:
    NodeGroup() = default;
    explicit NodeGroup(const char* szName) : m_sName(szName) {}

    const VString& GetName() const { return m_sName; }
    void SetName(const char* szName) { m_sName = szName; }

    void AddNode(Node* pNode);
    int GetCount() const { return static_cast<int>(m_Nodes.size()); }
    // The node at an index; out of range a warning naming the group, and null.
    Node* GetNode(int iIndex) const;
    // The first node of that exact name, or null.
    Node* FindNode(const char* szName) const;
    void Clear() { m_Nodes.clear(); }

private:
    VString m_sName;
    std::vector<VSmartPtr<Node>> m_Nodes;
};
} // namespace TorvaneBase
