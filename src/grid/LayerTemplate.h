#pragma once
// The cell storage of a map layer for one cell type T, and the cell operations on it. Cells
// are a flat array indexed x + y * DIMENSION, sized to the map by Init.
//
// Values pass through the 64-bit interface of Layer. The range rule: a value above T's
// largest value (compared as signed 64-bit numbers) is refused: a write leaves the cell and
// the change list alone, a test answers false. Every other value, negatives included, is
// narrowed to T by two's complement (-1 into an unsigned 8-bit cell stores 255). Reading
// widens by zero extension for unsigned T and sign extension for signed T.
//
// Instantiated for uint8_t, uint16_t, int16_t and int64_t.

#include "grid/Layer.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace TorvaneBase
{
template <class T> class LayerTemplate : public Layer
{
public:
    static constexpr int32_t TEMPLATE_ARCHIVE_VERSION = 1;

    // Sizes the cells to DIMENSION squared: new cells 0, cells already present keep theirs.
    void Init() override;
    int64_t GetAtIndex(int iIndex) const override;
    void SetAtIndex(int iIndex, int64_t iValue) override;
    bool And(const Location& cell, int64_t iValue) const override;
    bool Or(const Location& cell, int64_t iValue) const override;
    void Add(const Location& cell, int64_t iValue) override;
    void Subtract(const Location& cell, int64_t iValue) override;
    bool IsFlagged(const Location& cell, int64_t iValue) const override;
    void Flag(const Location& cell, int64_t iValue, bool bNotify) override;
    void Unflag(const Location& cell, int64_t iValue, bool bNotify) override;
    void GetValue(const Location& cell, int64_t& iValue) const override;
    void Set(const Location& cell, int64_t iValue, bool bNotify, bool bMerge) override;
    void SetWithMask(const Location& cell, int64_t iValue, int64_t iMask, bool bNotify) override;
    bool GetValueAtIndex(int iIndex, int64_t& iValue) const override;

    // Layer record, then: int32 version (1), uint32 cell count, the cells as little-endian
    // T values in index order.
    void Serialize(VArchive& ar) override;

    const std::vector<T>& GetCells() const { return m_Cells; }

    static constexpr bool IsInRange(int64_t iValue)
    {
        if constexpr (sizeof(T) >= sizeof(int64_t))
            return true;
        else
            return iValue <= static_cast<int64_t>(std::numeric_limits<T>::max());
    }

protected:
    // The cell's index, or -1 when the cell is off the map or outside the cells (a layer
    // not yet initialised, or one sized for another map).
    int64_t IndexOf(const Location& cell) const
    {
        if (!cell.IsValidMapLocation())
            return -1;
        const int64_t index =
            static_cast<int64_t>(cell.x) + static_cast<int64_t>(cell.y) * Location::DIMENSION;
        return index < static_cast<int64_t>(m_Cells.size()) ? index : -1;
    }
    bool IsValidIndex(int iIndex) const
    {
        return iIndex >= 0 && static_cast<size_t>(iIndex) < m_Cells.size();
    }

    std::vector<T> m_Cells;
};

extern template class LayerTemplate<uint8_t>;
extern template class LayerTemplate<uint16_t>;
extern template class LayerTemplate<int16_t>;
extern template class LayerTemplate<int64_t>;
} // namespace TorvaneBase
