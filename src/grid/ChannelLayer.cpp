/*
 * Keeps a saturating distance to the nearest context source in each cell. Context changes arrive
 * through OnHandleCallback, which only flips source bits and records either seeds or a
 * recalculation request. Update does the costly work later: it spreads the seeds, starts a
 * requested recalculation if none is running, then runs one stage. Both paths write the current
 * phase bit into the cells they change, and that bit is how a stage tells settled cells from stale
 * ones.
 */
#include "grid/ChannelLayer.h"

#include "framework/LibraryStartup.h"
#include "grid/ContextLayer.h"
#include "grid/SpreadLayer.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <bit>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ChannelLayer, Layer, &g_TorvaneModule)

LocationOffset ChannelLayer::sm_SearchQueue[ChannelLayer::SEARCH_QUEUE_SIZE];

namespace
{
// The searches' queue: the shared ring first; once the ring is full, every further cell goes
// to the spill queue until the spill has been drained, which happens only after the ring has
// emptied. Cells therefore leave in the order they came, whatever the number.
class SearchQueue
{
public:
    void Clear()
    {
        m_iRead = 0;
        m_iWrite = 0;
        m_Spill.clear();
        m_iSpillRead = 0;
    }
    bool IsEmpty() const { return m_iRead == m_iWrite && m_iSpillRead == m_Spill.size(); }
    void Push(const Location& cell)
    {
        // While the spill holds unread cells, new ones must go there even if the ring has room
        // again; otherwise they would be popped before older spilled cells.
        if (m_iSpillRead < m_Spill.size() || m_iWrite - m_iRead == ChannelLayer::SEARCH_QUEUE_SIZE)
        {
            m_Spill.emplace_back(cell.x, cell.y);
            return;
        }
        // The counters run on without being reduced; their difference is the fill level and the
        // remainder gives the slot.
        LocationOffset& slot = ChannelLayer::sm_SearchQueue[m_iWrite % ChannelLayer::SEARCH_QUEUE_SIZE];
        slot.dx = cell.x;
        slot.dy = cell.y;
        ++m_iWrite;
    }
    // The queue must not be empty: with the ring drained, the spill is read without a check.
    Location Pop()
    {
        if (m_iRead != m_iWrite)
        {
            const LocationOffset& slot =
                ChannelLayer::sm_SearchQueue[m_iRead % ChannelLayer::SEARCH_QUEUE_SIZE];
            ++m_iRead;
            return Location(slot.dx, slot.dy);
        }
        const LocationOffset& spilled = m_Spill[m_iSpillRead++];
        // Copied out first, because clearing the spill below would leave the reference dangling.
        const Location cell(spilled.dx, spilled.dy);
        if (m_iSpillRead == m_Spill.size())
        {
            m_Spill.clear();
            m_iSpillRead = 0;
        }
        return cell;
    }

private:
    uint32_t m_iRead = 0;
    uint32_t m_iWrite = 0;
    std::vector<LocationOffset> m_Spill;
    size_t m_iSpillRead = 0;
};

SearchQueue g_SearchQueue;

// Neighbour-table indices of the eight cells around a cell (index 4 is the cell itself).
constexpr int NEIGHBOURS[8] = {0, 1, 2, 3, 5, 6, 7, 8};

// Row-major index. The cell must be on the map, as nothing is checked here.
size_t IndexOfCell(const Location& cell)
{
    return static_cast<size_t>(cell.x) +
           static_cast<size_t>(cell.y) * static_cast<size_t>(Location::DIMENSION);
}

Area WholeMap()
{
    return Area(Location(0, 0), Location(Location::DIMENSION, Location::DIMENSION));
}
} // namespace

ChannelLayer::ChannelLayer() = default;

ChannelLayer::~ChannelLayer() = default;

