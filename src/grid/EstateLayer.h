#pragma once
// The estate layer: the ID of the estate that owns each cell. An estate ID is a number, not
// a bit set, so flagging a cell with an ID assigns it and unflagging clears the cell.

#include "grid/LayerTemplate.h"

#include <cstdint>

namespace TorvaneBase
{
class EstateLayer : public LayerTemplate<uint8_t>
{
    V_DECLARE_DYNCREATE(EstateLayer)

public:
    static constexpr int32_t CLASS_ARCHIVE_VERSION = 1;

    EstateLayer();
    ~EstateLayer() override;

    const char* GetName() const override;
    VColorRef GetDebugColor(int64_t iValue) const override;
    bool IsViewableByLocalPlayer() const override { return true; }
    // An estate ID is assigned (merged change), not or-ed in.
    void Flag(const Location& cell, int64_t iValue, bool bNotify) override;
    // Clears the cell whatever the value.
    void Unflag(const Location& cell, int64_t iValue, bool bNotify) override;

    // The cell records, then int32 version (1); the version is read and not used.
    void Serialize(VArchive& ar) override;
};
} // namespace TorvaneBase
