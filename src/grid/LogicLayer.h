#pragma once
// The logic layer: logic bits per cell, kept by game code and by the layer's own script
// ("scripts/layers/logic_layer.lua"), which hears of every changed rectangle when the layer's
// changes are dispatched.

#include "grid/LayerTemplate.h"

#include <cstdint>

namespace TorvaneBase
{
class LogicLayer : public LayerTemplate<uint16_t>
{
    V_DECLARE_DYNCREATE(LogicLayer)

public:
    static constexpr int32_t CLASS_ARCHIVE_VERSION = 1;
    static constexpr const char* SCRIPT_FILE = "scripts/layers/logic_layer.lua";
    static constexpr const char* SCRIPT_EVENTS = "OnConstruct|OnInit";

    LogicLayer();
    ~LogicLayer() override;

    // Sizes the cells and binds the layer's script (both once).
    void Init() override;
    const char* GetName() const override;
    VColorRef GetDebugColor(int64_t iValue) const override;
    bool IsViewableByLocalPlayer() const override { return true; }
    // Calls the script's "OnAreaChanged" (self, min.x, min.y, max.x, max.y; max exclusive)
    // when the layer has a script that defines it.
    void UpdateScript(const Area& area) override;

    // Which bits the overlay shows: the low 16 bits of the value; -1 shows every cell.
    void SetDebugOverlayMask(const int64_t& iMask);
    int16_t GetDebugOverlayMask() const { return m_iDebugOverlayMask; }

    // The cell records, then int32 version (1); the version is read and not used.
    void Serialize(VArchive& ar) override;
    // A loaded layer gets its script back and the script's "OnInit".
    bool WantsDeserializationCallback(const VSerializationContext& context) override;
    void OnDeserializationCallback(const VSerializationContext& context) override;

private:
    int16_t m_iDebugOverlayMask = -1;
};
} // namespace TorvaneBase
