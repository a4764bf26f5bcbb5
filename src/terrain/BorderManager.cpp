/*
 * Reads border definitions from XML into a map and, on request, turns one of them into meshes,
 * zones and prefab objects around the terrain. Init fills m_Definitions and sets the loaded flag,
 * without which CreateBorders refuses to build. CreateBorders picks a definition, measures the
 * terrain, lays edges and corners, and last adds the decorations for the map's size. Its meshes go
 * through CreateMeshInstance, which sets their bounds and visibility zones. The member lists hold
 * smart pointers to the results until DestroyBorders empties them, which also happens at the start
 * of a build and in DeInit.
 */
#include "terrain/BorderManager.h"

#include "assets/DefinitionFile.h"
#include "nimbral/StringUtils.h"
#include "nimbral/Framework.h"
#include "scenario/ScenarioManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"

#include <algorithm>

namespace TorvaneBase
{
BorderManager BorderManager::sm_singleton;

namespace
{
// A missing child and a missing attribute both give an empty string, so no std::string is ever
// built from a null pointer.
std::string FirstChildAttribute(const tinyxml2::XMLElement* pParent, const char* szChild, const char* szAttribute)
{
    const tinyxml2::XMLElement* pChild = pParent->FirstChildElement(szChild);
    const char* szValue = pChild ? pChild->Attribute(szAttribute) : nullptr;
    return szValue ? szValue : "";
}
} // namespace

void BorderManager::Init(const char* szFile)
{
    // LoadDefinitions adds to the map and skips kinds already in it, so without this step a second
    // Init would keep the old definitions.
    ClearDefinitions();
    m_bLoaded = LoadDefinitions(szFile);
}

void BorderManager::DeInit()
{
    // The frame goes along with the definitions. CreateBorders then returns false until the loaded
    // flag is set again.
    DestroyBorders();
    ClearDefinitions();
    m_bLoaded = false;
}

bool BorderManager::LoadDefinitions(const char* szFile)
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load(szFile, doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s); Aborting Load", sPath.c_str(), sError.c_str());
        return false;
    }
    // A readable file without this root counts as loaded with no kinds; CreateBorders then finds
    // no definition and builds nothing, yet returns true.
    const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("borders");
    if (!pRoot)
        return true;
    for (const tinyxml2::XMLElement* pBorder = pRoot->FirstChildElement("border"); pBorder;
         pBorder = pBorder->NextSiblingElement("border"))
    {
        // The first border of a kind wins.
        const std::string sKey = Nimbral::StringUtils::ToLower(pBorder->Attribute("type"));
        if (m_Definitions.count(sKey))
            continue;
        // The entry exists from here on, even if its mesh names turn out to be missing, and so
        // blocks later borders of the same type.
        BorderDefinition_s& definition = m_Definitions[sKey];
        definition.m_sCornerMesh = FirstChildAttribute(pBorder, "corner_mesh", "mesh");
        definition.m_sEdgeMesh = FirstChildAttribute(pBorder, "edge_mesh", "mesh");
        if (const tinyxml2::XMLElement* pDecorations = pBorder->FirstChildElement("border_decorations"))
            ReadDecorations(szFile, pDecorations, definition);
    }
    return true;
}

