#pragma once
// The frame of scenery around the playable terrain: the border kinds read from
// "definitions/borders.xml" (keyed by their lower-cased "type"), built around a loaded world
// and removed before it unloads.
//
// A frame: edge pieces every 12800 units along each side, a corner piece at each corner (each
// in a visibility zone of its own, linked both ways with the zones it meets, so the frame is
// seen from inside the terrain), and decoration meshes with their prefabs over the band of
// 12800 units outside the terrain, at the placements the map's size (from its sector count)
// selects. The frame encloses (-12800, -12800) to (W + 12800, H + 12800).

#include "vision/VisStaticMesh.h"
#include "vision/VisVector.h"

#include <map>
#include <string>
#include <tinyxml2.h>
#include <vector>

namespace TorvaneBase
{
class BorderManager
{
public:
    enum BorderType_e
    {
        MILITARY = 0,
        ECONOMIC = 1
    };
    enum MapSize_e
    {
        SIZE_TINY,
        SIZE_SMALL,
        SIZE_MEDIUM,
        SIZE_LARGE,
        SIZE_COUNT
    };
    // The band around the terrain, and the length of one edge piece.
    static constexpr float BORDER_WIDTH = 12800.0f;
    // Instances reach at least this far below and above the ground, so they are never culled
    // for their height.
    static constexpr float MIN_HALF_HEIGHT = 10000.0f;
    // Zones met within this distance of a piece are linked with its zone.
    static constexpr float ZONE_MARGIN = 1000.0f;
    static constexpr size_t MAX_ZONES = 16;

    struct DecorationPrefab_s
    {
        std::string m_sPrefab;
        VisVector_cl m_vOffset;
    };
    struct DecorationMesh_s
    {
        std::string m_sMesh;
        std::vector<DecorationPrefab_s> m_Prefabs;
    };
    struct Placement_s
    {
        std::string m_sMeshID;
        float m_fU = 0.0f, m_fV = 0.0f, m_fYaw = 0.0f;
    };
    struct BorderDefinition_s
    {
        std::string m_sEdgeMesh;
        std::string m_sCornerMesh;
        std::map<std::string, DecorationMesh_s> m_Decorations;
        std::vector<Placement_s> m_Placements[SIZE_COUNT];
    };

    static BorderManager sm_singleton;

    // Empties the definitions and stores as the loaded flag what LoadDefinitions returns.
    void Init(const char* szFile);
    // Empties the definitions and clears the loaded flag.
    void DeInit();

    // Reads the border kinds of the file. False, with the warning "Unable to open file '%s'
    // (%s); Aborting Load", when it cannot be read; true otherwise (also when it defines none).
    bool LoadDefinitions(const char* szFile);
    void ClearDefinitions() { m_Definitions.clear(); }

    bool IsLoaded() const { return m_bLoaded; }
    void SetLoaded(bool bLoaded) { m_bLoaded = bLoaded; }

    // The definition of a kind name, looked up lower-cased; null when none.
    const BorderDefinition_s* GetDefinition(const char* szName) const;
    size_t GetDefinitionCount() const { return m_Definitions.size(); }

    // Builds the frame of a kind around the loaded terrain (after removing the last one). False
    // when the definitions are not loaded or there is no mesh manager; true otherwise, also when
    // nothing could be placed (no such kind, a mesh missing, no terrain).
    bool CreateBorders(BorderType_e eType);
    // The kind the scenario's map asks for: economic for a mission map of mission type 1.
    bool CreateBorders();
    void DestroyBorders();
    const VisVector_cl& GetMinPoint() const { return m_vMinPoint; }
    const VisVector_cl& GetMaxPoint() const { return m_vMaxPoint; }
    const std::vector<VSmartPtr<VisStaticMeshInstance_cl>>& GetEdgeAndCornerInstances() const { return m_EdgeInstances; }
    const std::vector<VSmartPtr<VisStaticMeshInstance_cl>>& GetDecorationInstances() const { return m_DecorationInstances; }
    const std::vector<VSmartPtr<VisTypedEngineObject_cl>>& GetPrefabObjects() const { return m_PrefabObjects; }

private:
    // An instance of the mesh at the position turned by yaw degrees, stretched in height and put
    // into a zone of its own (linked with its neighbours) or into the zones it meets.
    VisStaticMeshInstance_cl* CreateMeshInstance(const VisVector_cl& vPosition, VisStaticMesh_cl* pMesh, float fYaw,
                                                 bool bOwnZone);
    void ReadDecorations(const char* szFile, const tinyxml2::XMLElement* pDecorations, BorderDefinition_s& definition);

    std::map<std::string, BorderDefinition_s> m_Definitions;
    bool m_bLoaded = false;
    std::vector<VSmartPtr<VisStaticMeshInstance_cl>> m_EdgeInstances;
    std::vector<VSmartPtr<VisStaticMeshInstance_cl>> m_DecorationInstances;
    std::vector<VSmartPtr<VisTypedEngineObject_cl>> m_PrefabObjects;
    VisVector_cl m_vMinPoint;
    VisVector_cl m_vMaxPoint;
};
} // namespace TorvaneBase
