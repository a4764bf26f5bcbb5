/*
 * Keeps the membership of obstacles in sets, and the search data derived from it, in step. Each
 * member is recorded twice: in the set's list, and on the obstacle as the set with its slot in
 * that list, so every edit has to touch both sides. Edits end in Changed, which withdraws the
 * prepared data and keeps finished graphs as a basis. DoPrepare then rebuilds per shape slot, the
 * collision layer first and the graph on top of it. Queries look the result up by slot.
 */
#include "navigation/ObstacleSet.h"

#include "navigation/CollisionContext.h"
#include "navigation/Mesh.h"
#include "navigation/NavOptions.h"
#include "navigation/Obstacle.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"

#include <algorithm>

namespace Navigation
{
ObstacleSet::ObstacleSet(Mesh* pMesh, uint64_t iId, const char* const* pOptions) : m_pMesh(pMesh), m_iId(iId)
{
    m_bMarkForPreprocessing = OptionIsTrue(pOptions, "markForPreprocessing");
    m_bWarnOnImplicit = OptionIsTrue(pOptions, "warnOnImplicitStateChanges");
    // "0" gives one thread and "200" gives 64.
    m_iThreads = std::clamp(OptionInt(pOptions, "preparationThreads", 1), 1, 64);
}

namespace
{
// Where the obstacle's membership of the set is recorded (an obstacle is in a few sets at most).
size_t MembershipOf(const ObstacleSet* pSet, const std::vector<ObstacleSet*>& sets)
{
    // Equals sets.size() when the set is not listed, which Remove tests for; the other callers
    // walk members, whose entry exists.
    return size_t(std::find(sets.begin(), sets.end(), pSet) - sets.begin());
}
} // namespace

ObstacleSet::~ObstacleSet()
{
    // Only the back references go; the obstacles themselves live on.
    for (Obstacle* o : m_Obstacles)
        if (o)
        {
            const size_t k = MembershipOf(this, o->m_Sets);
            o->m_Sets.erase(o->m_Sets.begin() + std::ptrdiff_t(k));
            o->m_SetSlots.erase(o->m_SetSlots.begin() + std::ptrdiff_t(k));
        }
    // A copy is walked, so that a DetachContext call during the loop, which erases from
    // m_Contexts, cannot upset the iteration.
    const std::vector<CollisionContext*> contexts = m_Contexts;
    for (CollisionContext* c : contexts)
        c->RemoveSet(this);
}

void ObstacleSet::Changed()
{
    ++m_iChanges;
    // The last graph prepared for a shape stays as the basis of the next preparation for it,
    // hidden from every query.
    for (std::shared_ptr<Prepared_s>& p : m_Prepared)
        if (p->m_bPath)
        {
            // One basis per slot: a newer graph replaces the older one. Data prepared for
            // collision only is not kept.
            auto it = std::find_if(m_Basis.begin(), m_Basis.end(), [&](const std::shared_ptr<const Prepared_s>& b)
                                   { return b->m_iSlot == p->m_iSlot; });
            if (it != m_Basis.end())
                *it = std::move(p);
            else
                m_Basis.push_back(std::move(p));
        }
    // Entries moved into the basis are null by now, so none may stay in the list: lookups
    // dereference each one.
    m_Prepared.clear();
}

bool ObstacleSet::Add(Obstacle* pObstacle)
{
    if (!pObstacle || pObstacle->GetMesh() != m_pMesh || Includes(pObstacle))
        return false;
    pObstacle->m_Sets.push_back(this);
    // The slot is the list's size before the push, holes counted: with five entries, two of them
    // null, the new member gets slot 5.
    pObstacle->m_SetSlots.push_back(m_Obstacles.size());
    m_Obstacles.push_back(pObstacle);
    Changed();
    return true;
}

bool ObstacleSet::Remove(Obstacle* pObstacle)
{
    if (!pObstacle)
        return false;
    const size_t k = MembershipOf(this, pObstacle->m_Sets);
    if (k == pObstacle->m_Sets.size())
        return false;
    // The recorded slot saves a search through the members. It has to be used before the erase
    // below drops it.
    m_Obstacles[pObstacle->m_SetSlots[k]] = nullptr;
    // In a list of ten, the fifth hole gives 10 > 10 and nothing moves; the sixth gives 12 > 10
    // and the four members left are moved together.
    ++m_iHoles;
    // Both lists lose the same index, as they are read in parallel.
    pObstacle->m_Sets.erase(pObstacle->m_Sets.begin() + std::ptrdiff_t(k));
    pObstacle->m_SetSlots.erase(pObstacle->m_SetSlots.begin() + std::ptrdiff_t(k));
    // Closed once they are as many as the members: each compaction is paid for by as many
    // removals as it moves members.
    if (m_iHoles * 2 > m_Obstacles.size())
        Compact();
    Changed();
    return true;
}

void ObstacleSet::Compact() const
{
    if (m_iHoles == 0)
        return;
    // The write position never passes the read position, so no unread member is overwritten. [A,
    // null, B] becomes [A, B], and B's recorded slot goes from 2 to 1.
    size_t iTo = 0;
    for (Obstacle* o : m_Obstacles)
        if (o)
        {
            o->m_SetSlots[MembershipOf(this, o->m_Sets)] = iTo;
            m_Obstacles[iTo++] = o;
        }
    m_Obstacles.resize(iTo);
    m_iHoles = 0;
}

bool ObstacleSet::Includes(const Obstacle* pObstacle) const
{
    // Searches the obstacle's own short list of sets, not the members.
    return pObstacle &&
           std::find(pObstacle->m_Sets.begin(), pObstacle->m_Sets.end(), this) != pObstacle->m_Sets.end();
}

Obstacle* ObstacleSet::Get(int i) const
{
    // Positions count members, not slots: after B leaves A, B, C, Get(1) is C.
    Compact();
    return i >= 0 && size_t(i) < m_Obstacles.size() ? m_Obstacles[size_t(i)] : nullptr;
}

void ObstacleSet::Clear()
{
    // The obstacles stay alive and attached contexts stay attached; only the membership ends, on
    // both sides.
    for (Obstacle* o : m_Obstacles)
        if (o)
        {
            const size_t k = MembershipOf(this, o->m_Sets);
            o->m_Sets.erase(o->m_Sets.begin() + std::ptrdiff_t(k));
            o->m_SetSlots.erase(o->m_SetSlots.begin() + std::ptrdiff_t(k));
        }
    m_Obstacles.clear();
    m_iHoles = 0;
    Changed();
}

void ObstacleSet::DestroyMembers()
{
    DestroyMembers({});
}

void ObstacleSet::DestroyMembers(std::span<ObstacleSet* const> going)
{
    // With the holes closed, the loop below needs no null test and m_iHoles is already zero for
    // the emptied list.
    Compact();
    const std::vector<Obstacle*> members = std::move(m_Obstacles);
    m_Obstacles.clear();
    for (Obstacle* o : members)
    {
        // Its memberships filtered in place: this set's and the going sets' dropped.
        size_t iKept = 0;
        // With this set A, a going set B and another set C, the lists [A, C, B] and [3, 7, 1]
        // shrink to [C] and [7], and entry 1 of B's list becomes null.
        for (size_t k = 0; k < o->m_Sets.size(); ++k)
        {
            ObstacleSet* s = o->m_Sets[k];
            if (s == this)
                continue;
            if (std::find(going.begin(), going.end(), s) != going.end())
            {
                s->m_Obstacles[o->m_SetSlots[k]] = nullptr;
                ++s->m_iHoles;
                continue;
            }
            // iKept is at most k, so this overwrites only entries already read.
            o->m_Sets[iKept] = s;
            o->m_SetSlots[iKept] = o->m_SetSlots[k];
            ++iKept;
        }
        o->m_Sets.resize(iKept);
        o->m_SetSlots.resize(iKept);
        // Destroy now meets the kept sets alone, and its Remove calls Changed on each of them.
        o->Destroy();
    }
    // Once for the whole batch, even when the set had no members.
    Changed();
    // Their lists were edited directly above, so their change counts and prepared data catch up
    // here. The sets must still be alive at this point.
    for (ObstacleSet* s : going)
        if (s && s != this)
            s->Changed();
}

// An entry may hold the collision layer alone; callers that need the graph check m_bPath as well.
const ObstacleSet::Prepared_s* ObstacleSet::GetPrepared(size_t iSlot) const
{
    for (const auto& p : m_Prepared)
        if (p->m_iSlot == iSlot)
            return p.get();
    return nullptr;
}

ObstacleSet::Prepared_s* ObstacleSet::FindOrAdd(size_t iSlot)
{
    for (auto& p : m_Prepared)
        if (p->m_iSlot == iSlot)
            return p.get();
    // Each entry is its own heap object, so pointers handed out earlier survive the list's growth.
    m_Prepared.push_back(std::make_shared<Prepared_s>());
    m_Prepared.back()->m_iSlot = iSlot;
    return m_Prepared.back().get();
}

// Each step is skipped when its flag is set, so asking for paths after collision reuses the layer,
// and asking again does nothing.
bool ObstacleSet::DoPrepare(size_t iSlot, bool bPath)
{
    Prepared_s* p = FindOrAdd(iSlot);
    if (!p->m_bCollision)
    {
        std::vector<Polygon_s> polys;
        // Read in place (the worker prepares a set here while the main thread may read others):
        // the holes are skipped, not closed.
        polys.reserve(m_Obstacles.size() - m_iHoles);
        for (const Obstacle* o : m_Obstacles)
            if (o)
                polys.push_back(o->GetExpanded(iSlot));
        p->m_Layer.Build(std::move(polys));
        p->m_bCollision = true;
    }
    if (bPath && !p->m_bPath)
    {
        const Layer& border = m_pMesh->GetBorderLayer(iSlot);
        Scene scene;
        scene.m_Layers = {&border, &p->m_Layer};
        scene.m_iRingSize = m_pMesh->RingSize(p->m_Layer);
        const Mesh* pMesh = m_pMesh;
        const auto onMesh = [pMesh](const Point_s& c) { return pMesh->CellAt(c) >= 0; };
        // The nearer of the set's own last graph and the last one any set of the mesh prepared
        // (in a double-buffered pair that is the other set's, one change behind instead of two).
        auto it = std::find_if(m_Basis.begin(), m_Basis.end(),
                               [&](const std::shared_ptr<const Prepared_s>& b) { return b->m_iSlot == iSlot; });
        std::shared_ptr<const Prepared_s> pBasis;
        if (it != m_Basis.end())
        {
            // Taken out of the list: the graph finished below becomes the slot's next basis when
            // the set changes.
            pBasis = std::move(*it);
            m_Basis.erase(it);
        }
        // The basis with fewer polygon changes wins: two for the set's own against one for the
        // mesh's picks the mesh's. On a tie the set's own stays.
        if (std::shared_ptr<const Prepared_s> pLast = m_pMesh->LastPrepared(iSlot); pLast && pLast != pBasis)
            if (!pBasis || PolygonChanges(pLast->m_Layer.GetPolys(), p->m_Layer.GetPolys()) <
                               PolygonChanges(pBasis->m_Layer.GetPolys(), p->m_Layer.GetPolys()))
                pBasis = std::move(pLast);
        // Cheapest way first: copy the graph when nothing differs, else update it from the basis,
        // else build from scratch when there is no basis or BuildFrom returns false.
        if (pBasis && PolygonChanges(pBasis->m_Layer.GetPolys(), p->m_Layer.GetPolys()) == 0)
            // The same polygons on the same ground: a build would make the basis's graph again.
            p->m_Graph = pBasis->m_Graph;
        else if (!pBasis || !p->m_Graph.BuildFrom(
                                pBasis->m_Graph, {&border.GetPolys(), &pBasis->m_Layer.GetPolys()},
                                {&border.GetPolys(), &p->m_Layer.GetPolys()}, scene, onMesh, m_iThreads))
            p->m_Graph.Build({&border.GetPolys(), &p->m_Layer.GetPolys()}, scene, onMesh, m_iThreads);
        pBasis.reset();
        // Set only once the graph is complete. From KeepPrepared on, other sets may read this
        // entry, so it must not be modified again.
        p->m_bPath = true;
        // Finds the shared pointer that owns p, since the mesh has to share ownership and a raw
        // pointer cannot give it that.
        for (const std::shared_ptr<Prepared_s>& q : m_Prepared)
            if (q.get() == p)
                m_pMesh->KeepPrepared(q);
    }
    return true;
}

bool ObstacleSet::PrepareCollision(const Shape& shape)
{
    const int iSlot = m_pMesh->ShapeSlot(shape);
    if (iSlot < 0)
    {
        m_pMesh->GetRoot().Report("NonFatal",
                                  "Obstacle set preparation for a shape the mesh is not prepared for.");
        return false;
    }
    return DoPrepare(size_t(iSlot), false);
}

bool ObstacleSet::PreparePathfinding(const Shape& shape)
{
    const int iSlot = m_pMesh->ShapeSlot(shape);
    if (iSlot < 0)
    {
        m_pMesh->GetRoot().Report("NonFatal",
                                  "Obstacle set preparation for a shape the mesh is not prepared for.");
        return false;
    }
    return DoPrepare(size_t(iSlot), true);
}

bool ObstacleSet::IsPreparedForCollision(const Shape& shape) const
{
    const int iSlot = m_pMesh->ShapeSlot(shape);
    // An entry is enough: only DoPrepare adds them, and it builds the collision layer in the same
    // call.
    return iSlot >= 0 && GetPrepared(size_t(iSlot)) != nullptr;
}

bool ObstacleSet::IsPreparedForPathfinding(const Shape& shape) const
{
    const int iSlot = m_pMesh->ShapeSlot(shape);
    const Prepared_s* p = iSlot >= 0 ? GetPrepared(size_t(iSlot)) : nullptr;
    return p && p->m_bPath;
}

const ObstacleSet::Prepared_s* ObstacleSet::PrepareForQuery(const Shape& shape, size_t iSlot)
{
    const Prepared_s* p = GetPrepared(iSlot);
    // For an unmarked set the result may be null or lack the graph, and the caller has to cope
    // with both.
    if ((p && p->m_bPath) || !m_bMarkForPreprocessing)
        return p;
    if (m_bWarnOnImplicit)
    {
        // Key, value and closing null; the value points into sId, which therefore has to outlive
        // the call.
        const char* attributes[] = {"shape", nullptr, nullptr};
        const std::string sId = std::to_string(shape.GetId());
        attributes[1] = sId.c_str();
        m_pMesh->GetRoot().Report("Warning", "Obstacle set prepared implicitly by a query after it changed.",
                                  attributes);
    }
    DoPrepare(iSlot, true);
    // Looked up again because p was read before the preparation and may be null.
    return GetPrepared(iSlot);
}

int32_t ObstacleSet::ConnectedRegion(const Shape& shape, const Position_s& pos) const
{
    const int iSlot = m_pMesh->ShapeSlot(shape);
    const Prepared_s* p = iSlot >= 0 ? GetPrepared(size_t(iSlot)) : nullptr;
    if (!p || !p->m_bPath)
    {
        m_pMesh->GetRoot().Report("NonFatal",
                                  "Connected region asked of an obstacle set not prepared for the shape.");
        return -1;
    }
    const Point_s pt = pos.ToPoint();
    if (!m_pMesh->PositionIsValid(pos))
        return -1;
    Scene scene;
    // Only the border and this set's layer count, matching what the graph was built from.
    scene.m_Layers = {&m_pMesh->GetBorderLayer(size_t(iSlot)), &p->m_Layer};
    if (scene.PointBlocked(pt))
        return -1;
    return p->m_Graph.RegionOf(pt, scene);
}

int32_t ObstacleSet::RegionCount(const Shape& shape) const
{
    const int iSlot = m_pMesh->ShapeSlot(shape);
    const Prepared_s* p = iSlot >= 0 ? GetPrepared(size_t(iSlot)) : nullptr;
    // Unlike ConnectedRegion, an unprepared set is not reported here.
    return p && p->m_bPath ? p->m_Graph.RegionTotal() : -1;
}

void ObstacleSet::AttachContext(CollisionContext* pContext)
{
    m_Contexts.push_back(pContext);
}

void ObstacleSet::DetachContext(CollisionContext* pContext)
{
    // Removes one entry at most; a context that is not attached is ignored.
    auto it = std::find(m_Contexts.begin(), m_Contexts.end(), pContext);
    if (it != m_Contexts.end())
        m_Contexts.erase(it);
}
} // namespace Navigation