// Works in two passes: first the meshes by ID, then the placements by map size. A placement's ID
// is not matched against the meshes here; CreateBorders does that, and warns about and skips an
// unknown one. The file name serves only the warning.
void BorderManager::ReadDecorations(const char* szFile, const tinyxml2::XMLElement* pDecorations,
                                    BorderDefinition_s& definition)
{
    for (const tinyxml2::XMLElement* pMesh = pDecorations->FirstChildElement("decoration_mesh"); pMesh;
         pMesh = pMesh->NextSiblingElement("decoration_mesh"))
    {
        const char* szID = pMesh->Attribute("ID");
        const char* szFileName = pMesh->Attribute("mesh");
        // The first mesh with an ID wins, and a repeated one is dropped together with its prefabs.
        if (!szID || !szFileName || definition.m_Decorations.count(szID))
            continue;
        DecorationMesh_s& decoration = definition.m_Decorations[szID];
        decoration.m_sMesh = szFileName;
        for (const tinyxml2::XMLElement* pPrefab = pMesh->FirstChildElement("decoration_prefab"); pPrefab;
             pPrefab = pPrefab->NextSiblingElement("decoration_prefab"))
        {
            const char* szPrefab = pPrefab->Attribute("prefab");
            if (!szPrefab)
                continue;
            decoration.m_Prefabs.push_back(DecorationPrefab_s{
                szPrefab, VisVector_cl(pPrefab->FloatAttribute("x", 0.0f), pPrefab->FloatAttribute("y", 0.0f),
                                       pPrefab->FloatAttribute("z", 0.0f))});
        }
    }
    // The order must follow MapSize_e, because the index of a match is used directly as the size.
    static constexpr const char* SIZES[SIZE_COUNT] = {"tiny", "small", "medium", "large"};
    for (const tinyxml2::XMLElement* pSetup = pDecorations->FirstChildElement("map_setup"); pSetup;
         pSetup = pSetup->NextSiblingElement("map_setup"))
    {
        const char* szSize = pSetup->Attribute("size");
        if (!szSize)
            continue;
        // SIZE_COUNT stands for "no match" until a name fits. The comparison is case-sensitive, so
        // "Large" is not recognised: it draws the warning and its placements are filed under tiny.
        int size = SIZE_COUNT;
        for (int i = 0; i < SIZE_COUNT; ++i)
            if (std::string(szSize) == SIZES[i])
                size = i;
        if (size == SIZE_COUNT)
        {
            Vision::Error.Warning("ERROR: Could not determine the size of the map that border decoration setup is "
                                  "intended for. Please check %s",
                                  szFile);
            size = SIZE_TINY;
        }
        for (const tinyxml2::XMLElement* pPlacement = pSetup->FirstChildElement("decoration_placement"); pPlacement;
             pPlacement = pPlacement->NextSiblingElement("decoration_placement"))
        {
            const char* szMeshID = pPlacement->Attribute("meshID");
            // Placements are appended, so several setups of the same size add up.
            definition.m_Placements[size].push_back(Placement_s{szMeshID ? szMeshID : "",
                                                                pPlacement->FloatAttribute("u", 0.0f),
                                                                pPlacement->FloatAttribute("v", 0.0f),
                                                                pPlacement->FloatAttribute("yaw", 0.0f)});
        }
    }
}

bool BorderManager::CreateBorders()
{
    const MapDetails_s& details = ScenarioManager::sm_singleton.GetMapDetails();
    // Both conditions must hold for the economic kind; map type 1 with mission type 1, for
    // example, still gets the military one.
    return CreateBorders(details.m_iMapType == 0 && details.m_iMissionType == 1 ? ECONOMIC : MILITARY);
}

