#pragma once
// The entity layer: the GUID of the entity that occupies each cell, 0 for none. Written by
// the shape writers with an entity's GUID.

#include "grid/LayerTemplate.h"

#include <cstdint>

namespace TorvaneBase
{
class GameEntity;

class EntityLayer : public LayerTemplate<int64_t>
{
    V_DECLARE_DYNCREATE(EntityLayer)

public:
    static constexpr int32_t CLASS_ARCHIVE_VERSION = 1;

    EntityLayer();
    ~EntityLayer() override;

    const char* GetName() const override;
    VColorRef GetDebugColor(int64_t iValue) const override;
    bool IsViewableByLocalPlayer() const override { return true; }

    // The live game entity whose GUID the cell holds; null for 0 or a negative value, and,
    // with a warning, for a GUID that names no game entity (a stale stamp).
    GameEntity* GetEntity(const Location& cell) const;

    // The cell records, then int32 version (1); the version is read and not used.
    void Serialize(VArchive& ar) override;
};
} // namespace TorvaneBase
