/*
 * Constructs nodes whose rotation is filled from the start: the identity by default or for a null
 * argument, otherwise the given matrix.
 */
#include "entities/Node.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Node, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
constexpr float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

Node::Node()
{
    SetRotation(IDENTITY);
}

Node::Node(const char* szName, const VisVector_cl& vPosition, const float rotation[9])
    : m_sName(szName), m_vPosition(vPosition)
{
    SetRotation(rotation ? rotation : IDENTITY);
}

void Node::SetRotation(const float rotation[9])
{
    // Copies all nine values, so the caller's array need not outlive the call.
    for (int i = 0; i < 9; ++i)
        m_Rotation[i] = rotation[i];
}
} // namespace TorvaneBase
