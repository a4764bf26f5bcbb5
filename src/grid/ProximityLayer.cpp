/*
 * Grades map cells by how an estate's castle and an attacker's ground meet, and lists the walls,
 * gates, ladders, towers and moats the attacker can reach. Init fills the interior from the
 * estate's root and adds step distances; Rebuild replaces these with attacker ground, interior,
 * castle ground and attacker distances. Analyze then walks from the attacker's start and reads
 * those grades, so its two counts depend on a Rebuild done before it. The fills are breadth-first:
 * an index runs along m_Region or m_Frontier while the loop appends to it.
 */
#include "grid/ProximityLayer.h"

#include "entities/GameEntity.h"
#include "entities/WallDefinition.h"
#include "framework/LibraryStartup.h"
#include "grid/ContextLayer.h"
#include "grid/EntityLayer.h"
#include "grid/EstateLayer.h"
#include "grid/LogicLayer.h"
#include "grid/SpreadLayer.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ProximityLayer, Layer, &g_TorvaneModule)

const std::array<int8_t, 8> ProximityLayer::DIRECTION_DX = {0, 1, 1, 1, 0, -1, -1, -1};
// Even directions are straight and odd ones diagonal, going round in a circle, so the straight
// steps beside a diagonal are its two neighbours modulo 8: direction 1 is (1, 1), between 0 (0, 1)
// and 2 (1, 0). The loops that add 2 and IsSqueezed depend on this order.
const std::array<int8_t, 8> ProximityLayer::DIRECTION_DY = {1, 1, 0, -1, -1, -1, 0, 1};

namespace
{
// Does no bounds check: the result may lie off the map, and callers test it before they touch a
// cell array.
Location Step(const Location& cell, int iDirection)
{
    return Location(
        static_cast<int16_t>(cell.x + ProximityLayer::DIRECTION_DX[static_cast<size_t>(iDirection)]),
        static_cast<int16_t>(cell.y + ProximityLayer::DIRECTION_DY[static_cast<size_t>(iDirection)]));
}

// The walks read millions of cells: straight from the cell arrays, not through the virtual
// per-cell interface (same values: off the map, or past a layer's cells, reads 0).
template <class T> int64_t RawAt(const LayerTemplate<T>* pLayer, const Location& cell)
{
    if (!pLayer || !cell.IsValidMapLocation())
        return 0;
    const std::vector<T>& cells = pLayer->GetCells();
    // Cells are stored row by row: with 256 cells per side, (3, 2) is at 3 + 2 * 256 = 515.
    const size_t index =
        static_cast<size_t>(cell.x) + static_cast<size_t>(cell.y) * static_cast<size_t>(Location::DIMENSION);
    return index < cells.size() ? static_cast<int64_t>(cells[index]) : 0;
}

int64_t ContextAt(const Location& cell)
{
    return RawAt(TerrainManager::sm_singleton.GetContextLayer(), cell);
}

int64_t LogicAt(const Location& cell)
{
    return RawAt(TerrainManager::sm_singleton.GetLogicLayer(), cell);
}

// Only a cell that holds a GUID asks the entity layer (which warns for a stale one).
GameEntity* EntityAt(const Location& cell)
{
    const EntityLayer* entities = TerrainManager::sm_singleton.GetEntityLayer();
    return RawAt(entities, cell) > 0 ? entities->GetEntity(cell) : nullptr;
}

bool InGroup(GameEntity* pEntity, const char* szGroup)
{
    return pEntity && pEntity->IsInGroup(szGroup);
}

Player* OwnerOf(const GameEntity* pEntity)
{
    const Estate* estate = pEntity ? pEntity->GetEstate() : nullptr;
    return estate ? estate->GetPlayer() : nullptr;
}

// Closed to every walk: a logic barrier standing on context ground.
bool IsHardClosed(const Location& cell, int64_t iContext)
{
    // A cell without context is not closed here, whatever logic bits it carries.
    return iContext != 0 && (LogicAt(cell) & ProximityLayer::CLOSING_LOGIC_BITS) != 0;
}

// A fresh search ID of the spread layer and the stamps made with it. The walks need a spread
// layer to end; Rebuild and Analyze do nothing in a world without one.
class Stamps
{
public:
    Stamps() : m_pSpread(TerrainManager::sm_singleton.GetSpreadLayer())
    {
        if (m_pSpread)
            m_iID = m_pSpread->GetNextID();
    }
    bool IsVisited(const Location& cell) const { return m_pSpread && m_pSpread->IsVisited(cell, m_iID); }
    void Visit(const Location& cell)
    {
        if (m_pSpread)
            m_pSpread->Stamp(cell, m_iID);
    }
    // 0 means there is no spread layer, and FillInterior takes it as the order to go by cell
    // values instead of stamps.
    uint16_t GetID() const { return m_iID; }

private:
    SpreadLayer* m_pSpread;
    uint16_t m_iID = 0;
};
} // namespace

