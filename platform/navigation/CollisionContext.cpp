/*
 * Ties obstacle sets of one mesh and a table of off-mesh connections together for queries. The
 * link to a set is kept on both sides: adding or removing a set here also attaches or detaches
 * this context at the set, and the destructor detaches whatever is left. Adding or removing a
 * connection raises a change counter, by which a reader can tell that the table differs from what
 * it last saw.
 */
#include "navigation/CollisionContext.h"

#include "navigation/Mesh.h"
#include "navigation/ObstacleSet.h"
#include "navigation/PathFinder.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"

#include <algorithm>

namespace Navigation
{
CollisionContext::CollisionContext(Mesh* pMesh) : m_pMesh(pMesh) {}

CollisionContext::~CollisionContext()
{
    // The list holds plain pointers, so a set has to leave it before the set is freed.
    // DetachContext must not call RemoveSet in turn, since an erase would upset this loop.
    for (ObstacleSet* s : m_Sets)
        s->DetachContext(this);
}

bool CollisionContext::AddSet(ObstacleSet* pSet)
{
    if (!pSet || pSet->GetMesh() != m_pMesh || IncludesSet(pSet))
        return false;
    m_Sets.push_back(pSet);
    pSet->AttachContext(this);
    return true;
}

bool CollisionContext::RemoveSet(ObstacleSet* pSet)
{
    auto it = std::find(m_Sets.begin(), m_Sets.end(), pSet);
    if (it == m_Sets.end())
        return false;
    m_Sets.erase(it);
    pSet->DetachContext(this);
    return true;
}

bool CollisionContext::IncludesSet(const ObstacleSet* pSet) const
{
    return std::find(m_Sets.begin(), m_Sets.end(), pSet) != m_Sets.end();
}

bool CollisionContext::Prepare(const Shape& shape)
{
    const int iSlot = m_pMesh->ShapeSlot(shape);
    if (iSlot < 0)
    {
        m_pMesh->GetRoot().Report("NonFatal", "Collision context prepared for a shape the mesh is not prepared for.");
        return false;
    }
    for (ObstacleSet* s : m_Sets)
        s->PrepareForQuery(shape, size_t(iSlot));
    return true;
}

int CollisionContext::AddConnection(const Position_s& from, const Position_s& to, int32_t iCostForward,
                                    int32_t iCostBack, int32_t iIdForward, int32_t iIdBack)
{
    if (!m_pMesh->PositionIsValid(from) || !m_pMesh->PositionIsValid(to) || iCostForward < 0 || iCostBack < 0 ||
        iIdForward == -1 || iIdBack == -1)
    {
        m_pMesh->GetRoot().Report("NonFatal", "Off-mesh connection refused: an end is off the mesh, a cost is "
                                              "negative or an id is -1.");
        return -1;
    }
    size_t iHandle = 0;
    while (iHandle < m_Connections.size() && m_Connections[iHandle].m_bInUse)
        ++iHandle;
    if (iHandle == m_Connections.size())
        m_Connections.emplace_back();
    // Taken only after emplace_back, which may move the elements.
    Connection_s& c = m_Connections[iHandle];
    c = Connection_s{true, from, to, iCostForward, iCostBack, iIdForward, iIdBack};
    ++m_iConnectionChanges;
    return int(iHandle);
}

bool CollisionContext::RemoveConnection(int iHandle)
{
    if (iHandle < 0 || size_t(iHandle) >= m_Connections.size() || !m_Connections[size_t(iHandle)].m_bInUse)
        return false;
    // Resets the entry instead of erasing it, so that the handles of later connections keep their
    // meaning.
    m_Connections[size_t(iHandle)] = Connection_s();
    ++m_iConnectionChanges;
    return true;
}
} // namespace Navigation
