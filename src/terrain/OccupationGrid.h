#pragma once
// Per player, a square grid of byte counters over the whole map saying how much of the
// player's presence stands on each cell: units count once in the cell under them, buildings at
// sample points one cell apart over their footprint boxes. The minimap and the night shroud
// read the grids; no game rule does. They are rebuilt whenever a game or scene has loaded and
// whenever an estate changes hands; in between, entities add and remove their own share.
//
// Cell of a world position: its offset from the terrain's minimum corner as a fraction of the
// terrain's extent, times N, clamped to [0, N - 1] and truncated, so positions beyond an edge
// land in the edge cells. Array layout: row by row, index = cy * N + cx.

#include "vision/VisCallback.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Nimbral
{
class OrientedBoundingBox;
}

namespace TorvaneBase
{
class Player;

class OccupationGrid : public IVisCallbackHandler_cl
{
public:
    // A footprint box with an edge longer than this is a broken box, not a building.
    static constexpr float MAX_FOOTPRINT_EDGE = 1e5f;
    // On the game-loaded callback the grids are rebuilt after the handlers with lower keys.
    static constexpr int64_t GAME_LOADED_SORTING_KEY = 5000;

    static OccupationGrid ms_instance;

    // Cells per side; Location::DIMENSION at start-up and at every rebuild.
    void SetSize(int32_t iSize) { m_iSize = iSize > 0 ? iSize : 0; }
    int32_t GetSize() const { return m_iSize; }

    // Joins the framework's game-loaded callback, the engine's scene-loaded callback and the
    // estate manager's callback.
    void JoinCallbacks();
    void LeaveCallbacks();

    // Rebuilds every grid: one zeroed array for every player of the player manager, then every
    // entity of an estate adds its share.
    void Regenerate();
    // Frees every player's array.
    void Clear() { m_Grids.clear(); }

    // Adds iDelta to the counter of the position's cell. Nothing for a player without a grid,
    // or when the counter would leave 0..255 (the update is dropped, not clamped).
    void UpdatePosition(const VisVector_cl& vPosition, int iDelta, const Player* pPlayer);
    // What UpdatePosition with -1 at the first position and then +1 at the second leaves, in
    // one look-up, and without writing when the cell and its count stay.
    void MovePosition(const VisVector_cl& vFrom, const VisVector_cl& vTo, const Player* pPlayer);
    // Adds iDelta at every sample point inside the box in the horizontal plane, each sample
    // dropped when its counter would leave 0..255. Nothing for a player without a grid, a box
    // with inverted bounds or one longer than MAX_FOOTPRINT_EDGE.
    void UpdateFootprint(const Nimbral::OrientedBoundingBox& box, int8_t iDelta, const Player* pPlayer);

    // The index of the position's cell; -1 while there is no grid size or terrain extent.
    int32_t GetCellIndex(const VisVector_cl& vPosition) const;
    // The player's N x N counters, or null when the player has no grid.
    const uint8_t* GetGrid(const Player* pPlayer) const;

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override;

private:
    std::vector<uint8_t>* FindGrid(const Player* pPlayer);

    // Keyed by player ID, not by address, so every machine walks the grids in one order.
    std::map<uint32_t, std::vector<uint8_t>> m_Grids;
    int32_t m_iSize = 0;
};
} // namespace TorvaneBase