bool BorderManager::CreateBorders(BorderType_e eType)
{
    // The old frame is removed before any check, so it is gone even when the build stops early.
    DestroyBorders();
    if (!m_bLoaded)
        return false;
    VMeshManager* meshes = VMeshManager::GetMeshManager();
    if (!meshes)
    {
        Vision::Error.Warning("Map border meshes could not be found. Aborting border setup.");
        return false;
    }
    // The upper-case names still match, since GetDefinition lower-cases them as LoadDefinitions
    // did with the keys. A value outside the enum gives null and builds nothing.
    const char* szKind = eType == MILITARY ? "MILITARY" : (eType == ECONOMIC ? "ECONOMIC" : nullptr);
    if (!szKind)
        return true;
    const BorderDefinition_s* definition = GetDefinition(szKind);
    if (!definition)
        return true;
    auto resolve = [](const std::string& sFile) { return Nimbral::Framework::ResolveAbsolutePath(sFile.c_str()); };
    VisStaticMesh_cl* corner = meshes->LoadStaticMeshFile(resolve(definition->m_sCornerMesh).c_str());
    VisStaticMesh_cl* edge = meshes->LoadStaticMeshFile(resolve(definition->m_sEdgeMesh).c_str());
    const VEditableTerrain* terrain = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    if (!corner || !edge || !terrain)
        return true;

    const VTerrainConfig& config = terrain->GetConfig();
    // Extent in world units, sector count times sector size on each axis. The placing below treats
    // the terrain as running from (0, 0) to (w, h).
    const float w = static_cast<float>(config.m_iSectorCount[0]) * config.m_vSectorSize[0];
    const float h = static_cast<float>(config.m_iSectorCount[1]) * config.m_vSectorSize[1];
    MapSize_e size = SIZE_TINY;
    // Only the sector count along x decides the size, so 4 by 8 sectors count as small.
    switch (config.m_iSectorCount[0])
    {
    case 2: size = SIZE_TINY; break;
    case 4: size = SIZE_SMALL; break;
    case 6: size = SIZE_MEDIUM; break;
    case 8: size = SIZE_LARGE; break;
    default:
        Vision::Error.Warning(
            "ERROR: The border manager could not determine the size of the map. Defaulting to 'TINY' map settings.");
        break;
    }
    // Reached only once definition, meshes and terrain are all there; the earlier returns leave
    // both points as they were.
    m_vMinPoint = VisVector_cl(-BORDER_WIDTH, -BORDER_WIDTH, 0.0f);
    m_vMaxPoint = VisVector_cl(w + BORDER_WIDTH, h + BORDER_WIDTH, 0.0f);

    auto place = [&](VisStaticMesh_cl* pMesh, float x, float y, float fYaw)
    { m_EdgeInstances.push_back(CreateMeshInstance(VisVector_cl(x, y, 0.0f), pMesh, fYaw, true)); };
    // Turned by 180 degrees, a piece runs the opposite way along y, so it starts at the far end of
    // its span. With h = 25600 this side gets pieces at y = 12800 and 25600, while the unturned
    // side below gets them at 0 and 12800, covering the same stretch.
    for (float d = 0.0f; d < h; d += BORDER_WIDTH)
        place(edge, 0.0f, d + BORDER_WIDTH, 180.0f);
    for (float d = 0.0f; d < h; d += BORDER_WIDTH)
        place(edge, w, d, 0.0f);
    // The same pairing along x: at 90 degrees a piece starts at the far end of its span, at 270
    // degrees at the near end.
    for (float e = 0.0f; e < w; e += BORDER_WIDTH)
        place(edge, e + BORDER_WIDTH, h, 90.0f);
    for (float e = 0.0f; e < w; e += BORDER_WIDTH)
        place(edge, e, 0.0f, 270.0f);
    // Corner pieces sit exactly on the terrain's corners and go round in quarter turns: 0 degrees
    // at (w, h), 90 at (0, h), 180 at (0, 0) and 270 at (w, 0).
    place(corner, 0.0f, 0.0f, 180.0f);
    place(corner, w, h, 0.0f);
    place(corner, 0.0f, h, 90.0f);
    place(corner, w, 0.0f, 270.0f);

    for (const Placement_s& placement : definition->m_Placements[size])
    {
        // u and v are fractions of the whole frame, band included: 0 is the outer edge at -12800
        // and 1 the one at w + 12800. With w = 51200, u = 0.5 gives 0.5 * 76800 - 12800 = 25600,
        // the middle of the terrain.
        const VisVector_cl position(placement.m_fU * (w + 2.0f * BORDER_WIDTH) - BORDER_WIDTH,
                                    placement.m_fV * (h + 2.0f * BORDER_WIDTH) - BORDER_WIDTH, 0.0f);
        const auto it = definition->m_Decorations.find(placement.m_sMeshID);
        if (it == definition->m_Decorations.end())
        {
            Vision::Error.Warning("ERROR: Could not create a mesh for the border decoration: %s",
                                  placement.m_sMeshID.c_str());
            continue;
        }
        VisStaticMesh_cl* mesh = meshes->LoadStaticMeshFile(resolve(it->second.m_sMesh).c_str());
        if (!mesh)
            continue;
        // Decorations get no zone of their own. Coming after the edges and corners, they can also
        // join the zones those pieces have just added.
        m_DecorationInstances.push_back(CreateMeshInstance(position, mesh, placement.m_fYaw, false));
        for (const DecorationPrefab_s& prefab : it->second.m_Prefabs)
        {
            VPrefab* loaded = VPrefabManager::GlobalManager().LoadPrefab(resolve(prefab.m_sPrefab).c_str());
            if (!loaded)
                continue;
            // The prefab's offset is added along the world axes, whatever the placement's yaw.
            // Only 3D objects are recorded in m_PrefabObjects.
            for (const VSmartPtr<VisTypedEngineObject_cl>& object : loaded->Instantiate(position + prefab.m_vOffset))
                if (object->IsOfType(VisObject3D_cl::GetClassTypeId()))
                    m_PrefabObjects.push_back(object);
        }
    }
    return true;
}