ProximityLayer::ProximityLayer() = default;

ProximityLayer::ProximityLayer(Estate* pEstate) : m_spEstate(pEstate)
{
}

ProximityLayer::~ProximityLayer() = default;

const char* ProximityLayer::GetName() const
{
    // Made on each call: a loaded estate takes its name after the layer's record was read.
    m_sName = "Proximity (" + (m_spEstate ? m_spEstate->GetName() : std::string("NULL")) + ")";
    // The text lives in m_sName, so the pointer holds until the next GetName call or the end of
    // the layer.
    return m_sName.c_str();
}

bool ProximityLayer::IsViewableByLocalPlayer() const
{
    const Player* owner = m_spEstate ? m_spEstate->GetPlayer() : nullptr;
    // The owner is tested first; otherwise an estate without a player would match a missing local
    // player, null against null.
    return owner && owner == PlayerManager::sm_singleton.GetLocalPlayer();
}

VColorRef ProximityLayer::GetDebugColor(int64_t iValue) const
{
    const uint8_t low = static_cast<uint8_t>(iValue & 0xFF);
    return VColorRef(low, low, low, 255);
}

// Tells whether a diagonal step would slip between two cells that both hold context, such as two
// wall pieces touching at a corner. For direction 1 it looks at directions 0 and 2; adding 7 and
// masking is a step back that also wraps 0 to 7. Neighbours off the map read 0 and do not squeeze.
bool ProximityLayer::IsSqueezed(const Location& cell, int iDirection)
{
    if ((iDirection & 1) == 0)
        return false;
    return ContextAt(Step(cell, (iDirection + 7) & 7)) != 0 &&
           ContextAt(Step(cell, (iDirection + 1) & 7)) != 0;
}

// Grows the interior from the cells the caller has already put in m_Region and marked. Given a
// search ID, it goes by stamps and so overwrites grades laid down earlier, such as attacker
// ground; without one it takes just UNTOUCHED cells.
void ProximityLayer::FillInterior(uint32_t iLimit, uint16_t iSearchID)
{
    SpreadLayer* spread = iSearchID ? TerrainManager::sm_singleton.GetSpreadLayer() : nullptr;
    // The limit is checked between cells, not between neighbours, so the region can end up to 8
    // above it: at a limit of 100, a region of 100 is still expanded and may reach 108.
    for (size_t i = 0; i < m_Region.size() && m_Region.size() <= iLimit; ++i)
    {
        // A copy, because push_back below may move the vector's storage.
        const Location cell = m_Region[i];
        for (int direction = 0; direction < 8; ++direction)
        {
            const Location next = Step(cell, direction);
            if (!next.IsValidMapLocation() || ContextAt(next) != 0 || IsSqueezed(cell, direction))
                continue;
            if (spread)
            {
                if (spread->IsVisited(next, iSearchID))
                    continue;
                spread->Stamp(next, iSearchID);
            }
            else if (CellAt(next) != UNTOUCHED)
                continue;
            CellAt(next) = INTERIOR;
            m_Region.push_back(next);
        }
    }
}

