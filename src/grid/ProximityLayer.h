#pragma once
// How the cells of the map relate to one estate's castle, and what an attacker can reach of it.
//
// Each estate owns one proximity layer, made and initialised once a game has loaded. Init
// spreads from the estate's root cell: the open ground around the root (bounded by context
// cells) reads 1, every other cell one more than its 8-connected step distance from it, capped
// at 254. An attacking AI script then calls Rebuild for one attacker and starting cell, which
// marks the castle interior 1, the castle ground around it 2, and the cells the attacker can
// reach 3 and up by step distance from the castle ground (255 everything else), and Analyze,
// which walks from the starting cell and lists the estate's walls, gatehouses, ladders, siege
// towers and moats that lie open to the attacker, nearest first.
//
// The fills write the cells straight into the array: they record no changes and the layer is
// never dispatched. Rebuild and Analyze take their visit stamps from the terrain's spread layer,
// so they change game state and run inside simulation ticks (scripts call them from the AI).
// The cells are saved with the estate; the counts and lists only hold until the next analysis
// and are not saved. The lists keep weak references: an entity dying between the analysis and
// a script's read is skipped by the accessors.
//
// The siege searches read the cells directly and reuse the region list as their work queue.

#include "grid/LayerTemplate.h"
#include "grid/Location.h"
#include "vision/VRefCounter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TorvaneBase
{
class Estate;
class GameEntity;

class ProximityLayer : public LayerTemplate<uint8_t>
{
    V_DECLARE_DYNCREATE(ProximityLayer)

public:
    static constexpr int32_t CLASS_ARCHIVE_VERSION = 1;
    static constexpr uint8_t UNTOUCHED = 255;
    // Distances past this read as the cap: the byte keeps 255 for "untouched".
    static constexpr uint8_t INIT_DISTANCE_CAP = 254;
    static constexpr uint8_t ATTACKER_DISTANCE_CAP = 253;
    static constexpr uint8_t INTERIOR = 1;
    static constexpr uint8_t CASTLE_GROUND = 2;
    static constexpr uint8_t ATTACKER_EDGE = 3;
    // An open estate without walls would flood the whole map as its interior: the initial fill
    // stops once its list holds more cells than this.
    static constexpr uint32_t INIT_INTERIOR_LIMIT = 2000;
    // The range scripts get when they give none.
    static constexpr uint32_t DEFAULT_RANGE = 2000;
    // The analysis walk stops after expanding the region entry past this position.
    static constexpr uint32_t ANALYZE_REGION_LIMIT = 12000;
    // Logic bits that, together with any context bit, close a cell to every walk.
    static constexpr int64_t CLOSING_LOGIC_BITS = 0x3F0;
    // Context bits that close a cell without a building on it.
    static constexpr int64_t CLOSING_CONTEXT_BITS = 0x1 | 0x8000;

    // The eight walk directions, index 0 to 7: even indices the straight steps, odd ones the
    // diagonals between their neighbours.
    static const std::array<int8_t, 8> DIRECTION_DX;
    static const std::array<int8_t, 8> DIRECTION_DY;

    enum List_e
    {
        LIST_GATEHOUSES,
        LIST_LADDERS,
        LIST_SIEGE_TOWERS,
        LIST_WALLS,
        LIST_WALKABLE_WALLS,
        LIST_DOCKABLE_WALLS,
        LIST_MOATS,
        LIST_COUNT
    };

    // The engine's creation by class name (an archive): no estate until the record names one.
    ProximityLayer();
    explicit ProximityLayer(Estate* pEstate);
    ~ProximityLayer() override;

    // Sizes the cells and builds the initial distance map around the estate's root (once).
    // Without an estate, or with a root off the map, every cell stays 255.
    void Init() override;
    // Forgets the estate (when initialised), then the base.
    void DeInit() override;
    const char* GetName() const override;
    bool IsViewableByLocalPlayer() const override;
    VColorRef GetDebugColor(int64_t iValue) const override;

    // Recomputes the cells for an attacker coming from the start cell; the interior fill stops
    // once its list holds more than iRange cells.
    void Rebuild(const Location& start, Estate* pAttacker, uint32_t iRange = DEFAULT_RANGE);
    // Recomputes the counts and the seven lists for an attacker walking from the start cell.
    void Analyze(const Location& start, Estate* pAttacker);

    Estate* GetEstate() const { return m_spEstate.GetPtr(); }
    int32_t GetNumProximity1FreeTiles() const { return m_iProximity1Count; }
    int32_t GetNumProximity2FreeTiles() const { return m_iProximity2Count; }
    // The live entities of a list, in its order (nearest first).
    std::vector<GameEntity*> GetList(List_e eList) const;
    std::vector<GameEntity*> GetGatehouses() const { return GetList(LIST_GATEHOUSES); }
    std::vector<GameEntity*> GetLadders() const { return GetList(LIST_LADDERS); }
    std::vector<GameEntity*> GetSiegeTowers() const { return GetList(LIST_SIEGE_TOWERS); }
    std::vector<GameEntity*> GetWalls() const { return GetList(LIST_WALLS); }
    std::vector<GameEntity*> GetWalkableWalls() const { return GetList(LIST_WALKABLE_WALLS); }
    std::vector<GameEntity*> GetDockableWalls() const { return GetList(LIST_DOCKABLE_WALLS); }
    std::vector<GameEntity*> GetMoats() const { return GetList(LIST_MOATS); }

    // The cells the last fill reached, in reaching order; the siege searches reuse it as queue.
    std::vector<Location>& GetRegion() { return m_Region; }
    const std::vector<Location>& GetFrontier() const { return m_Frontier; }
    uint8_t GetCell(const Location& cell) const
    {
        const int64_t index = IndexOf(cell);
        return index >= 0 ? m_Cells[static_cast<size_t>(index)] : UNTOUCHED;
    }

    // The cell records, then int32 version (1) and the estate as an object reference (read for
    // versions above 0). Counts and lists are not saved.
    void Serialize(VArchive& ar) override;

private:
    using EntityList = std::vector<VWeakPtr<GameEntity>>;

    uint8_t& CellAt(const Location& cell) { return m_Cells[static_cast<size_t>(IndexOf(cell))]; }
    // Whether the step from the cell in the direction passes between two blocked cells: both
    // straight neighbours beside a diagonal carry a context value.
    static bool IsSqueezed(const Location& cell, int iDirection);
    // Step 3 of Init and of Rebuild: 8-connected over open context ground from the region's
    // entries, while the list holds at most iLimit cells. With a search ID the stamps mark the
    // visited cells, without one (0) an untouched cell counts as unvisited.
    void FillInterior(uint32_t iLimit, uint16_t iSearchID);
    void AddUnique(List_e eList, GameEntity* pEntity);
    bool IsListed(List_e eList, const GameEntity* pEntity) const;
    void SortLists(const Location& start);

    VSmartPtr<Estate> m_spEstate;
    mutable std::string m_sName;
    std::vector<Location> m_Region;
    std::vector<Location> m_Frontier;
    int32_t m_iProximity1Count = 0;
    int32_t m_iProximity2Count = 0;
    std::array<EntityList, LIST_COUNT> m_Lists;
};
} // namespace TorvaneBase
