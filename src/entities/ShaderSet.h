#pragma once
// One layer of an entity's look: the engine shader set captured for each level of detail of the
// entity's model. The plain set captures each level's own materials; derived sets (team
// colours) capture a modified copy. A level not captured holds none.

#include "vision/VDynamicMesh.h"
#include "vision/VisShaderSet.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class ShaderAssignmentComponent;

class ShaderSet
{
public:
    ShaderSet() : m_iSerial(++s_iLastSerial) {}
    ShaderSet(const ShaderSet&) = delete;
    ShaderSet& operator=(const ShaderSet&) = delete;
    virtual ~ShaderSet() { Clear(); }

    // Captures the level's mesh's shader set, growing the list to reach the level.
    virtual void OnLevelLoaded(VDynamicMesh* pMesh, unsigned int iLevel);
    virtual void OnLevelUnloaded(VDynamicMesh* pMesh, unsigned int iLevel);
    // Releases every capture; the list keeps its length.
    void Clear();
    // True when the shader set is one of this set's captures.
    bool Holds(const VisShaderSet_cl* pShaderSet) const;

    const std::vector<VSmartPtr<VisShaderSet_cl>>& GetLevelShaderSets() const { return m_LevelShaderSets; }
    ShaderAssignmentComponent* GetOwner() const { return m_pOwner; }
    // Unique per set made in this process: tells a set from a later one at the same address.
    uint64_t GetSerial() const { return m_iSerial; }

protected:
    friend class ShaderAssignmentComponent;
    std::vector<VSmartPtr<VisShaderSet_cl>> m_LevelShaderSets;
    ShaderAssignmentComponent* m_pOwner = nullptr;

private:
    static inline uint64_t s_iLastSerial = 0;
    uint64_t m_iSerial;
};
} // namespace TorvaneBase
