/*
 * After the base fills a level's slot, swaps the pointer for a newly allocated copy; null stays
 * null.
 */
#include "entities/FadeShaderSet.h"

namespace TorvaneBase
{
void FadeShaderSet::OnLevelLoaded(VDynamicMesh* pMesh, unsigned int iLevel)
{
    ShaderSet::OnLevelLoaded(pMesh, iLevel);
    VisShaderSet_cl* pShared = m_LevelShaderSets[iLevel];
    m_LevelShaderSets[iLevel] = pShared ? new VisShaderSet_cl(*pShared) : nullptr;
}
} // namespace TorvaneBase