void ProximityLayer::Init()
{
    if (IsInitialized())
        return;
    LayerTemplate::Init();
    // Done before the early returns, so a layer without an estate, or with its root off the map,
    // is UNTOUCHED throughout.
    std::fill(m_Cells.begin(), m_Cells.end(), UNTOUCHED);
    m_Region.clear();
    if (!m_spEstate)
        return;
    const Location root(m_spEstate->GetRootPosition());
    if (IndexOf(root) < 0)
        return;

    // Both fills step over plain coordinates and read the arrays in place: every estate makes
    // its layer at the start of every game, and each one visits every cell of the map eight
    // times. The cells, the region and its order are those of stepping from Location to
    // Location as Rebuild does.
    const int32_t iSide = Location::DIMENSION;
    const size_t iCells = m_Cells.size();
    const LayerTemplate<uint16_t>* pContext = TerrainManager::sm_singleton.GetContextLayer();
    const uint16_t* pContextCells = pContext ? pContext->GetCells().data() : nullptr;
    const size_t iContextCells = pContext ? pContext->GetCells().size() : 0;
    auto onMap = [iSide](int32_t x, int32_t y)
    {
        // As unsigned values, negative coordinates become huge, so one comparison covers both ends
        // of the range.
        return static_cast<uint32_t>(x) < static_cast<uint32_t>(iSide) &&
               static_cast<uint32_t>(y) < static_cast<uint32_t>(iSide);
    };
    auto index = [iSide](int32_t x, int32_t y)
    { return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(iSide); };
    // A context value on the cell (off the map, or past the context layer's cells, reads none).
    auto closed = [&](int32_t x, int32_t y)
    {
        if (!onMap(x, y))
            return false;
        const size_t k = index(x, y);
        return k < iContextCells && pContextCells[k] != 0;
    };
    struct Cell_s
    {
        int32_t x, y;
    };
    std::vector<Cell_s> region;
    region.reserve(iCells);
    m_Cells[index(root.x, root.y)] = INTERIOR;
    region.push_back({root.x, root.y});

    // The interior: as FillInterior without a search ID.
    for (size_t i = 0; i < region.size() && region.size() <= INIT_INTERIOR_LIMIT; ++i)
    {
        const Cell_s cell = region[i];
        for (int direction = 0; direction < 8; ++direction)
        {
            const int32_t x = cell.x + DIRECTION_DX[static_cast<size_t>(direction)];
            const int32_t y = cell.y + DIRECTION_DY[static_cast<size_t>(direction)];
            if (!onMap(x, y) || closed(x, y))
                continue;
            // The same rule as IsSqueezed, on plain coordinates.
            if ((direction & 1) != 0)
            {
                const size_t before = static_cast<size_t>((direction + 7) & 7);
                const size_t after = static_cast<size_t>((direction + 1) & 7);
                if (closed(cell.x + DIRECTION_DX[before], cell.y + DIRECTION_DY[before]) &&
                    closed(cell.x + DIRECTION_DX[after], cell.y + DIRECTION_DY[after]))
                    continue;
            }
            const size_t k = index(x, y);
            if (k >= iCells || m_Cells[k] != UNTOUCHED)
                continue;
            m_Cells[k] = INTERIOR;
            region.push_back({x, y});
        }
    }

    // Then the step distances from it, over the same list.
    for (size_t i = 0; i < region.size(); ++i)
    {
        const Cell_s cell = region[i];
        const uint8_t value = m_Cells[index(cell.x, cell.y)];
        // Neighbours of the interior get INTERIOR + 1, the next ones INTERIOR + 2, up to the cap.
        // Holding the value there keeps the byte from wrapping and still lets the walk go on to
        // the far cells.
        const uint8_t distance =
            value >= INIT_DISTANCE_CAP ? INIT_DISTANCE_CAP : static_cast<uint8_t>(value + 1);
        // Context is not looked at in this pass, so distances run straight across walls.
        for (int direction = 0; direction < 8; ++direction)
        {
            const int32_t x = cell.x + DIRECTION_DX[static_cast<size_t>(direction)];
            const int32_t y = cell.y + DIRECTION_DY[static_cast<size_t>(direction)];
            if (!onMap(x, y))
                continue;
            const size_t k = index(x, y);
            // The list is in order of distance, so the first value a cell gets is its smallest and
            // later, equal or longer ways are dropped. This needs UNTOUCHED to be greater than the
            // cap.
            if (k >= iCells || m_Cells[k] <= distance)
                continue;
            m_Cells[k] = distance;
            region.push_back({x, y});
        }
    }

    m_Region.reserve(region.size());
    m_Region.push_back(root);
    // Entry 0 is the root, which was added just above.
    for (size_t i = 1; i < region.size(); ++i)
        m_Region.emplace_back(static_cast<int16_t>(region[i].x), static_cast<int16_t>(region[i].y));
}

