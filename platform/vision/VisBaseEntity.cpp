#include "vision/VisBaseEntity.h"

#include <algorithm>

V_IMPLEMENT_DYNCREATE(VisBaseEntity_cl, VisObject3D_cl, &g_VisionEngineModule)

bool VisBaseEntity_cl::GetMeshBoundingBox(VisBoundingBox_cl& box) const
{
    if (!m_spMesh || m_spMesh->GetNumOfVertices() <= 0)
        return false;
    VisVector_cl vMin = m_spMesh->GetVertexPosition(0);
    VisVector_cl vMax = vMin;
    for (int i = 1; i < m_spMesh->GetNumOfVertices(); ++i)
    {
        const VisVector_cl p = m_spMesh->GetVertexPosition(i);
        for (int c = 0; c < 3; ++c)
        {
            vMin[c] = std::min(vMin[c], p[c]);
            vMax[c] = std::max(vMax[c], p[c]);
        }
    }
    box = VisBoundingBox_cl(vMin, vMax);
    return true;
}

void VisBaseEntity_cl::DeleteThis()
{
    // The engine's list keeps an owned entity alive whatever its count says.
    if (m_bEngineOwned)
        return;
    delete this;
}