void ChannelLayer::Init()
{
    if (IsInitialized())
        return;
    LayerTemplate::Init();
    // With no stage running and a request set, the next Update starts a recalculation. It flips
    // the phase to true, so the zeroed cells, whose phase bit is clear, all count as stale.
    m_iStage = NO_STAGE;
    m_bRecalculationRequested = true;
    m_bPhase = false;
    SetInvalid();
    JoinContextLayer(TerrainManager::sm_singleton.GetContextLayer());
}

void ChannelLayer::DeInit()
{
    // Done before the initialised check, because a loaded layer can have joined a context layer
    // without Init having run.
    LeaveContextLayer();
    if (IsInitialized())
        LayerTemplate::DeInit();
}

const char* ChannelLayer::GetName() const
{
    return "Channel";
}

VColorRef ChannelLayer::GetDebugColor(int64_t iValue) const
{
    (void)iValue;
    return VColorRef(255, 0, 255, 255);
}

void ChannelLayer::GetValue(const Location& cell, int64_t& iValue) const
{
    LayerTemplate::GetValue(cell, iValue);
    iValue &= DISTANCE;
}

bool ChannelLayer::GetValueAtIndex(int iIndex, int64_t& iValue) const
{
    if (!LayerTemplate::GetValueAtIndex(iIndex, iValue))
        return false;
    iValue &= DISTANCE;
    return true;
}

void ChannelLayer::JoinContextLayer(Layer* pContextLayer)
{
    // Leaving first keeps the layer registered with one context layer at a time, also when it
    // joins the same one again.
    LeaveContextLayer();
    if (!pContextLayer)
        return;
    pContextLayer->GetChangeCallback().RegisterCallback(this);
    m_pContextLayer = pContextLayer;
}

void ChannelLayer::LeaveContextLayer()
{
    if (Layer* context = m_pContextLayer.Get())
        context->GetChangeCallback().DeregisterCallback(this);
    m_pContextLayer = nullptr;
}

void ChannelLayer::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    Layer* context = m_pContextLayer.Get();
    // The sender is compared before the cast, since callbacks from other senders also arrive here
    // and may carry a different data type.
    if (pData && context && pData->m_pSender == &context->GetChangeCallback())
    {
        const auto* data = static_cast<const LayerDispatchChangesCallbackData*>(pData);
        if (data->m_pChanges)
            ApplyContextChanges(*context, *data->m_pChanges);
    }
    LayerTemplate::OnHandleCallback(pData);
}

// Compares the context with the stored source bits, so a changed area whose cells kept their
// source state costs no further work. A gained source becomes a seed, a lost one requests a
// recalculation. SpreadSeeds sets the source bit on its seeds, so the list must not keep a cell
// that has lost its source; dropping all seeds on a request ensures that.
void ChannelLayer::ApplyContextChanges(const Layer& context, const std::vector<Area>& changes)
{
    if (m_Cells.size() != Location::AREA)
        return;
    const int dimension = Location::DIMENSION;
    for (const Area& area : changes)
    {
        const int x0 = std::max<int>(area.min.x, 0);
        const int y0 = std::max<int>(area.min.y, 0);
        const int x1 = std::min<int>(area.max.x, dimension);
        const int y1 = std::min<int>(area.max.y, dimension);
        for (int y = y0; y < y1; ++y)
        {
            for (int x = x0; x < x1; ++x)
            {
                const Location cell(static_cast<int16_t>(x), static_cast<int16_t>(y));
                uint8_t& c = m_Cells[IndexOfCell(cell)];
                if (context.Get(cell) != 0)
                {
                    if (!(c & SOURCE))
                    {
                        // Only the source bit changes here; the old distance stays until
                        // SpreadSeeds or stage 0 writes 0.
                        c = static_cast<uint8_t>(c | SOURCE);
                        if (!m_bRecalculationRequested)
                            m_Seeds.emplace_back(cell.x, cell.y);
                    }
                }
                else if (c & SOURCE)
                {
                    c = static_cast<uint8_t>(c & ~SOURCE);
                    m_bRecalculationRequested = true;
                }
            }
        }
    }
    // The recalculation reaches every source, the new ones included.
    if (m_bRecalculationRequested)
        m_Seeds.clear();
}

