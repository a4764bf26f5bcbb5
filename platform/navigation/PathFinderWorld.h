#pragma once
// Internal to the navigation library: what one query respects, gathered from the mesh and the
// collision context (the border, each obstacle set prepared or loose, the prepared graph).

#include "navigation/CollisionContext.h"
#include "navigation/Mesh.h"
#include "navigation/NavLayer.h"
#include "navigation/Obstacle.h"
#include "navigation/ObstacleSet.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"

#include <cstdint>
#include <vector>

namespace Navigation
{
// One source of obstacles in context order: a prepared layer or a list of loose polygons.
struct Source_s
{
    const Layer* m_pLayer = nullptr;
    std::vector<const Polygon_s*> m_Loose;
};

struct World_s
{
    size_t m_iSlot = 0;
    std::vector<Source_s> m_Sources; // the border first, then the sets in context order
    Scene m_All;                     // everything
    Scene m_Base;                    // what the base graph respects: the border and the base set
    Scene m_Overlay;                 // everything the base graph does not already respect
    const VisGraph* m_pBase = nullptr;
    std::vector<uint64_t> m_Key;

    // Empty again, keeping the lists' room for the next query on this thread.
    void Clear()
    {
        m_iSlot = 0;
        m_Sources.clear();
        for (Scene* s : {&m_All, &m_Base, &m_Overlay})
        {
            s->m_Layers.clear();
            s->m_Loose.clear();
            s->m_iRingSize = Scene().m_iRingSize;
        }
        m_pBase = nullptr;
        m_Key.clear();
    }
};

inline bool MakeWorld(const Mesh& mesh, const Shape& shape, CollisionContext* pContext, World_s& w)
{
    const int iSlot = mesh.ShapeSlot(shape);
    if (iSlot < 0 || !mesh.GetBorderGraph(size_t(iSlot)))
    {
        mesh.GetRoot().Report("NonFatal", "Query for a shape the mesh is not prepared for.");
        return false;
    }
    if (pContext && pContext->GetMesh() != &mesh)
    {
        mesh.GetRoot().Report("NonFatal", "Query with a collision context of another mesh.");
        return false;
    }
    w.m_iSlot = size_t(iSlot);
    const Layer& border = mesh.GetBorderLayer(w.m_iSlot);
    w.m_Sources.push_back(Source_s{&border, {}});
    w.m_All.m_Layers.push_back(&border);
    w.m_All.m_iRingSize = mesh.RingSize(border);
    w.m_Key.push_back(uint64_t(iSlot));
    const ObstacleSet::Prepared_s* pBasePrep = nullptr;
    int iBaseSize = -1;
    std::vector<const ObstacleSet::Prepared_s*> preps;
    if (pContext)
        for (int i = 0; i < pContext->GetSetCount(); ++i)
        {
            ObstacleSet* s = pContext->GetSet(i);
            const ObstacleSet::Prepared_s* p = s->PrepareForQuery(shape, w.m_iSlot);
            preps.push_back(p);
            if (p && p->m_bPath && s->Size() > iBaseSize)
            {
                pBasePrep = p;
                iBaseSize = s->Size();
            }
            w.m_Key.push_back(s->GetId());
            w.m_Key.push_back(s->GetChangeCount());
            w.m_Key.push_back(p ? (p->m_bPath ? 2 : 1) : 0);
        }
    w.m_Base.m_Layers.push_back(&border);
    if (pBasePrep)
    {
        w.m_pBase = &pBasePrep->m_Graph;
        w.m_All.m_iRingSize = mesh.RingSize(pBasePrep->m_Layer);
        w.m_Base.m_Layers.push_back(&pBasePrep->m_Layer);
    }
    else
        w.m_pBase = mesh.GetBorderGraph(w.m_iSlot);
    w.m_Overlay.m_iRingSize = w.m_All.m_iRingSize;
    for (size_t i = 0; i < preps.size(); ++i)
    {
        ObstacleSet* s = pContext->GetSet(int(i));
        Source_s src;
        if (preps[i])
        {
            src.m_pLayer = &preps[i]->m_Layer;
            w.m_All.m_Layers.push_back(src.m_pLayer);
            if (preps[i] != pBasePrep)
                w.m_Overlay.m_Layers.push_back(src.m_pLayer);
        }
        else
            for (int k = 0; k < s->Size(); ++k)
            {
                const Polygon_s* poly = &s->Get(k)->GetExpanded(w.m_iSlot);
                src.m_Loose.push_back(poly);
                w.m_All.m_Loose.push_back(poly);
                w.m_Overlay.m_Loose.push_back(poly);
            }
        w.m_Sources.push_back(std::move(src));
    }
    w.m_Key.push_back(reinterpret_cast<uintptr_t>(w.m_pBase));
    if (pContext)
        w.m_Key.push_back(pContext->GetConnectionChanges());
    return true;
}
} // namespace Navigation
