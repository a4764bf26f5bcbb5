/*
 * Reads the model definitions from XML and keeps a mesh for each detail level, loaded on first
 * request or when its stream resource arrives. ReadGroup walks the nested groups and ReadModel
 * registers the level files with the stream manager, without loading a mesh yet. The GetModel
 * overloads lead to the one taking a ModelInfo, which loads the mesh, records it in the mesh map
 * and sets up its textures, shaders and animation sets. Stream notifications reach
 * OnHandleCallback, which fills or drops that same state, so JoinCallbacks must have run for
 * streaming to take effect.
 */
#include "assets/ModelManager.h"

#include "assets/AnimationManager.h"
#include "assets/DefinitionFile.h"
#include "entities/GameEntity.h"
#include "entities/ShaderAssignmentComponent.h"
#include "nimbral/FileManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/StringUtils.h"
#include "vision/VisError.h"
#include "vision/VisRenderer.h"

#include <algorithm>

namespace TorvaneBase
{
namespace
{
const char* const MESH_MANAGER = "Static/Dynamic Meshes";

// Streamed-mesh notifications come before other handlers so that the meshes exist when the
// entities' shader-set stacks capture them.
constexpr int64_t STREAM_SORTING_KEY = -200;
} // namespace

// A negative iHighestLOD takes every level; otherwise it is the last index included, so 1 on a
// model with three levels adds levels 0 and 1. The animations and the ambient occlusion texture
// are added whatever the limit.
void ModelDefinition::AddResources(Nimbral::ResourcePackage& package, int iHighestLOD) const
{
    for (size_t i = 0; i < m_LODs.size(); ++i)
        if (iHighestLOD < 0 || static_cast<int>(i) <= iHighestLOD)
            package.AddResource(MESH_MANAGER, m_LODs[i]->m_sPath.c_str());
    AnimationManager& animations = AnimationManager::sm_singleton;
    for (const std::string& sName : m_Animations)
    {
        // A name may be a "*" pattern, so one entry can yield several ids. The names are looked up
        // at this moment, not when the model was read, which lets the models be read before the
        // animations; a name without a match adds nothing.
        std::vector<uint32_t> ids;
        if (animations.GetDefinitionID(sName.c_str(), &ids) == 0)
            continue;
        for (uint32_t iID : ids)
            if (const AnimationDefinition* pAnim = animations.GetDefinition(iID))
                animations.AddAnimationResources(package, *pAnim);
    }
    if (!m_sAmbientOcclusion.empty())
        package.AddResource("Textures", m_sAmbientOcclusion.c_str());
}

ModelManager& ModelManager::Instance()
{
    static ModelManager s_instance;
    return s_instance;
}

// LeaveCallbacks has to undo each registration made here, so a callback added to one belongs in
// the other as well.
void ModelManager::JoinCallbacks()
{
    Nimbral::FrameworkCallbacks::OnStreamResource.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnTerrainChanged.RegisterCallback(this);
    // Headless nothing announces that streaming has started, so the notifications are joined
    // at once rather than on the first framework callback.
    Nimbral::StreamResource::OnLoaded.RegisterCallback(this);
    Nimbral::StreamResource::OnUnloaded.RegisterCallback(this);
}

void ModelManager::LeaveCallbacks()
{
    Nimbral::FrameworkCallbacks::OnStreamResource.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnTerrainChanged.DeregisterCallback(this);
    Nimbral::StreamResource::OnLoaded.DeregisterCallback(this);
    Nimbral::StreamResource::OnUnloaded.DeregisterCallback(this);
}

bool ModelManager::LoadDefinitions()
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("definitions/models.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s); Aborting Load", sPath.c_str(), sError.c_str());
        // The failed document is passed along because its error code and line number are what the
        // description is built from; it must not be reused or cleared before this call.
        DefinitionFile::AddRequiredFileError(DefinitionFile::DescribeFailure(doc, sPath, sError));
        return false;
    }
    tinyxml2::XMLElement* pRoot = DefinitionFile::GetRootElement(doc);
    if (!pRoot)
    {
        // Kept as it always was (nothing defined), but never silently.
        Vision::Error.Warning(
            "ModelManager::LoadDefinitions : '%s' does not begin with its root element; no model read",
            sPath.c_str());
        return true;
    }
    ReadGroup(pRoot, "");
    return true;
}

