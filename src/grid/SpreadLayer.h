#pragma once
// The spread layer: visit stamps of breadth-first searches over the grid. A search takes a
// fresh ID from GetNextID, stamps every cell it reaches with it, and counts a cell as visited
// when the cell holds its ID, so no clearing pass is needed between searches.
//
// IDs are 16-bit. When the counter runs past 65535 the layer is wiped once and counting starts
// again at 1: ID 0 would count every never-stamped cell as visited, and a reused ID would
// count the stamps of a search 65536 searches ago as visits of the new one.

#include "grid/LayerTemplate.h"

#include <cstdint>

namespace TorvaneBase
{
class SpreadLayer : public LayerTemplate<uint16_t>
{
    V_DECLARE_DYNCREATE(SpreadLayer)

public:
    static constexpr int32_t CLASS_ARCHIVE_VERSION = 1;

    SpreadLayer();
    ~SpreadLayer() override;

    // Sizes the cells and sets the counter to 0 (both once).
    void Init() override;
    const char* GetName() const override;
    VColorRef GetDebugColor(int64_t iValue) const override;
    bool IsViewableByLocalPlayer() const override { return true; }

    // Increments the counter and returns its new value: a search ID no cell holds yet.
    uint16_t GetNextID();
    // The last ID handed out (0 before the first).
    uint16_t GetCurrentID() const { return m_iSearchID; }
    // Whether a search with the ID has stamped the cell; false off the map.
    bool IsVisited(const Location& cell, uint16_t iSearchID) const
    {
        const int64_t index = IndexOf(cell);
        return index >= 0 && m_Cells[static_cast<size_t>(index)] == iSearchID;
    }
    // Stamps the cell with the search ID (a merged change).
    void Stamp(const Location& cell, uint16_t iSearchID) { Set(cell, iSearchID, true, true); }

    // The cell records, then int32 version (1); the version is read and not used.
    void Serialize(VArchive& ar) override;

private:
    uint16_t m_iSearchID = 0;
};
} // namespace TorvaneBase
