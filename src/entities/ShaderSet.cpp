/*
 * Stores, per level of detail, the shader set its mesh has at load time.
 */
#include "entities/ShaderSet.h"

namespace TorvaneBase
{
void ShaderSet::OnLevelLoaded(VDynamicMesh* pMesh, unsigned int iLevel)
{
    // Level 2 on an empty list makes three slots, 0 and 1 null.
    if (m_LevelShaderSets.size() < static_cast<size_t>(iLevel) + 1)
        m_LevelShaderSets.resize(static_cast<size_t>(iLevel) + 1);
    m_LevelShaderSets[iLevel] = pMesh ? pMesh->GetShaderSet() : nullptr;
}

// Captures outlive an unload; the level's next load overwrites them.
void ShaderSet::OnLevelUnloaded(VDynamicMesh* pMesh, unsigned int iLevel)
{
    (void)pMesh;
    (void)iLevel;
}

void ShaderSet::Clear()
{
    for (VSmartPtr<VisShaderSet_cl>& sp : m_LevelShaderSets)
        sp = nullptr;
}

bool ShaderSet::Holds(const VisShaderSet_cl* pShaderSet) const
{
    if (!pShaderSet)
        return false;
    for (const VSmartPtr<VisShaderSet_cl>& sp : m_LevelShaderSets)
        if (sp.GetPtr() == pShaderSet)
            return true;
    return false;
}
} // namespace TorvaneBase
