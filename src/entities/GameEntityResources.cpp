// The files the entity definitions use, gathered for the resource index and the pack files,
// and the entity manager's profiling group.

#include "assets/ModelManager.h"
#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "vision/VisionEngine.h"

#include <algorithm>

namespace TorvaneBase
{
namespace
{
// Definitions attach definitions; one that attaches itself (directly or through others) is
// listed once instead of recursing without end.
void AddDefinitionResources(const GameEntityDefinition& definition, Nimbral::ResourcePackage& package,
                            std::vector<const GameEntityDefinition*>& visiting)
{
    // The list holds only the path from the starting definition down to this one, compared by
    // address. If A attaches B and B attaches A, the path is [A, B] when A comes up again, and the
    // call returns. A definition reached through two separate branches is on neither path the
    // second time, so its files are added again.
    if (std::find(visiting.begin(), visiting.end(), &definition) != visiting.end())
        return;
    // Pushed before the attachments are walked, so that the nested calls find this definition on
    // the path.
    visiting.push_back(&definition);
    package.AddResource("Scripts", definition.GetScriptPath().c_str());
    const ModelManager& models = ModelManager::Instance();
    const uint32_t iModel = definition.GetModelID();
    // Model IDs count from 1 up to and including the definition count: with 3 definitions, 1 to 3
    // are looked up, while 0 and 4 add no model files.
    if (iModel >= 1 && iModel <= models.GetDefinitionCount())
        if (const ModelDefinition* pModel = models.GetDefinition(iModel))
            pModel->AddResources(package, -1);
    for (const GameEntityDefinition::TerrainDetailInfo& detail : definition.GetTerrainDetails())
    {
        package.AddResource("Textures", detail.m_sNormals.c_str());
        package.AddResource("Textures", detail.m_sDiffuse.c_str());
        package.AddResource("Textures", detail.m_sAlphaMask.c_str());
    }
    for (const GameEntityDefinition::LightInfo& light : definition.GetLights())
    {
        package.AddResource("Textures", light.m_sProjectionTexture.c_str());
        package.AddResource("Textures", light.m_sAttenuationTexture.c_str());
        package.AddResource("Textures", light.m_sCoronaTexture.c_str());
    }
    // Attachments name their definition by type. A name the manager does not know gives null and
    // is passed over.
    for (const GameEntityDefinition::AttachmentInfo& attachment : definition.GetAttachments())
        if (const GameEntityDefinition* pAttached =
                GameEntityManager::sm_singleton.GetDefinition(attachment.m_sType))
            AddDefinitionResources(*pAttached, package, visiting);
    for (const GameEntityDefinition::ParticleInfo& particle : definition.GetParticles())
        package.AddResource("Particles", particle.m_sPath.c_str());
    for (const GameEntityDefinition::VolumetricConeInfo& cone : definition.GetVolumetricCones())
        package.AddResource("Textures", cone.m_sTexture.c_str());
    // Pairs with the push above, so no return may be put between the two: a definition left on the
    // list would be skipped in later sibling branches.
    visiting.pop_back();
}
} // namespace

void GameEntityDefinition::GetLoadedResources(Nimbral::ResourcePackage& package) const
{
    // Each call starts with an empty path, so nothing carries over from one definition to the
    // next.
    std::vector<const GameEntityDefinition*> visiting;
    AddDefinitionResources(*this, package, visiting);
}

void GameEntityManager::GetLoadedResources(Nimbral::ResourcePackage& package) const
{
    for (const auto& [key, spGroup] : m_Groups)
    {
        if (!spGroup)
            continue;
        // Goes by member, not by definition: ten entities sharing one definition add its files ten
        // times. Empty members and those without a definition are passed over.
        for (const VSmartPtr<GameEntity>& spMember : spGroup->GetMembers())
            if (spMember && spMember->GetDefinition())
                spMember->GetDefinition()->GetLoadedResources(package);
    }
}

void GameEntityManager::InitProfiling()
{
    // The group comes first because its node is the parent the elements below are added under.
    m_iProfilingNode = Vision::Profiling.AddGroup("GameEntityManager");
    Vision::Profiling.AddElement("GetGroup", m_iProfilingNode);
    Vision::Profiling.AddElement("GetEntities", m_iProfilingNode);
    // The search's own ID is kept so that the refinement is nested under it instead of directly
    // under the group.
    const int iSearch = Vision::Profiling.AddElement("Entity Search", m_iProfilingNode);
    Vision::Profiling.AddElement("Entity Search Refinement", iSearch);
}
} // namespace TorvaneBase