void ProximityLayer::DeInit()
{
    if (IsInitialized())
    {
        m_spEstate = nullptr;
        for (EntityList& list : m_Lists)
            list.clear();
    }
    Layer::DeInit();
}

void ProximityLayer::Rebuild(const Location& start, Estate* pAttacker, uint32_t iRange)
{
    if (m_Cells.empty() || !TerrainManager::sm_singleton.GetSpreadLayer())
        return;
    // The order of the phases matters. Attacker ground goes down first, the interior then
    // overwrites it where both reach, and the castle ground stops at what is left, which yields
    // the frontier for the distances.
    std::fill(m_Cells.begin(), m_Cells.end(), UNTOUCHED);
    m_Region.clear();
    m_Frontier.clear();

    // The attacker's ground: straight steps from the start over everything it may cross.
    const Player* owner = m_spEstate ? m_spEstate->GetPlayer() : nullptr;
    const Player* attackerOwner = pAttacker ? pAttacker->GetPlayer() : nullptr;
    // Both players must exist; an estate or attacker without one counts as not allied.
    const bool allied = owner && attackerOwner && owner->IsAlly(attackerOwner);
    {
        Stamps stamps;
        m_Region.push_back(start);
        // The start is stamped but not graded, so the loop below does not mark it as attacker
        // ground.
        stamps.Visit(start);
        for (size_t i = 0; i < m_Region.size(); ++i)
        {
            const Location cell = m_Region[i];
            // Straight steps alone cannot slip through a diagonal gap, so no squeeze test is
            // needed.
            for (int direction = 0; direction < 8; direction += 2)
            {
                const Location next = Step(cell, direction);
                if (!next.IsValidMapLocation() || stamps.IsVisited(next))
                    continue;
                // Stamped before the tests, so a closed cell is examined once and not again from
                // each neighbour.
                stamps.Visit(next);
                const int64_t context = ContextAt(next);
                if (IsHardClosed(next, context))
                    continue;
                const bool blockedGround = (context & CLOSING_CONTEXT_BITS) != 0;
                GameEntity* entity = EntityAt(next);
                // An ally crosses buildings, even on blocked ground, and otherwise needs ground
                // that is not blocked. For anyone else a building closes the cell, while another
                // entity opens it even on blocked ground; with no entity there, the ground
                // decides.
                bool open;
                if (allied)
                    open = InGroup(entity, "Building") || !blockedGround;
                else if (entity)
                    open = !entity->IsInGroup("Building");
                else
                    open = !blockedGround;
                if (!open)
                    continue;
                CellAt(next) = ATTACKER_EDGE;
                m_Region.push_back(next);
            }
        }
    }

    // The castle interior from the root, then the castle ground around it over the same list.
    m_Region.clear();
    // One search serves both castle fills, so cells stamped as interior are not graded again as
    // castle ground.
    Stamps castle;
    if (m_spEstate)
    {
        const Location root(m_spEstate->GetRootPosition());
        // With the root off the map the region stays empty, so there is no interior, no castle
        // ground and no frontier.
        if (IndexOf(root) >= 0)
        {
            CellAt(root) = INTERIOR;
            castle.Visit(root);
            m_Region.push_back(root);
        }
    }
    // iRange limits the number of interior cells, not their distance from the root.
    FillInterior(iRange, castle.GetID());
    for (size_t i = 0; i < m_Region.size(); ++i)
    {
        const Location cell = m_Region[i];
        for (int direction = 0; direction < 8; direction += 2)
        {
            const Location next = Step(cell, direction);
            if (!next.IsValidMapLocation() || castle.IsVisited(next))
                continue;
            castle.Visit(next);
            if (CellAt(next) == ATTACKER_EDGE)
            {
                // The cell joins the frontier but not the region, so castle ground does not spread
                // into attacker ground. The stamp above keeps it from being added twice.
                m_Frontier.push_back(next);
                continue;
            }
            const int64_t context = ContextAt(next);
            if (IsHardClosed(next, context))
                continue;
            // A building counts as castle ground even where its context would close the cell.
            if (InGroup(EntityAt(next), "Building") || (context & CLOSING_CONTEXT_BITS) == 0)
            {
                CellAt(next) = CASTLE_GROUND;
                m_Region.push_back(next);
            }
        }
    }

    // The attacker's distances outward from the cells touching the castle ground.
    Stamps distances;
    // Stamped up front, so the frontier cells count as visited and keep their value as the source
    // of the distances.
    for (const Location& cell : m_Frontier)
        distances.Visit(cell);
    for (size_t i = 0; i < m_Frontier.size(); ++i)
    {
        const Location cell = m_Frontier[i];
        const uint8_t value = CellAt(cell);
        // From a frontier cell at 3, its attacker neighbours get 4 and theirs get 5, until
        // ATTACKER_DISTANCE_CAP holds the value.
        const uint8_t distance =
            value >= ATTACKER_DISTANCE_CAP ? ATTACKER_DISTANCE_CAP : static_cast<uint8_t>(value + 1);
        for (int direction = 0; direction < 8; ++direction)
        {
            const Location next = Step(cell, direction);
            if (!next.IsValidMapLocation())
                continue;
            const uint8_t current = CellAt(next);
            // Distances spread over attacker ground alone. A cell not yet reached still has its
            // starting grade, which is below the new distance, so the comparison by itself would
            // pass it over; the stamp tells it from a cell that is done.
            if (current <= CASTLE_GROUND || current == UNTOUCHED)
                continue;
            // Only a shorter way, or a first visit, moves a cell: a frontier cell (3) touching
            // another keeps its 3 instead of climbing one per neighbour.
            if (current <= distance && distances.IsVisited(next))
                continue;
            CellAt(next) = distance;
            distances.Visit(next);
            m_Frontier.push_back(next);
        }
    }
}

