/*
 * Gives entities their mesh box, their end of life and their archive record. Saving and loading
 * take the same fields in the same order, so a change to one side needs the same change to the
 * other.
 */
#include "vision/VisBaseEntity.h"

#include "vision/VArchive.h"

V_IMPLEMENT_DYNCREATE(VisBaseEntity_cl, VisObject3D_cl, &g_VisionEngineModule)

bool VisBaseEntity_cl::GetMeshBoundingBox(VisBoundingBox_cl& box) const
{
    if (!m_spMesh || m_spMesh->GetNumOfVertices() <= 0)
        return false;
    box = VisBoundingBox_cl(m_spMesh->GetVertexMin(), m_spMesh->GetVertexMax());
    return true;
}

void VisBaseEntity_cl::DeleteThis()
{
    // The engine's list keeps an owned entity alive whatever its count says.
    if (m_bEngineOwned)
        return;
    delete this;
}

void VisBaseEntity_cl::Serialize(VArchive& ar)
{
    VisObject3D_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        ar.WriteValues(ENTITY_ARCHIVE_VERSION, m_iUniqueID, m_iVisibleMask, m_bCastShadows, m_bThink,
                       m_bPreThink, m_bHasCustomTraceBox);
        if (m_bHasCustomTraceBox)
            ar << m_CustomTraceBox.m_vMin << m_CustomTraceBox.m_vMax;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    // Stops before the version test, so a failed read is not reported as an unknown version.
    if (ar.IsFailed())
        return;
    if (iVersion != ENTITY_ARCHIVE_VERSION)
    {
        ar.Fail("unknown entity version");
        return;
    }
    ar >> m_iUniqueID >> m_iVisibleMask >> m_bCastShadows >> m_bThink >> m_bPreThink >> m_bHasCustomTraceBox;
    // The GUID was read straight into the member, past SetUniqueIDInternal; without this count,
    // orders kept by GUID would still pass as current.
    CountUniqueIDWrite();
    if (m_bHasCustomTraceBox)
    {
        ar >> m_CustomTraceBox.m_vMin >> m_CustomTraceBox.m_vMax;
        m_iCustomTraceBoxStamp = NextPoseStamp();
    }
}