VisStaticMeshInstance_cl* BorderManager::CreateMeshInstance(const VisVector_cl& vPosition, VisStaticMesh_cl* pMesh,
                                                            float fYaw, bool bOwnZone)
{
    // The rotation is built first and the position set afterwards, so the piece turns about its
    // own origin and not about the world's.
    VisMatrix4x4_cl transform = VisObject3D_cl::MakeRotationMatrix(VisVector_cl(fYaw, 0.0f, 0.0f));
    transform.SetTranslation(vPosition);
    VisStaticMeshInstance_cl* instance = pMesh->CreateInstance(transform);
    // A reference, so the stretching below changes the instance's own box. A mesh from z = 0 to
    // 3000 ends up with -10000 to 10000, while one already reaching -12000 keeps that lower bound.
    VisBoundingBox_cl& box = instance->GetBoundingBox();
    box.m_vMin.z = std::min(box.m_vMin.z, -MIN_HALF_HEIGHT);
    box.m_vMax.z = std::max(box.m_vMax.z, MIN_HALF_HEIGHT);
    const VisVector_cl margin(ZONE_MARGIN, ZONE_MARGIN, ZONE_MARGIN);
    const VisBoundingBox_cl grown(box.m_vMin - margin, box.m_vMax + margin);
    // The search runs before the new zone is added, so a piece cannot find and link itself. The
    // margin widens only this search; the zone made below keeps the box without it.
    const std::vector<VisVisibilityZone_cl*> neighbours = Vision::Zones.FindZones(grown, MAX_ZONES);
    if (bOwnZone)
    {
        VSmartPtr<VisVisibilityZone_cl> zone = new VisVisibilityZone_cl(box);
        Vision::Zones.AddZone(zone);
        // Linked in both directions, so each zone lists the other. Pieces laid earlier have their
        // zones registered by now and can be among the neighbours.
        for (VisVisibilityZone_cl* other : neighbours)
        {
            zone->AddVisibilityZone(other);
            other->AddVisibilityZone(zone);
        }
        instance->m_Zones.push_back(zone);
    }
    else
        instance->m_Zones = neighbours;
    return instance;
}

void BorderManager::DestroyBorders()
{
    m_EdgeInstances.clear();
    m_DecorationInstances.clear();
    m_PrefabObjects.clear();
}

// The pointer refers to the entry inside m_Definitions and must not be used after
// ClearDefinitions, Init or DeInit.
const BorderManager::BorderDefinition_s* BorderManager::GetDefinition(const char* szName) const
{
    const auto it = m_Definitions.find(Nimbral::StringUtils::ToLower(szName));
    return it != m_Definitions.end() ? &it->second : nullptr;
}
} // namespace TorvaneBase
