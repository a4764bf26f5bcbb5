#pragma once
// The context layer: context bits per cell. Any non-zero value makes the cell a source of the
// channel layer, which listens to this layer's changes.

#include "grid/LayerTemplate.h"

#include <cstdint>

namespace TorvaneBase
{
class ContextLayer : public LayerTemplate<uint16_t>
{
    V_DECLARE_DYNCREATE(ContextLayer)

public:
    static constexpr int32_t CLASS_ARCHIVE_VERSION = 1;

    ContextLayer();
    ~ContextLayer() override;

    const char* GetName() const override;
    VColorRef GetDebugColor(int64_t iValue) const override;
    bool IsViewableByLocalPlayer() const override { return true; }

    // Which bits the overlay shows: the low 16 bits of the value; -1 shows every cell.
    void SetDebugOverlayMask(const int64_t& iMask);
    int16_t GetDebugOverlayMask() const { return m_iDebugOverlayMask; }

    // The cell records, then int32 version (1); the version is read and not used.
    void Serialize(VArchive& ar) override;

private:
    int16_t m_iDebugOverlayMask = -1;
};
} // namespace TorvaneBase
