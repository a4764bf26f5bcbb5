#pragma once
// The layer a fade pushes: a private copy of each level's shader set, so that the fade's
// constant reaches this entity only. The plain set captures the mesh's own shader set, which
// every entity of the model shares; writing the fade there would fade them all, for good.

#include "entities/ShaderSet.h"

namespace TorvaneBase
{
class FadeShaderSet : public ShaderSet
{
public:
    void OnLevelLoaded(VDynamicMesh* pMesh, unsigned int iLevel) override;
};
} // namespace TorvaneBase
