#pragma once
// The framework's light-weight entity: a placed object without mesh or components of its own
// beyond the engine's, with the framework's lifecycle. Markers, wall sockets, decoration
// points and text labels are light entities.

#include "nimbral/SharedEntity.h"
#include "vision/VisBaseEntity.h"

namespace Nimbral
{
class LightEntity : public VisBaseEntity_cl, public SharedEntity
{
    V_DECLARE_DYNCREATE(LightEntity)

public:
    LightEntity() = default;

    bool BaseInit() override
    {
        SetInitialized(true);
        return true;
    }
    void DeInit() override { SetInitialized(false); }
};
} // namespace Nimbral
