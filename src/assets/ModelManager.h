#pragma once
// The registry of named models read from "definitions/models.xml"; everything else refers to a
// model by its 1-based id (0 = none). A model is a list of level-of-detail meshes sorted by
// their switching distance, a visibility distance, the animations its meshes need, an optional
// ambient-occlusion texture and per-surface shader overrides.
//
// Meshes are streamed: every LOD's path is registered with the framework's streaming registry
// while the file is read; the engine mesh is loaded on first use (GetModel) or when the registry
// reports the resource loaded, and dropped when it reports it unloaded. Loading a mesh also
// attaches the animation sets of the model's animations to it, which is how pose drivers find
// their sequences by name.
//
// models.xml: the root and every "group" element give a name prefix ("name" attribute, case as
// written, joined with "."); an element's "model" children are read before its sub-groups.
//   <model name="peasant" visibility_distance="5000">
//     <lod path="models/peasant.tmesh" distance="0" unscaled_distance="-1"/>   (path required)
//     <animation name="units.peasant.*"/>                                      (name required)
//     <ambient_occlusion path="textures/peasant_ao.png"/>                      (first one only)
//     <shader_override surface="body" shader="team"/>                          (both required)
//   </model>
// A model's full name is the prefix + "." + its upper-cased name; names are found without
// regard to case, and a second model with an existing full name is refused.

#include "vision/VDynamicMesh.h"
#include "vision/VTextureObject.h"
#include "vision/VisCallback.h"

#include "nimbral/ResourcePackage.h"
#include "nimbral/StreamManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace TorvaneBase
{
class GameEntity;
class ModelDefinition;

// One level of detail of a model.
struct ModelInfo
{
    float m_fDistance = 0.0f;
    float m_fUnscaledDistance = -1.0f;
    std::string m_sPath;              // mesh file as written
    VSmartPtr<VDynamicMesh> m_spMesh; // empty until loaded
    VSmartPtr<Nimbral::StreamResource> m_spStreamResource;
    VSmartPtr<VTextureObject> m_spAmbientOcclusion; // empty until loaded
    ModelDefinition* m_pOwner = nullptr;
};

class ModelDefinition
{
public:
    uint32_t m_iID = 0;
    std::string m_sName;                                  // upper case
    std::string m_sFullName;                              // prefix as written + "." + upper-case name
    std::vector<std::unique_ptr<ModelInfo>> m_LODs;       // ascending distance
    std::vector<std::string> m_Animations;                // names or "*" patterns
    std::map<std::string, std::string> m_ShaderOverrides; // surface -> shader
    float m_fVisibilityDistance = -1.0f;
    std::string m_sAmbientOcclusion; // resolved path, empty when none

    uint32_t GetID() const { return m_iID; }
    const std::string& GetName() const { return m_sFullName; }
    int GetLODCount() const { return static_cast<int>(m_LODs.size()); }

    // Adds the LOD meshes up to iHighestLOD (all when negative), the files of every animation
    // the model names and its ambient-occlusion texture.
    void AddResources(Nimbral::ResourcePackage& package, int iHighestLOD) const;
};

class ModelManager : public IVisCallbackHandler_cl
{
public:
    static ModelManager& Instance();

    // Joins the framework's stream-resource and terrain-changed callbacks, and the streaming
    // registry's loaded and unloaded notifications.
    void JoinCallbacks();
    void LeaveCallbacks();

    // Reads "definitions/models.xml". False, with the warning "Unable to open file '%s' (%s);
    // Aborting Load", when the file cannot be opened; the registry then stays empty.
    bool LoadDefinitions();
    // Leaves the callbacks, releases every mesh and texture and drops every definition.
    void DeInit();

    uint32_t GetDefinitionCount() const { return static_cast<uint32_t>(m_Definitions.size()); }
    // The full name of the model definition of a 1-based id; null for 0 or an id beyond the list.
    const char* GetDefinitionName(uint32_t iID) const;
    // The first definition whose full name equals the name without regard to case; 0 when none.
    uint32_t GetDefinitionID(const char* szName) const;
    ModelDefinition* GetDefinition(uint32_t iID) const;
    const std::vector<std::unique_ptr<ModelDefinition>>& GetDefinitions() const { return m_Definitions; }

    // The LOD's mesh, loaded on first use; null (with "Unable to load model '%s'; aborting!")
    // when it cannot be loaded.
    VDynamicMesh* GetModel(ModelInfo* pInfo);
    VDynamicMesh* GetModel(ModelDefinition* pDefinition, int iLOD);
    VDynamicMesh* GetModel(uint32_t iID, int iLOD);
    // The mesh of the first LOD with that path (loaded on first use), else the file loaded on its
    // own; null when it cannot be loaded. Restored drivers find their shared mesh through it.
    VSmartPtr<VDynamicMesh> GetModelByPath(const char* szPath);
    void SetModelInfo(VDynamicMesh* pMesh, ModelInfo* pInfo);
    ModelInfo* GetModelInfo(VDynamicMesh* pMesh) const;

    // Gives the entity's LOD component the model's levels and resets its shader-set stack to
    // one plain set. False for an invalid id.
    bool ApplyLODs(GameEntity* pEntity, uint32_t iModelID);

    void GetLoadedResources(Nimbral::ResourcePackage& package) const;
    void GetAllResources(Nimbral::ResourcePackage& package) const;

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override;

private:
    ModelManager() = default;
    void ReadGroup(tinyxml2::XMLElement* pElement, const std::string& sParentPrefix);
    void ReadModel(tinyxml2::XMLElement* pElement, const std::string& sPrefix);

    std::vector<std::unique_ptr<ModelDefinition>> m_Definitions;
    // Full name in lower case -> ID: every restored entity names its model, and a game has
    // thousands of entities over a list of hundreds of models.
    std::map<std::string, uint32_t> m_IDsByName;
    // Loaded mesh -> its LOD, for lookups only (never walked); holds one reference on each mesh.
    std::map<VDynamicMesh*, std::pair<VSmartPtr<VDynamicMesh>, ModelInfo*>> m_MeshMap;
};
} // namespace TorvaneBase
