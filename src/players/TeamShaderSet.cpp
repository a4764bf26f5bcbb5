/*
 * Gives an entity its owner's team colour by pushing a shader set that recolours marked surfaces
 * as mesh levels load. ApplyTeamShaderSet decides from the model definition whether to push one;
 * OnLevelLoaded then fills one slot per level of detail. Marked surfaces for which there is no
 * player or no technique keep what the clone brought from the mesh.
 */
#include "players/TeamShaderSet.h"

#include "assets/ModelManager.h"
#include "entities/GameEntity.h"
#include "entities/ShaderAssignmentComponent.h"
#include "players/Player.h"

namespace TorvaneBase
{
namespace
{
bool IsMarked(const std::map<std::string, std::string>& overrides, const char* szSurface)
{
    const auto it = overrides.find(szSurface);
    return it != overrides.end() && it->second == TeamShaderSet::TEAM_OVERRIDE;
}
} // namespace

void TeamShaderSet::OnLevelLoaded(VDynamicMesh* pMesh, unsigned int iLevel)
{
    // The list only grows: level 2 arriving first makes three slots, and level 0 arriving later
    // leaves the size alone.
    if (m_LevelShaderSets.size() < static_cast<size_t>(iLevel) + 1)
        m_LevelShaderSets.resize(static_cast<size_t>(iLevel) + 1);
    VisShaderSet_cl* pShared = pMesh ? pMesh->GetShaderSet() : nullptr;
    if (!pShared || !m_pDefinition)
    {
        m_LevelShaderSets[iLevel] = pShared;
        return;
    }
    const bool bAll = IsMarked(m_pDefinition->m_ShaderOverrides, ALL_SURFACES);
    // The set belongs to the mesh, so changing it in place would recolour whatever else draws with
    // it.
    VSmartPtr<VisShaderSet_cl> spClone = pShared->Clone();
    for (int i = 0; i < spClone->GetSurfaceCount(); ++i)
    {
        VisSurface_cl* pSurface = spClone->GetAt(i)->m_spSurface;
        if (!pSurface || (!bAll && !IsMarked(m_pDefinition->m_ShaderOverrides, pSurface->GetName().AsChar())))
            continue;
        if (VCompiledTechnique* pTechnique =
                m_pPlayer ? m_pPlayer->GetTeamColourTechnique(pSurface) : nullptr)
            spClone->Add(pSurface, pTechnique, 1);
    }
    m_LevelShaderSets[iLevel] = spClone;
}

bool ApplyTeamShaderSet(GameEntity* pEntity, Player* pPlayer)
{
    if (!pEntity)
        return false;
    const uint32_t iModel = pEntity->GetModelID();
    const ModelDefinition* pDefinition = ModelManager::Instance().GetDefinition(iModel);
    // The overrides need not include a team mark: a definition with other overrides only still
    // gets a set, whose clones stay unchanged.
    if (iModel == 0 || !pDefinition || pDefinition->m_ShaderOverrides.empty())
        return false;
    ShaderAssignmentComponent* pAssignment = pEntity->GetShaderAssignment();
    if (!pAssignment)
        return false;
    pAssignment->PushShaderSet(new TeamShaderSet(pPlayer, pDefinition));
    return true;
}
} // namespace TorvaneBase
