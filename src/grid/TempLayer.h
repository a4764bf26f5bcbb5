#pragma once
// The temp layer: general signed cells that scripts and searches use as scratch space; never
// saved.

#include "grid/LayerTemplate.h"

#include <cstdint>

namespace TorvaneBase
{
class TempLayer : public LayerTemplate<int16_t>
{
    V_DECLARE_DYNCREATE(TempLayer)

public:
    static constexpr int32_t CLASS_ARCHIVE_VERSION = 1;

    TempLayer();
    ~TempLayer() override;

    const char* GetName() const override;
    VColorRef GetDebugColor(int64_t iValue) const override;
    bool IsViewableByLocalPlayer() const override { return true; }

    // The cell records, then int32 version (1); the version is read and not used.
    void Serialize(VArchive& ar) override;
};
} // namespace TorvaneBase