void ModelManager::ReadGroup(tinyxml2::XMLElement* pElement, const std::string& sParentPrefix)
{
    // The prefix is a copy for this level, so siblings do not see each other's names. A group
    // without a name passes its parent's prefix on unchanged: "units" holding an unnamed group
    // still gives its models the prefix "units".
    std::string sPrefix = sParentPrefix;
    if (const char* szName = pElement->Attribute("name"))
        sPrefix = sParentPrefix.empty() ? std::string(szName) : sParentPrefix + "." + szName;
    for (tinyxml2::XMLElement* p = pElement->FirstChildElement("model"); p;
         p = p->NextSiblingElement("model"))
        ReadModel(p, sPrefix);
    for (tinyxml2::XMLElement* p = pElement->FirstChildElement("group"); p;
         p = p->NextSiblingElement("group"))
        ReadGroup(p, sPrefix);
}

void ModelManager::ReadModel(tinyxml2::XMLElement* pElement, const std::string& sPrefix)
{
    const char* szName = pElement->Attribute("name");
    if (!szName)
    {
        Vision::Error.Warning("ModelManager::LoadDefinitions : model without a name in group '%s'; Skipping",
                              sPrefix.c_str());
        return;
    }
    // Only the model's own name is raised to upper case; the prefix keeps its spelling. Model
    // "sword" in group "units" gets the full name "units.SWORD" and is indexed as "units.sword",
    // so lookups ignore case.
    const std::string sName = Nimbral::StringUtils::ToUpper(szName);
    const std::string sFullName = sPrefix.empty() ? sName : sPrefix + "." + sName;
    // The first definition of a name wins. The test comes before any level is registered, so a
    // refused duplicate leaves no stream resource behind and uses up no id.
    if (GetDefinitionID(sFullName.c_str()) != 0)
    {
        Vision::Error.Warning(
            "ModelManager::LoadDefinitions : Definition '%s' already loaded; aborting load!",
            sFullName.c_str());
        return;
    }

    auto pDef = std::make_unique<ModelDefinition>();
    // Ids are positions plus one: with four definitions stored, the next gets 5. GetDefinition
    // depends on this, so nothing else may be appended to m_Definitions before the push_back at
    // the end of this method.
    pDef->m_iID = static_cast<uint32_t>(m_Definitions.size()) + 1;
    pDef->m_sName = sName;
    pDef->m_sFullName = sFullName;
    pDef->m_fVisibilityDistance = pElement->FloatAttribute("visibility_distance", -1.0f);

    for (tinyxml2::XMLElement* p = pElement->FirstChildElement("lod"); p; p = p->NextSiblingElement("lod"))
    {
        const char* szPath = p->Attribute("path");
        if (!szPath)
        {
            Vision::Error.Warning(
                "ModelManager::LoadDefinitions : Unable to load NULL model as LOD; Skipping");
            continue;
        }
        Nimbral::StreamResource* pResource =
            Nimbral::StreamManager::Instance().RegisterResource(szPath, MESH_MANAGER);
        if (!pResource)
        {
            Vision::Error.Warning(
                "ModelManager::LoadDefinitions : Unable to load model '%s' as LOD; Skipping", szPath);
            continue;
        }
        auto pInfo = std::make_unique<ModelInfo>();
        // A level without a distance counts as 0 and so sorts to the front. After the sort the
        // position in m_LODs is the LOD index: distances written as 50, 0, 20 become levels 0, 1
        // and 2 at 0, 20 and 50.
        pInfo->m_fDistance = static_cast<float>(p->DoubleAttribute("distance", 0.0));
        pInfo->m_fUnscaledDistance = p->FloatAttribute("unscaled_distance", -1.0f);
        pInfo->m_sPath = szPath;
        pInfo->m_spStreamResource = pResource;
        // The raw owner pointer stays good when pDef is later moved into m_Definitions, since the
        // move hands over the pointer and leaves the definition itself where it is.
        pInfo->m_pOwner = pDef.get();
        pDef->m_LODs.push_back(std::move(pInfo));
    }
    // Equal distances keep the order written.
    std::stable_sort(pDef->m_LODs.begin(), pDef->m_LODs.end(),
                     [](const std::unique_ptr<ModelInfo>& a, const std::unique_ptr<ModelInfo>& b)
                     { return a->m_fDistance < b->m_fDistance; });

    for (tinyxml2::XMLElement* p = pElement->FirstChildElement("animation"); p;
         p = p->NextSiblingElement("animation"))
    {
        const char* szAnim = p->Attribute("name");
        if (!szAnim)
        {
            Vision::Error.Warning("ModelManager::LoadDefinitions : Unable to load NULL animation; Skipping");
            continue;
        }
        pDef->m_Animations.emplace_back(szAnim);
    }

    if (tinyxml2::XMLElement* p = pElement->FirstChildElement("ambient_occlusion"))
    {
        if (const char* szPath = p->Attribute("path"))
        {
            // A real path becomes the data name; a data name stays as written.
            const std::string sRelative = Nimbral::FileManager::Instance().ResolveRelativePath(szPath);
            pDef->m_sAmbientOcclusion = sRelative.empty() ? std::string(szPath) : sRelative;
        }
        else
            Vision::Error.Warning(
                "ModelManager::LoadDefinitions : ambient occlusion of '%s' without a path; Skipping",
                sFullName.c_str());
    }
    for (tinyxml2::XMLElement* p = pElement->FirstChildElement("shader_override"); p;
         p = p->NextSiblingElement("shader_override"))
    {
        const char* szSurface = p->Attribute("surface");
        const char* szShader = p->Attribute("shader");
        if (!szSurface || !szShader)
        {
            Vision::Error.Warning(
                "ModelManager::LoadDefinitions : shader override of '%s' needs a surface and a "
                "shader; Skipping",
                sFullName.c_str());
            continue;
        }
        // A second override for the same surface replaces the first.
        pDef->m_ShaderOverrides[szSurface] = szShader;
    }
    // The index entry has to be made before the move below, which leaves pDef empty.
    m_IDsByName.emplace(Nimbral::StringUtils::ToLower(pDef->m_sFullName), pDef->m_iID);
    m_Definitions.push_back(std::move(pDef));
}

