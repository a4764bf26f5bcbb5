#pragma once
// The debug layer: general signed cells for scripts to mark and show; never saved.

#include "grid/LayerTemplate.h"

#include <cstdint>

namespace TorvaneBase
{
class DebugLayer : public LayerTemplate<int16_t>
{
    V_DECLARE_DYNCREATE(DebugLayer)

public:
    static constexpr int32_t CLASS_ARCHIVE_VERSION = 1;

    DebugLayer();
    ~DebugLayer() override;

    const char* GetName() const override;
    VColorRef GetDebugColor(int64_t iValue) const override;
    bool IsViewableByLocalPlayer() const override { return true; }

    // The cell records, then int32 version (1); the version is read and not used.
    void Serialize(VArchive& ar) override;
};
} // namespace TorvaneBase
