#pragma once
// A pending edit of the wall graph: the points and lines one wall placement adds or alters,
// and the wall definition they are built of. The wall builder fills it while the player draws,
// the wall command carries a copy of it to every peer, and WallManager::CommitChanges applies
// it on the command's tick. A value type: copying copies both lists and the definition.
//
// Ids in a set: an id either names an object registered with the wall manager or is a fresh
// name for an object the commit creates (which then gets a fresh id of its own; the name is
// valid only inside the set). The builder draws fresh names from two counters of its own that
// start at 128000, far above the ids a game reaches in practice; the commit tries every id as
// a registered id first. Every peer that reads a set advances the same counters, by one per
// change read, so the names stay in step on every machine.
//
// Wire form (Write/Read, values little-endian, no padding):
//   definition name        the name's bytes and a zero byte (at most MAX_NAME_LENGTH bytes
//                          before the zero); "" when the set has no definition
//   int32 n                point changes, 0 <= n, each POINT_CHANGE_WIRE_SIZE (30) bytes:
//     int64 id, float x, float y, float z, uint8 flag, int64 lineId, uint8 allowConnectionPoint
//   int32 m                line changes, 0 <= m, each LINE_CHANGE_WIRE_SIZE (24) bytes:
//     int64 id, int64 firstPoint, int64 secondPoint
// w and clampedToHeight are not sent: a read point change has w 1.0 and a read line change
// is not clamped; any non-zero flag byte reads as true.

#include "walls/WallVector.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace TorvaneBase
{
class PacketBuffer;
class WallDefinition;

class WallChanges
{
public:
    struct PointChange
    {
        int64_t m_iID = 0;
        int64_t m_iLineID = -1; // a line to fasten the point to; negative for none
        WallVector_s m_vPosition;
        bool m_bFlag = true; // carried, never consulted
        bool m_bAllowConnectionPoint = true;
    };
    struct LineChange
    {
        int64_t m_iID = 0;
        int64_t m_iFirstPoint = 0;
        int64_t m_iSecondPoint = 0;
        // The commit sets the line's flag when this is true; it never clears it.
        bool m_bClampedToHeight = false;
    };

    static constexpr int32_t POINT_CHANGE_WIRE_SIZE = 8 + 3 * 4 + 1 + 8 + 1;
    static constexpr int32_t LINE_CHANGE_WIRE_SIZE = 3 * 8;
    // Definition names are short words from the definition files; a longer one on the wire is
    // a damaged or hostile payload.
    static constexpr int32_t MAX_NAME_LENGTH = 255;
    // The wall command charges this much per unit of wall length (x GetTotalLength).
    static constexpr float RESOURCE_COST_PER_LENGTH = 0.005f;
    // The wall builder's name counters (see the header comment) start here.
    static constexpr int64_t FIRST_BUILDER_NAME = 128000;
    static int64_t sm_iBuilderPointCounter;
    static int64_t sm_iBuilderLineCounter;

    WallChanges() = default;
    ~WallChanges() = default;
    WallChanges(const WallChanges&) = default;
    WallChanges& operator=(const WallChanges&) = default;

    // Empties both lists; the definition stays.
    void Clear();
    void RemovePointChange(int64_t iID);
    void RemoveLineChange(int64_t iID);
    void AddPointChange(const PointChange& change) { m_PointChanges.push_back(change); }
    void AddLineChange(const LineChange& change) { m_LineChanges.push_back(change); }

    const std::vector<PointChange>& GetPointChanges() const { return m_PointChanges; }
    const std::vector<LineChange>& GetLineChanges() const { return m_LineChanges; }
    const PointChange* FindPointChange(int64_t iID) const;
    const LineChange* FindLineChange(int64_t iID) const;
    // The builder edits the moving end of the line it draws in place.
    PointChange* FindPointChange(int64_t iID);
    LineChange* FindLineChange(int64_t iID);
    bool IsEmpty() const { return m_PointChanges.empty() && m_LineChanges.empty(); }

    const WallDefinition* GetDefinition() const { return m_pDefinition; }
    void SetDefinition(const WallDefinition* pDefinition) { m_pDefinition = pDefinition; }

    // Look-ups over the set and the registered graph together: the set's change first, else
    // the registered object; an id that names neither gives the origin, resp. ends of -1.
    WallVector_s GetPointPosition(int64_t iPointID) const;
    std::pair<int64_t, int64_t> GetLineEnds(int64_t iLineID) const;
    // Unit vector from the first end to the second (w 1.0); zero when the ends coincide.
    WallVector_s GetLineDirection(int64_t iLineID) const;
    float GetLineLength(const LineChange& change) const;
    // The summed lengths of the line changes, in list order.
    float GetTotalLength() const;
    // What the wall command charges for the set.
    float GetResourceCost() const { return GetTotalLength() * RESOURCE_COST_PER_LENGTH; }
    // The lines meeting at a point: the registered point's two slots, the point change's
    // lineId, then each line change ending there (twice for a line with both ends there);
    // equal neighbours are reduced to one.
    std::vector<int64_t> GetLinesAtPoint(int64_t iPointID) const;
    // The turn of the wall at a joint of exactly two lines, in radians: 0 straight on, pi
    // folded back; 0 for any other number of lines.
    float GetAngleAtPoint(int64_t iPointID) const;

    // Appends the wire form (see above). False when the buffer cannot take it.
    bool Write(PacketBuffer& buffer) const;
    // Reads a set from the buffer's position and appends it to this one, advancing the
    // builder's counters. A malformed payload (a name without its zero byte or longer than
    // MAX_NAME_LENGTH, a negative count, a count the bytes left cannot hold, a short record)
    // is refused whole with a warning: false, the set, the counters and the buffer's position
    // stay as they were.
    bool Read(PacketBuffer& buffer);

private:
    std::vector<PointChange> m_PointChanges;
    std::vector<LineChange> m_LineChanges;
    const WallDefinition* m_pDefinition = nullptr;
};
} // namespace TorvaneBase