void ChannelLayer::Update()
{
    if (m_Cells.size() != Location::AREA)
    {
        // Not sized for this map (not initialised): nothing to keep current.
        ClearPendingChanges();
        return;
    }
    bool changed = false;

    if (!m_Seeds.empty())
    {
        SpreadLayer* spread = TerrainManager::sm_singleton.GetSpreadLayer();
        if (spread && spread->GetCells().size() == Location::AREA)
        {
            SpreadSeeds(*spread);
        }
        else
        {
            // Without stamps to search with, the new sources wait for a recalculation, which
            // reaches them as well.
            m_Seeds.clear();
            m_bRecalculationRequested = true;
        }
        changed = true;
    }

    // A request made while stages are running stays pending until the last one is done, then
    // starts a new run.
    if (m_bRecalculationRequested && m_iStage == NO_STAGE)
    {
        m_bRecalculationRequested = false;
        m_iStage = 0;
        // After a finished run all cells carry the current phase, so flipping it makes the whole
        // map stale without touching a cell.
        m_bPhase = !m_bPhase;
        Vision::Error.SystemMessage("Channel layer recalc started.");
    }

    if (m_iStage < NO_STAGE)
    {
        RunStage();
        changed = true;
    }

    ClearPendingChanges();
    if (changed)
        UpdateDebugOverlay(WholeMap());
}

void ChannelLayer::SpreadSeeds(SpreadLayer& spread)
{
    const uint16_t id = spread.GetNextID();
    const uint8_t phase = m_bPhase ? PHASE : 0;
    g_SearchQueue.Clear();

    // All seeds are written and stamped before the search begins. Otherwise a seed next to another
    // could still hold an old distance such as 6, be lowered to a plain 0 by its neighbour and
    // lose its source bit.
    for (const LocationOffset& seed : m_Seeds)
    {
        const Location cell(seed.dx, seed.dy);
        // Seeds can come from an archive, so their coordinates are checked before they index the
        // cells.
        if (!cell.IsValidMapLocation())
            continue;
        m_Cells[IndexOfCell(cell)] = static_cast<uint8_t>(SOURCE | phase);
        spread.Stamp(cell, id);
        g_SearchQueue.Push(cell);
    }
    m_Seeds.clear();

    while (!g_SearchQueue.IsEmpty())
    {
        const Location cell = g_SearchQueue.Pop();
        const uint8_t value = m_Cells[IndexOfCell(cell)];
        // A source offers its neighbours 0, another cell its own distance plus one. From a seed
        // the values run 0, 1, 2 and so on; a queued cell at 5 offers 6, which improves nothing
        // that is already at 6 or less.
        uint8_t step = (value & SOURCE) ? 0 : static_cast<uint8_t>(value + 1);
        step = static_cast<uint8_t>(step | phase);
        for (const int i : NEIGHBOURS)
        {
            const Location next = cell.GetNeighbour(i);
            if (!next.IsValidMapLocation() || spread.IsVisited(next, id))
                continue;
            uint8_t& n = m_Cells[IndexOfCell(next)];
            // Only a strictly lower distance is written and queued, so the search stops where
            // existing values are as good.
            if ((step & DISTANCE) < (n & DISTANCE))
            {
                n = step;
                if ((step & DISTANCE) < MAX_DISTANCE)
                {
                    spread.Stamp(next, id);
                    g_SearchQueue.Push(next);
                }
            }
        }
    }
}

