#pragma once
// An entity's level-of-detail state: the LOD level in use, the levels a model gave it (each a
// streamed mesh with its switching distances) and the distance beyond which nothing is drawn.
// Embedded in every heavy entity; the renderer reads it.

#include "nimbral/StreamManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisTypedEngineObject.h"

#include <vector>

namespace Nimbral
{
class EntityLODComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(EntityLODComponent)

public:
    struct Level_s
    {
        VSmartPtr<StreamResource> m_spResource;
        float m_fDistance = 0.0f;
        float m_fUnscaledDistance = -1.0f;
        // The level's mesh while its resource holds one, else null.
        VDynamicMesh* GetMesh() const;
    };

    EntityLODComponent() = default;

    // Scales every entity's level-of-detail distances (1 at start): the options menu's setting.
    static float m_fGlobalDistanceScaling;

    int GetCurrentLevel() const { return m_iCurrentLevel; }
    void SetCurrentLevel(int iLevel) { m_iCurrentLevel = iLevel; }
    // Distance at which each level after the first takes over, ascending.
    const std::vector<float>& GetSwitchDistances() const { return m_SwitchDistances; }
    void SetSwitchDistances(const std::vector<float>& distances) { m_SwitchDistances = distances; }

    // Forgets the levels and the visibility distance; the current level goes back to 0.
    void Reset();
    void AddLODLevel(StreamResource* pResource, float fDistance, float fUnscaledDistance);
    int GetLevelCount() const { return static_cast<int>(m_Levels.size()); }
    const Level_s& GetLevel(int i) const { return m_Levels[static_cast<size_t>(i)]; }
    void SetVisibilityDistance(float f) { m_fVisibilityDistance = f; }
    float GetVisibilityDistance() const { return m_fVisibilityDistance; }
    void SetAutoUpdate(bool b) { m_bAutoUpdate = b; }
    bool GetAutoUpdate() const { return m_bAutoUpdate; }

private:
    int m_iCurrentLevel = 0;
    std::vector<float> m_SwitchDistances;
    std::vector<Level_s> m_Levels;
    float m_fVisibilityDistance = -1.0f;
    bool m_bAutoUpdate = true;
};
} // namespace Nimbral