void ModelManager::DeInit()
{
    // Leaving first keeps a stream notification from walking the definitions while they are being
    // torn down.
    LeaveCallbacks();
    // The map holds raw ModelInfo pointers, so it must not outlive the definitions cleared below;
    // it also holds its own reference to each mesh.
    m_MeshMap.clear();
    for (std::unique_ptr<ModelDefinition>& pDef : m_Definitions)
        for (std::unique_ptr<ModelInfo>& pInfo : pDef->m_LODs)
        {
            pInfo->m_spMesh = nullptr;
            pInfo->m_spAmbientOcclusion = nullptr;
            if (pInfo->m_spStreamResource)
                pInfo->m_spStreamResource->SetResourceObject(nullptr);
        }
    m_Definitions.clear();
    m_IDsByName.clear();
}

const char* ModelManager::GetDefinitionName(uint32_t iID) const
{
    const ModelDefinition* pDef = GetDefinition(iID);
    return pDef ? pDef->m_sFullName.c_str() : nullptr;
}

uint32_t ModelManager::GetDefinitionID(const char* szName) const
{
    if (!szName)
        return 0;
    const auto it = m_IDsByName.find(Nimbral::StringUtils::ToLower(szName));
    return it != m_IDsByName.end() ? it->second : 0;
}

ModelDefinition* ModelManager::GetDefinition(uint32_t iID) const
{
    // With three definitions the ids 1 to 3 are valid and id 3 reads index 2; 0, the "not found"
    // result of GetDefinitionID, ends here as null.
    if (iID == 0 || iID > m_Definitions.size())
        return nullptr;
    return m_Definitions[iID - 1].get();
}