// Settles the stale cells that touch a cell of the previous distance. Marks are kept as bit rows,
// so neighbours are found 64 columns at a time, and only three rows of marks plus one work row are
// needed.
void ChannelLayer::RunStage()
{
    const int dimension = Location::DIMENSION;
    const uint8_t phase = m_bPhase ? PHASE : 0;
    const uint8_t stage = m_iStage;
    const uint8_t settled = static_cast<uint8_t>(phase | stage);
    // Stage 0 spreads from the sources, later stages from the cells one step nearer. With the
    // phase bit set, stage 3 looks for 0x42 and writes 0x43.
    const uint8_t spreading =
        stage == 0 ? static_cast<uint8_t>(SOURCE | phase) : static_cast<uint8_t>(phase | (stage - 1));
    // Off the map counts as a source at stage 0, so the border rows settle at 0 and the
    // distances rise inward from the edge.
    const bool borderSpreads = stage == 0;
    uint8_t* cells = m_Cells.data();

    if (stage == 0)
    {
        // Sources get the new phase and distance 0 before the sweep. They then match the spreading
        // value, and the phase test keeps later stages from overwriting them.
        for (size_t i = 0; i < m_Cells.size(); ++i)
            if (cells[i] & SOURCE)
                cells[i] = static_cast<uint8_t>(SOURCE | phase);
    }

    // Bit rows: bit x + 1 marks column x; bits 0 and dimension + 1 are the border columns.
    const int bits = dimension + 2;
    // Rounds up to whole words: a dimension of 128 would give 130 bits and 3 words.
    const int words = (bits + 63) / 64;
    std::vector<uint64_t> buffer(static_cast<size_t>(words) * 4, 0);
    uint64_t* above = buffer.data();
    uint64_t* current = above + words;
    uint64_t* below = current + words;
    uint64_t* nearby = below + words;

    auto setBit = [](uint64_t* row, int bit) { row[bit >> 6] |= uint64_t(1) << (bit & 63); };
    auto markBorderRow = [&](uint64_t* row)
    {
        std::fill(row, row + words, borderSpreads ? ~uint64_t(0) : uint64_t(0));
        // Trims the last word to the bits in use; with 130 bits it keeps two, the value 3.
        if (borderSpreads && (bits & 63) != 0)
            row[words - 1] = (uint64_t(1) << (bits & 63)) - 1;
    };
    auto markRow = [&](uint64_t* row, int y)
    {
        std::fill(row, row + words, uint64_t(0));
        if (borderSpreads)
        {
            setBit(row, 0);
            setBit(row, dimension + 1);
        }
        const uint8_t* line = cells + static_cast<size_t>(y) * static_cast<size_t>(dimension);
        for (int x = 0; x < dimension; ++x)
            if (line[x] == spreading)
                setBit(row, x + 1);
    };

    markBorderRow(above);
    markRow(current, 0);
    for (int y = 0; y < dimension; ++y)
    {
        // Each row is marked before it changes; a changed cell never equals the spreading
        // value, so the marks would be the same afterwards.
        if (y + 1 < dimension)
            markRow(below, y + 1);
        else
            markBorderRow(below);

        // nearby: the columns with a marked cell in this row or the rows beside it, spread one
        // column to either side. A cell's own mark can be counted too: a marked cell carries
        // the current phase and is never changed.
        for (int w = 0; w < words; ++w)
            nearby[w] = above[w] | current[w] | below[w];
        uint64_t carryIn = 0;
        for (int w = 0; w < words; ++w)
        {
            const uint64_t column = nearby[w];
            // The loop runs upward, so the next word is still unspread here; its lowest bit
            // becomes this word's highest.
            const uint64_t fromRight = w + 1 < words ? (nearby[w + 1] << 63) : 0;
            const uint64_t spreadWord = column | (column << 1) | carryIn | (column >> 1) | fromRight;
            // Taken from the saved column, because nearby[w] is overwritten with the spread marks
            // next.
            carryIn = column >> 63;
            nearby[w] = spreadWord;
        }

        uint8_t* line = cells + static_cast<size_t>(y) * static_cast<size_t>(dimension);
        for (int w = 0; w < words; ++w)
        {
            uint64_t marks = nearby[w];
            while (marks)
            {
                // Undoes the one-bit shift of the columns: bit 5 of word 1 is column 64 + 5 - 1 =
                // 68. The border bits come out as -1 and dimension and are skipped below.
                const int x = w * 64 + std::countr_zero(marks) - 1;
                // Clears the lowest set bit, so the loop runs once per mark.
                marks &= marks - 1;
                if (x < 0 || x >= dimension)
                    continue;
                uint8_t& c = line[x];
                // Cells already in the current phase keep their value. The source bit is carried
                // over because a cell can become a source after stage 0 while another
                // recalculation is pending; it then has no seed and waits for that run.
                if ((c & PHASE) != phase)
                    c = static_cast<uint8_t>((c & SOURCE) | settled);
            }
        }

        // The rows move up by one and the oldest buffer becomes below, which the next pass refills
        // before reading.
        uint64_t* recycled = above;
        above = current;
        current = below;
        below = recycled;
    }

    ++m_iStage;
    if (m_iStage == NO_STAGE)
    {
        // Whatever no stage reached lies six steps or more from every source.
        const uint8_t farValue = static_cast<uint8_t>(phase | MAX_DISTANCE);
        for (size_t i = 0; i < m_Cells.size(); ++i)
            if ((cells[i] & PHASE) != phase)
                cells[i] = static_cast<uint8_t>((cells[i] & SOURCE) | farValue);
        Vision::Error.SystemMessage("Channel layer recalc complete.");
    }
}

