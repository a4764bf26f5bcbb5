#pragma once
// An entity's level-of-detail state: the LOD level in use and the distances that switch
// between levels. Embedded in every heavy entity; the renderer reads it.

#include "vision/VisTypedEngineObject.h"

#include <vector>

namespace Nimbral
{
class EntityLODComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(EntityLODComponent)

public:
    EntityLODComponent() = default;

    int GetCurrentLevel() const { return m_iCurrentLevel; }
    void SetCurrentLevel(int iLevel) { m_iCurrentLevel = iLevel; }
    // Distance at which each level after the first takes over, ascending.
    const std::vector<float>& GetSwitchDistances() const { return m_SwitchDistances; }
    void SetSwitchDistances(const std::vector<float>& distances) { m_SwitchDistances = distances; }

private:
    int m_iCurrentLevel = 0;
    std::vector<float> m_SwitchDistances;
};
} // namespace Nimbral