// Searches the list from the front. An expired entry reads as null and would match a null pEntity,
// so callers pass a live entity.
bool ProximityLayer::IsListed(List_e eList, const GameEntity* pEntity) const
{
    const EntityList& list = m_Lists[eList];
    return std::any_of(list.begin(), list.end(),
                       [pEntity](const VWeakPtr<GameEntity>& entry) { return entry.Get() == pEntity; });
}

void ProximityLayer::AddUnique(List_e eList, GameEntity* pEntity)
{
    if (!IsListed(eList, pEntity))
        m_Lists[eList].emplace_back(pEntity);
}

void ProximityLayer::Analyze(const Location& start, Estate* pAttacker)
{
    // Cleared before the early return, so a world without a spread layer gives empty results and
    // not those of the last run.
    m_iProximity1Count = 0;
    m_iProximity2Count = 0;
    for (EntityList& list : m_Lists)
        list.clear();
    Vision::Error.SystemMessage("InvasionTask.AnalyzeState : Obtaining layers...");
    if (!TerrainManager::sm_singleton.GetSpreadLayer())
        return;

    const Player* owner = m_spEstate ? m_spEstate->GetPlayer() : nullptr;
    const Player* attackerOwner = pAttacker ? pAttacker->GetPlayer() : nullptr;
    const EstateLayer* estates = TerrainManager::sm_singleton.GetEstateLayer();
    // Without an estate the ID is -1, and without an estate layer cells read 0, so with both
    // absent no cell counts as the estate's.
    const int64_t estateID = m_spEstate ? static_cast<int64_t>(m_spEstate->GetID()) : -1;
    auto estateAt = [estates](const Location& cell) { return estates ? estates->Get(cell) : int64_t(0); };

    Stamps stamps;
    m_Region.clear();
    m_Region.push_back(start);
    stamps.Visit(start);
    for (size_t i = 0; i < m_Region.size(); ++i)
    {
        const Location cell = m_Region[i];
        for (int direction = 0; direction < 8; ++direction)
        {
            const Location next = Step(cell, direction);
            if (!next.IsValidMapLocation() || stamps.IsVisited(next))
                continue;
            const int64_t context = ContextAt(next);
            GameEntity* entity = nullptr;
            bool open;
            if (context == 0)
            {
                // Skipped without a stamp, so the cell can still be entered later from another
                // side. Cells that get past this test are stamped at the end of the loop body,
                // whether open or closed.
                if (IsSqueezed(cell, direction))
                    continue;
                open = true;
                entity = EntityAt(next);
            }
            else
            {
                entity = EntityAt(next);
                const Player* gateOwner = OwnerOf(entity);
                // Ground with context opens just for a gatehouse whose owner is allied with the
                // attacker, and not where the lowest context bit is set. A missing player on
                // either side keeps it shut.
                open = (context & 0x1) == 0 && InGroup(entity, "Gatehouses") && gateOwner && attackerOwner &&
                       gateOwner->IsAlly(attackerOwner);
            }

            if (open)
            {
                const uint8_t value = GetCell(next);
                // Interior cells are counted but not walked on, so the first count is the
                // interior's exposed edge and not its size. Castle ground is both counted and
                // walked.
                if (value == INTERIOR)
                    ++m_iProximity1Count;
                else
                {
                    if (value == CASTLE_GROUND)
                        ++m_iProximity2Count;
                    m_Region.push_back(next);
                }
                if (InGroup(entity, "Ladder"))
                {
                    // The script writes its answer here. With no script or no such function it
                    // stays null, OwnerOf then gives null, and the ladder is not listed.
                    GameEntity* target = nullptr;
                    VScriptInstance* script = entity->GetScriptInstance();
                    if (script && script->HasFunction("DoFunction"))
                        script->CallFunction("DoFunction", "*s>o", "GetAttackTarget", &target);
                    const Player* targetOwner = OwnerOf(target);
                    if (targetOwner && owner && targetOwner->IsAlly(owner))
                        m_Lists[LIST_LADDERS].emplace_back(entity);
                }
            }
            else if (estateAt(next) == estateID)
            {
                // The walk was stopped by a closed cell of this estate, so the entity on it is
                // exposed to the attacker.
                if (entity && entity->IsInWorld())
                {
                    // The first matching group decides: a wall that is also in a later group is
                    // listed as a wall alone.
                    if (entity->IsInGroup("Wall"))
                    {
                        // A wall can cover several cells, and this test lists it once. The
                        // walkable and dockable lists are filled in the same branch and so need no
                        // test of their own. A definition of another type makes the cast null,
                        // which leaves the entity in the walls list only.
                        if (!IsListed(LIST_WALLS, entity))
                        {
                            m_Lists[LIST_WALLS].emplace_back(entity);
                            const auto* wall = dynamic_cast<const WallDefinition*>(entity->GetDefinition());
                            if (wall && wall->IsWalkable())
                                m_Lists[LIST_WALKABLE_WALLS].emplace_back(entity);
                            if (wall && wall->GetWallType() == WallDefinition::WALLTYPE_STRAIGHT)
                                m_Lists[LIST_DOCKABLE_WALLS].emplace_back(entity);
                        }
                    }
                    else if (entity->IsInGroup("SiegeTower"))
                        AddUnique(LIST_SIEGE_TOWERS, entity);
                    else if (entity->IsInGroup("Ladder"))
                    {
                        if (!IsListed(LIST_LADDERS, entity))
                        {
                            m_Lists[LIST_LADDERS].emplace_back(entity);
                            // The walk goes on from the ladder's cell although it is closed. This
                            // happens at the first cell found; further cells of a listed ladder
                            // are not walked.
                            m_Region.push_back(next);
                        }
                    }
                    else if (entity->IsInGroup("Gatehouses"))
                        AddUnique(LIST_GATEHOUSES, entity);
                    else if (entity->IsInGroup("Moat"))
                        AddUnique(LIST_MOATS, entity);
                }
            }
            else if (InGroup(entity, "Ladder"))
            {
                // A ladder standing outside whose top lands inside the estate climbs the walk in.
                VisVector_cl top;
                VScriptInstance* script = entity->GetScriptInstance();
                // The order of the conditions matters: top is read only after the call has
                // reported success.
                if (script && script->HasFunction("DoFunction") &&
                    script->CallFunction("DoFunction", "*s>v", "GetTopEntryPoint", &top) &&
                    estateAt(Location(top)) == estateID && !IsListed(LIST_LADDERS, entity))
                {
                    m_Lists[LIST_LADDERS].emplace_back(entity);
                    m_Region.push_back(next);
                }
            }
            stamps.Visit(next);
        }
        // Tested after a cell's neighbours are done, so at most ANALYZE_REGION_LIMIT + 2 cells are
        // expanded. On a larger area the counts and lists cover just the part nearest to the
        // start.
        if (i > ANALYZE_REGION_LIMIT)
            break;
    }

    SortLists(start);

    const char* const separator = "-------------------------------------------------------";
    Vision::Error.SystemMessage("%s", separator);
    Vision::Error.SystemMessage("          : Exposed Proximity 1 (access to keep): %d", m_iProximity1Count);
    Vision::Error.SystemMessage("          : Exposed Proximity 2 (access to castle edge): %d",
                                m_iProximity2Count);
    const std::pair<const char*, List_e> rows[] = {
        {"Walls", LIST_WALLS},
        {"Walkable Walls", LIST_WALKABLE_WALLS},
        {"Dockable Walls", LIST_DOCKABLE_WALLS},
        {"Gatehouses", LIST_GATEHOUSES},
        {"Ladders", LIST_LADDERS},
        {"Siege Towers", LIST_SIEGE_TOWERS},
        {"Moats", LIST_MOATS},
    };
    for (const auto& [label, list] : rows)
        Vision::Error.SystemMessage("          : Exposed %s: %d", label,
                                    static_cast<int>(m_Lists[list].size()));
    Vision::Error.SystemMessage("%s", separator);
}

