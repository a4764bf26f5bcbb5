#pragma once
// The height layer: a coarse ground height per cell for line of sight. Bits 0x7F hold the
// terrain height at the cell centre quantised to 0..127 over the terrain's height range plus
// 2000 units of headroom; bit 0x80 marks a cell an entity stands on and has stamped with its
// own height. Terrain edits re-quantise the sectors they change.

#include "grid/LayerTemplate.h"

#include <cstdint>

namespace TorvaneBase
{
class GameEntity;

class HeightLayer : public LayerTemplate<int16_t>
{
    V_DECLARE_DYNCREATE(HeightLayer)

public:
    static constexpr int32_t CLASS_ARCHIVE_VERSION = 1;
    static constexpr int64_t HEIGHT_MASK = 0x7F;
    static constexpr int64_t RAISED_FLAG = 0x80;

    // Joins the framework's terrain-changed callback; the destructor leaves it.
    HeightLayer();
    ~HeightLayer() override;

    const char* GetName() const override;
    VColorRef GetDebugColor(int64_t iValue) const override;

    // The quantised band of a height over the terrain's recorded range:
    // trunc((h - low) / ((high + 2000) - low) * 127) in 32-bit floats. A height outside the
    // range is clamped to 0 or 127 (rather than wrapping into an unrelated band), and so is a
    // range that is not set yet.
    static int64_t Quantise(float fHeight);
    // The same for a height difference (a stamp's height), clamped alike.
    static int64_t QuantiseSpan(float fSpan);
    // The height a cell value stands for: low + ((high + 2000) - low) * ((v & 0x7F) / 127).
    static float GetHeightOfValue(int64_t iValue);

    // Raises (stamp) or restores the cells the entity occupies, then dispatches at once.
    void StampEntityHeight(GameEntity* pEntity, bool bStamp);

    // The layer records, then int32 version (1), read and not used.
    void Serialize(VArchive& ar) override;
    // The base handling first; then a height change of one terrain sector re-quantises the
    // cells of that sector.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
};
} // namespace TorvaneBase