// Does the loading for every other overload. The raw pointer returned is kept alive by the
// references in the ModelInfo and the mesh map, so a caller that needs the mesh beyond an unload
// or DeInit must hold its own reference.
VDynamicMesh* ModelManager::GetModel(ModelInfo* pInfo)
{
    if (!pInfo)
        return nullptr;
    if (pInfo->m_spMesh)
        return pInfo->m_spMesh;
    VSmartPtr<VDynamicMesh> spMesh = VDynamicMesh::LoadDynamicMesh(pInfo->m_sPath.c_str(), true, false);
    if (!spMesh)
    {
        Vision::Error.Warning("Unable to load model '%s'; aborting!", pInfo->m_sPath.c_str());
        // Nothing is remembered about the failure, so the next request tries the file again and
        // warns again.
        return nullptr;
    }
    // Stored before the remaining steps, so that a request for the same level made during them
    // finds this mesh instead of loading a second one.
    pInfo->m_spMesh = spMesh;
    SetModelInfo(spMesh, pInfo);
    if (pInfo->m_spStreamResource)
        pInfo->m_spStreamResource->SetResourceObject(spMesh);
    // Textures keep no pixels from files headless: the texture stands for the file by name.
    if (pInfo->m_pOwner && !pInfo->m_pOwner->m_sAmbientOcclusion.empty() && !pInfo->m_spAmbientOcclusion)
        pInfo->m_spAmbientOcclusion =
            VTextureObject::CreateEmpty2DTexture(pInfo->m_pOwner->m_sAmbientOcclusion.c_str(), 1, 1);
    // Without a shader provider the mesh is still returned, only without lighting shaders created
    // here.
    if (IVisShaderProvider_cl* pProvider = Vision::Renderer.GetShaderProvider())
        pProvider->CreateLightingShaderForModel(spMesh);
    if (pInfo->m_pOwner)
    {
        AnimationManager& animations = AnimationManager::sm_singleton;
        for (const std::string& sName : pInfo->m_pOwner->m_Animations)
        {
            std::vector<uint32_t> ids;
            if (animations.GetDefinitionID(sName.c_str(), &ids) == 0)
                continue;
            for (uint32_t iID : ids)
                if (VisAnimSequenceSet_cl* pSet = animations.GetAnimationSet(iID))
                    spMesh->AddSequenceSet(pSet);
        }
    }
    return spMesh;
}

VDynamicMesh* ModelManager::GetModel(ModelDefinition* pDefinition, int iLOD)
{
    if (!pDefinition || iLOD < 0 || iLOD >= pDefinition->GetLODCount())
        return nullptr;
    return GetModel(pDefinition->m_LODs[static_cast<size_t>(iLOD)].get());
}

VDynamicMesh* ModelManager::GetModel(uint32_t iID, int iLOD)
{
    // An unknown id turns into a null definition, which the overload above answers with null.
    return GetModel(GetDefinition(iID), iLOD);
}

VSmartPtr<VDynamicMesh> ModelManager::GetModelByPath(const char* szPath)
{
    if (!szPath || !*szPath)
        return nullptr;
    // A path used by a definition goes through GetModel, so the mesh gets its ModelInfo, shaders
    // and animation sets. The comparison is exact, including case, and the first match in load
    // order is taken. Any other path is loaded bare and not entered in the mesh map.
    for (std::unique_ptr<ModelDefinition>& pDef : m_Definitions)
        for (std::unique_ptr<ModelInfo>& pInfo : pDef->m_LODs)
            if (pInfo->m_sPath == szPath)
                return GetModel(pInfo.get());
    return VDynamicMesh::LoadDynamicMesh(szPath, true, false);
}

// The entry holds a reference to the mesh, so its address, which is the key, cannot be reused by
// another mesh while the entry exists. Setting a mesh again replaces its earlier info.
void ModelManager::SetModelInfo(VDynamicMesh* pMesh, ModelInfo* pInfo)
{
    if (pMesh)
        m_MeshMap[pMesh] = {VSmartPtr<VDynamicMesh>(pMesh), pInfo};
}