void ProximityLayer::SortLists(const Location& start)
{
    // The centre has height 0, so an entity's own height adds to its distance: of two at the same
    // spot on the map, the one further from height 0 sorts later.
    VisVector_cl centre = start.GetMidPosition();
    centre.z = 0.0f;
    struct Keyed_s
    {
        float m_fDistanceSquared;
        uint64_t m_iGUID;
        VWeakPtr<GameEntity> m_pEntity;
    };
    for (EntityList& list : m_Lists)
    {
        // Distance and GUID are read once per entity and kept for the sort, and entries whose
        // entity has expired drop out here.
        std::vector<Keyed_s> keyed;
        keyed.reserve(list.size());
        for (const VWeakPtr<GameEntity>& entry : list)
        {
            GameEntity* entity = entry.Get();
            if (!entity)
                continue;
            const VisVector_cl position = entity->GetLockstepPosition();
            const float dx = position.x - centre.x;
            const float dy = position.y - centre.y;
            const float dz = position.z - centre.z;
            // The square gives the same order as the distance without a root: offsets of 300, 400
            // and 0 give 250000.
            const float squared = dx * dx + dy * dy + dz * dz;
            keyed.push_back({squared, entity->GetUniqueID(), entry});
        }
        // Equal distances fall back on the GUID, the same on every machine.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const Keyed_s& a, const Keyed_s& b)
                         {
                             if (a.m_fDistanceSquared != b.m_fDistanceSquared)
                                 return a.m_fDistanceSquared < b.m_fDistanceSquared;
                             return a.m_iGUID < b.m_iGUID;
                         });
        list.clear();
        for (Keyed_s& entry : keyed)
            list.push_back(entry.m_pEntity);
    }
}

// Returns the entities still alive, in the order SortLists left them, nearest first. The pointers
// are plain and do not keep the entities alive, so they should not be held for long; an index out
// of range gives an empty list.
std::vector<GameEntity*> ProximityLayer::GetList(List_e eList) const
{
    std::vector<GameEntity*> live;
    if (eList < 0 || eList >= LIST_COUNT)
        return live;
    for (const VWeakPtr<GameEntity>& entry : m_Lists[eList])
        if (GameEntity* entity = entry.Get())
            live.push_back(entity);
    return live;
}

// Stores the template's record, then the version, then the estate. The lists and counts are not
// written, so after a load they have to come from a new Analyze.
void ProximityLayer::Serialize(VArchive& ar)
{
    LayerTemplate::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << CLASS_ARCHIVE_VERSION;
        ar.WriteObject(m_spEstate.GetPtr());
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (ar.IsFailed())
        return;
    // A record with version 0 carries no estate, so nothing more is read and the present one
    // stays.
    if (version > 0)
    {
        // Read into a local first, so a failed read does not replace the estate the layer has.
        Estate* estate = ar.ReadObject<Estate>();
        if (!ar.IsFailed())
            m_spEstate = estate;
    }
}
} // namespace TorvaneBase
