#pragma once
// Static meshes, their placed instances, prefabs and visibility zones, as far as the game
// places scenery with them. Headless: a mesh file loads by name (unless made unavailable) with
// a fixed local box; an instance keeps its transform, world box and zones; a prefab makes one
// 3-D object where it is instantiated; zones keep their box and links.

#include "vision/VRefCounter.h"
#include "vision/VisBoundingBox.h"
#include "vision/VisMatrix.h"
#include "vision/VisObject3D.h"

#include <map>
#include <string>
#include <vector>

class VisVisibilityZone_cl : public VRefCounter
{
public:
    explicit VisVisibilityZone_cl(const VisBoundingBox_cl& box) : m_Box(box) {}
    const VisBoundingBox_cl& GetBoundingBox() const { return m_Box; }
    void AddVisibilityZone(VisVisibilityZone_cl* pZone) { m_Links.push_back(pZone); }
    const std::vector<VisVisibilityZone_cl*>& GetLinks() const { return m_Links; }

private:
    VisBoundingBox_cl m_Box;
    std::vector<VisVisibilityZone_cl*> m_Links;
};

// The scene's visibility zones (kept until the scene is reset).
class VisZoneManager_cl
{
public:
    void AddZone(VisVisibilityZone_cl* pZone) { m_Zones.push_back(pZone); }
    // The zones whose boxes intersect the box (touching counts), at most iMax, in scene order.
    std::vector<VisVisibilityZone_cl*> FindZones(const VisBoundingBox_cl& box, size_t iMax) const;
    size_t GetZoneCount() const { return m_Zones.size(); }
    void Reset() { m_Zones.clear(); }

private:
    std::vector<VSmartPtr<VisVisibilityZone_cl>> m_Zones;
};

class VisStaticMesh_cl;

class VisStaticMeshInstance_cl : public VRefCounter
{
public:
    VisStaticMeshInstance_cl(VisStaticMesh_cl* pMesh, const VisMatrix4x4_cl& transform,
                             const VisBoundingBox_cl& box)
        : m_pMesh(pMesh), m_Transform(transform), m_Box(box)
    {
    }
    VisStaticMesh_cl* GetMesh() const { return m_pMesh; }
    const VisMatrix4x4_cl& GetTransform() const { return m_Transform; }
    VisBoundingBox_cl& GetBoundingBox() { return m_Box; }
    // The zones the instance's geometry is put into.
    std::vector<VisVisibilityZone_cl*> m_Zones;

private:
    VisStaticMesh_cl* m_pMesh;
    VisMatrix4x4_cl m_Transform;
    VisBoundingBox_cl m_Box;
};

class VisStaticMesh_cl : public VRefCounter
{
public:
    VisStaticMesh_cl(const char* szFile, const VisBoundingBox_cl& box) : m_sFile(szFile), m_LocalBox(box) {}
    const std::string& GetFilename() const { return m_sFile; }
    // A new instance at the transform; its world box holds the transformed local box.
    VisStaticMeshInstance_cl* CreateInstance(const VisMatrix4x4_cl& transform);

private:
    std::string m_sFile;
    VisBoundingBox_cl m_LocalBox;
};

// The resource manager "Static/Dynamic Meshes".
class VMeshManager
{
public:
    static VMeshManager* GetMeshManager();
    // The mesh of a file, loaded once; null when the file is unavailable or the name empty.
    VisStaticMesh_cl* LoadStaticMeshFile(const char* szFile);
    void SetUnavailable(const char* szFile, bool bUnavailable);
    void Reset();

private:
    std::map<std::string, VSmartPtr<VisStaticMesh_cl>> m_Meshes;
    std::vector<std::string> m_Unavailable;
};

class VPrefab : public VRefCounter
{
public:
    explicit VPrefab(const char* szFile) : m_sFile(szFile) {}
    const std::string& GetFilename() const { return m_sFile; }
    // The prefab's objects made at the position, unturned: one 3-D object here.
    std::vector<VSmartPtr<VisTypedEngineObject_cl>> Instantiate(const VisVector_cl& vPosition) const;

private:
    std::string m_sFile;
};

class VPrefabManager
{
public:
    static VPrefabManager& GlobalManager();
    VPrefab* LoadPrefab(const char* szFile);
    void SetUnavailable(const char* szFile, bool bUnavailable);
    void Reset();

private:
    std::map<std::string, VSmartPtr<VPrefab>> m_Prefabs;
    std::vector<std::string> m_Unavailable;
};

namespace Vision
{
extern VisZoneManager_cl Zones;
}
