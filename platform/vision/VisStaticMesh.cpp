/*
 * Keeps the scene's zones and makes scenery objects from file names. The mesh and prefab managers
 * work alike: a name gives one cached object until it is marked unavailable or the manager is
 * reset. A mesh then makes instances with a world box, which has the form FindZones takes to pick
 * the zones it touches; a prefab makes a positioned object directly.
 */
#include "vision/VisStaticMesh.h"

#include <algorithm>

namespace Vision
{
VisZoneManager_cl Zones;
}

namespace
{
bool Intersects(const VisBoundingBox_cl& a, const VisBoundingBox_cl& b)
{
    // Two boxes are apart when a gap separates them on at least one axis. The comparisons are
    // strict, so x ranges 0 to 10 and 10 to 20 still meet.
    return !(a.m_vMax.x < b.m_vMin.x || b.m_vMax.x < a.m_vMin.x || a.m_vMax.y < b.m_vMin.y ||
             b.m_vMax.y < a.m_vMin.y || a.m_vMax.z < b.m_vMin.z || b.m_vMax.z < a.m_vMin.z);
}
// Scenery meshes are pieces of about one sector's edge: 12800 units, 2000 high.
const VisBoundingBox_cl MESH_BOX(VisVector_cl(-6400, -6400, 0), VisVector_cl(6400, 6400, 2000));
} // namespace

std::vector<VisVisibilityZone_cl*> VisZoneManager_cl::FindZones(const VisBoundingBox_cl& box,
                                                                size_t iMax) const
{
    std::vector<VisVisibilityZone_cl*> zones;
    // A full result stops further additions, so the zones added earliest win, and an iMax of 0
    // gives an empty list.
    for (const auto& zone : m_Zones)
        if (zones.size() < iMax && Intersects(zone->GetBoundingBox(), box))
            zones.push_back(zone);
    return zones;
}

VisStaticMeshInstance_cl* VisStaticMesh_cl::CreateInstance(const VisMatrix4x4_cl& transform)
{
    // Starts inside out, so the first corner replaces both limits on each axis.
    VisBoundingBox_cl box(VisVector_cl(1e30f, 1e30f, 1e30f), VisVector_cl(-1e30f, -1e30f, -1e30f));
    // Each bit of i picks the maximum or minimum on one axis: i = 5 takes maximum x, minimum y,
    // maximum z.
    for (int i = 0; i < 8; ++i)
    {
        const VisVector_cl corner((i & 1) ? m_LocalBox.m_vMax.x : m_LocalBox.m_vMin.x,
                                  (i & 2) ? m_LocalBox.m_vMax.y : m_LocalBox.m_vMin.y,
                                  (i & 4) ? m_LocalBox.m_vMax.z : m_LocalBox.m_vMin.z);
        // A rotation can make any corner the outermost, so all eight are transformed. MESH_BOX
        // turned 45 degrees about z grows from 6400 to about 9051 units each way in x and y.
        const VisVector_cl p = transform.TransformPoint(corner);
        for (int a = 0; a < 3; ++a)
        {
            box.m_vMin[a] = std::min(box.m_vMin[a], p[a]);
            box.m_vMax[a] = std::max(box.m_vMax[a], p[a]);
        }
    }
    // The instance keeps a plain pointer to this mesh, so something else must hold the mesh while
    // the instance uses it.
    return new VisStaticMeshInstance_cl(this, transform, box);
}

VMeshManager* VMeshManager::GetMeshManager()
{
    static VMeshManager manager;
    return &manager;
}

VisStaticMesh_cl* VMeshManager::LoadStaticMeshFile(const char* szFile)
{
    if (!szFile || !*szFile ||
        std::find(m_Unavailable.begin(), m_Unavailable.end(), szFile) != m_Unavailable.end())
        return nullptr;
    VSmartPtr<VisStaticMesh_cl>& mesh = m_Meshes[szFile];
    if (!mesh)
        mesh = new VisStaticMesh_cl(szFile, MESH_BOX);
    return mesh;
}

void VMeshManager::SetUnavailable(const char* szFile, bool bUnavailable)
{
    m_Unavailable.erase(std::remove(m_Unavailable.begin(), m_Unavailable.end(), szFile), m_Unavailable.end());
    if (bUnavailable)
        m_Unavailable.push_back(szFile);
    m_Meshes.erase(szFile);
}

void VMeshManager::Reset()
{
    m_Meshes.clear();
    m_Unavailable.clear();
}

std::vector<VSmartPtr<VisTypedEngineObject_cl>> VPrefab::Instantiate(const VisVector_cl& vPosition) const
{
    VSmartPtr<VisObject3D_cl> object = new VisObject3D_cl();
    object->SetPosition(vPosition);
    // The returned smart pointer takes its own reference before the local one is released, so the
    // object outlives this call.
    return {VSmartPtr<VisTypedEngineObject_cl>(object.GetPtr())};
}

VPrefabManager& VPrefabManager::GlobalManager()
{
    static VPrefabManager manager;
    return manager;
}

VPrefab* VPrefabManager::LoadPrefab(const char* szFile)
{
    if (!szFile || !*szFile ||
        std::find(m_Unavailable.begin(), m_Unavailable.end(), szFile) != m_Unavailable.end())
        return nullptr;
    VSmartPtr<VPrefab>& prefab = m_Prefabs[szFile];
    if (!prefab)
        prefab = new VPrefab(szFile);
    return prefab;
}

void VPrefabManager::SetUnavailable(const char* szFile, bool bUnavailable)
{
    m_Unavailable.erase(std::remove(m_Unavailable.begin(), m_Unavailable.end(), szFile), m_Unavailable.end());
    if (bUnavailable)
        m_Unavailable.push_back(szFile);
    m_Prefabs.erase(szFile);
}

void VPrefabManager::Reset()
{
    m_Prefabs.clear();
    m_Unavailable.clear();
}