ModelInfo* ModelManager::GetModelInfo(VDynamicMesh* pMesh) const
{
    auto it = m_MeshMap.find(pMesh);
    return it == m_MeshMap.end() ? nullptr : it->second.second;
}

bool ModelManager::ApplyLODs(GameEntity* pEntity, uint32_t iModelID)
{
    ModelDefinition* pDef = GetDefinition(iModelID);
    if (!pDef || !pEntity)
        return false;
    Nimbral::EntityLODComponent* pLOD = pEntity->GetLODComponent();
    // Levels are appended below, so those of a previously applied model have to go first.
    pLOD->Reset();
    for (std::unique_ptr<ModelInfo>& pInfo : pDef->m_LODs)
    {
        // Only levels whose resource is already in memory get their mesh now; the others are added
        // all the same and receive it through OnHandleCallback when their resource loads.
        if (pInfo->m_spStreamResource && pInfo->m_spStreamResource->IsLoaded())
            GetModel(pInfo.get());
        pLOD->AddLODLevel(pInfo->m_spStreamResource, pInfo->m_fDistance, pInfo->m_fUnscaledDistance);
    }
    pLOD->SetVisibilityDistance(pDef->m_fVisibilityDistance);
    if (ShaderAssignmentComponent* pShaders = pEntity->GetShaderAssignment())
    {
        // Sets pushed for the previous model are dropped, and the stack starts again with one
        // empty set.
        pShaders->Clear();
        pShaders->PushShaderSet(new ShaderSet());
    }
    return true;
}

void ModelManager::GetLoadedResources(Nimbral::ResourcePackage& package) const
{
    for (const std::unique_ptr<ModelDefinition>& pDef : m_Definitions)
        for (const std::unique_ptr<ModelInfo>& pInfo : pDef->m_LODs)
            if (pInfo->m_spMesh)
            {
                // One loaded level is enough to add the whole definition, including levels not
                // loaded; the break keeps it from being added again for each further mesh.
                pDef->AddResources(package, -1);
                break;
            }
}

void ModelManager::GetAllResources(Nimbral::ResourcePackage& package) const
{
    for (const std::unique_ptr<ModelDefinition>& pDef : m_Definitions)
        for (int i = 0; i < pDef->GetLODCount(); ++i)
            pDef->AddResources(package, i);
}

void ModelManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The sender is compared before the cast below, because only the two stream notifications are
    // treated as carrying a StreamResourceDataObject.
    const bool bLoaded = pData->m_pSender == &Nimbral::StreamResource::OnLoaded;
    const bool bUnloaded = pData->m_pSender == &Nimbral::StreamResource::OnUnloaded;
    if (!bLoaded && !bUnloaded)
        return; // the framework callbacks need nothing more: the notifications are joined already
    Nimbral::StreamResource* pResource = static_cast<Nimbral::StreamResourceDataObject*>(pData)->m_pResource;
    for (std::unique_ptr<ModelDefinition>& pDef : m_Definitions)
        for (std::unique_ptr<ModelInfo>& pInfo : pDef->m_LODs)
        {
            // The search goes on after a match, so every level that shares the resource is
            // updated.
            if (pInfo->m_spStreamResource.GetPtr() != pResource)
                continue;
            if (bLoaded)
                GetModel(pInfo.get());
            else if (pInfo->m_spMesh)
            {
                // The map entry goes first, since its key is read from m_spMesh, which the next
                // line empties. The ambient occlusion texture stays in the ModelInfo, and a later
                // reload uses it again.
                m_MeshMap.erase(pInfo->m_spMesh.GetPtr());
                pInfo->m_spMesh = nullptr;
                pResource->SetResourceObject(nullptr);
            }
        }
}

int64_t ModelManager::GetCallbackSortingKey(VisCallback_cl* pCallback)
{
    if (pCallback == &Nimbral::StreamResource::OnLoaded || pCallback == &Nimbral::StreamResource::OnUnloaded)
        return STREAM_SORTING_KEY;
    return 0;
}
} // namespace TorvaneBase