void ChannelLayer::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        LayerTemplate::Serialize(ar);
        ar << CLASS_ARCHIVE_VERSION;
        // The pending seeds and the stage are saved too, so a recalculation interrupted by a save
        // resumes at the same stage with the same phase.
        ar.WriteCount(static_cast<uint32_t>(m_Seeds.size()));
        for (const LocationOffset& seed : m_Seeds)
            ar << seed.GetPacked();
        ar << m_bRecalculationRequested << m_iStage << m_bPhase;
        return;
    }

    // Nothing changes unless the whole record reads: the cells and the flag the base records
    // replace are put back on failure.
    std::vector<uint8_t> previousCells = m_Cells;
    const bool wasInitialized = IsInitialized();
    LayerTemplate::Serialize(ar);
    int32_t version = 0;
    ar >> version;
    std::vector<LocationOffset> seeds;
    // Starting from the present values means that a version 0 record leaves the request, stage and
    // phase as they are, while the seed list ends up empty.
    bool requested = m_bRecalculationRequested;
    uint8_t stage = m_iStage;
    bool phase = m_bPhase;
    if (!ar.IsFailed() && (version < 0 || version > CLASS_ARCHIVE_VERSION))
    {
        Vision::Error.Warning("ChannelLayer::Serialize : unsupported channel record version %d", version);
        ar.Fail("unsupported channel layer record version");
    }
    if (!ar.IsFailed() && version > 0)
    {
        const uint32_t count = ar.ReadCount(sizeof(uint32_t));
        seeds.reserve(count);
        for (uint32_t i = 0; i < count && !ar.IsFailed(); ++i)
        {
            uint32_t packed = 0;
            ar >> packed;
            // Low half is x, high half y: 0x00050003 gives (3, 5). The casts restore negative
            // coordinates.
            seeds.emplace_back(static_cast<int16_t>(packed & 0xFFFFu), static_cast<int16_t>(packed >> 16));
        }
        ar >> requested >> stage >> phase;
        // A stage above NO_STAGE would neither run nor count as idle in Update, so no
        // recalculation could ever start again.
        if (!ar.IsFailed() && stage > NO_STAGE)
        {
            Vision::Error.Warning("ChannelLayer::Serialize : recalculation stage %u out of range",
                                  static_cast<unsigned>(stage));
            ar.Fail("channel layer stage out of range");
        }
    }
    if (ar.IsFailed())
    {
        m_Cells.swap(previousCells);
        SetInitialized(wasInitialized);
        return;
    }
    m_Seeds.swap(seeds);
    m_bRecalculationRequested = requested;
    m_iStage = stage;
    m_bPhase = phase;
}
} // namespace TorvaneBase
