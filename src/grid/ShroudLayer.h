#pragma once
// The shroud layer: a non-zero value marks a shrouded cell. Actors and the minimap read it.

#include "grid/LayerTemplate.h"

#include <cstdint>

namespace TorvaneBase
{
class ShroudLayer : public LayerTemplate<int16_t>
{
    V_DECLARE_DYNCREATE(ShroudLayer)

public:
    static constexpr int32_t CLASS_ARCHIVE_VERSION = 1;

    ShroudLayer();
    ~ShroudLayer() override;

    const char* GetName() const override;
    VColorRef GetDebugColor(int64_t iValue) const override;
    bool IsViewableByLocalPlayer() const override { return true; }
    // Passes the overlay drawing on to the base handler.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // The cell records, then int32 version (1); the version is read and not used.
    void Serialize(VArchive& ar) override;
};
} // namespace TorvaneBase
