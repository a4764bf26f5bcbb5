#pragma once
// Overlapping footprints made into obstacles that do not overlap.
//
// The combinator keeps the convex polygons registered as combined obstacles and hands the back
// end only the visible parts of their outlines: the pieces of each edge that lie outside every
// other polygon. Adding or removing a polygon cuts again the outlines it touches and replaces
// only the pieces that changed (an unchanged piece keeps its back-end slot).
//
// Arithmetic is exact: a crossing is a parameter t along its edge, kept as a fraction of two
// 64-bit integers (coordinates stay within 2^24, so numerator and denominator are cross
// products below 2^52) and compared with 128-bit products. Nothing rounds, so every machine
// cuts the same pieces. Ties: at equal parameters a leaving crossing comes before an entering
// one, so edges that touch leave a zero-length piece.

#include "pathfinding/IntegerLine2D.h"
#include "pathfinding/IntegerPolygon2D.h"
#include "pathfinding/SlotFreeList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace TorvaneBase
{
// A parameter along an edge: m_iNum / m_iDen, denominator > 0; 0/1 and 1/1 are the edge's ends.
struct EdgeParameter_s
{
    int64_t m_iNum = 0;
    int64_t m_iDen = 1;

    bool operator==(const EdgeParameter_s& o) const
    {
        return __int128(m_iNum) * o.m_iDen == __int128(o.m_iNum) * m_iDen;
    }
    bool operator<(const EdgeParameter_s& o) const
    {
        return __int128(m_iNum) * o.m_iDen < __int128(o.m_iNum) * m_iDen;
    }
};

// One visible piece as the back end receives it: the whole edge and the piece's two parameters.
struct PieceDescription_s
{
    IntegerLine2D m_Edge;
    EdgeParameter_s m_Start;
    EdgeParameter_s m_End;
};

class IShapeCombinatorBackEnd
{
public:
    virtual ~IShapeCombinatorBackEnd() = default;
    virtual uint32_t AddShape(const PieceDescription_s& piece, bool bFlag) = 0;
    virtual void RemoveShape(uint32_t iSlot) = 0;
};

class ShapeCombinator
{
public:
    explicit ShapeCombinator(IShapeCombinatorBackEnd* pBackEnd) : m_pBackEnd(pBackEnd) {}
    // Frees polygons and edge records without calling the back end.
    ~ShapeCombinator() = default;
    ShapeCombinator(const ShapeCombinator&) = delete;
    ShapeCombinator& operator=(const ShapeCombinator&) = delete;

    int32_t AddPolygon(std::unique_ptr<IntegerPolygon2D> pPolygon);
    // A slot not in use is refused with a warning.
    void RemovePolygon(int32_t iSlot);

    struct Piece_s
    {
        EdgeParameter_s m_Start;
        EdgeParameter_s m_End;
        int32_t m_iBackEndSlot = -1;
    };
    struct EdgeRecord_s
    {
        bool m_bFlag = false;
        std::vector<Piece_s> m_Pieces;
    };

    const IntegerPolygon2D* GetPolygon(int32_t iSlot) const
    {
        return m_Slots.IsInUse(iSlot) ? m_Polygons[size_t(iSlot)].get() : nullptr;
    }
    const std::vector<EdgeRecord_s>& GetEdgeRecords(int32_t iSlot) const
    {
        return m_EdgeRecords[size_t(iSlot)];
    }
    const SlotFreeList& GetSlots() const { return m_Slots; }

    // The parameter along 'line' where it crosses the line of 'edge'.
    static EdgeParameter_s ComputeCrossing(const IntegerLine2D& edge, const IntegerLine2D& line);

private:
    struct Crossing_s
    {
        EdgeParameter_s m_T;
        bool m_bEntering;
    };
    struct Bounds_s
    {
        int32_t m_iMinX, m_iMinY, m_iMaxX, m_iMaxY;
        bool Overlaps(const Bounds_s& o) const
        {
            return m_iMinX <= o.m_iMaxX && o.m_iMinX <= m_iMaxX && m_iMinY <= o.m_iMaxY &&
                   o.m_iMinY <= m_iMaxY;
        }
    };
    // Polygons in use whose bounds overlap 'bounds', ascending by slot: the only ones an edge
    // or a point inside 'bounds' can meet. A grid of buckets keeps additions local.
    void Candidates(const Bounds_s& bounds, std::vector<int32_t>& out) const;
    void IndexPolygon(int32_t iSlot, bool bInsert);
    static Bounds_s BoundsOf(const IntegerPolygon2D& polygon);
    static Bounds_s BoundsOf(const IntegerLine2D& line);

    int CountContaining(const IntegerPoint2D& point, int32_t iExcept) const;
    void SplitEdge(EdgeRecord_s& record, const IntegerLine2D& line, int& iDepth, std::vector<bool>* pMarks,
                   int32_t iSelf);
    void Resplit(int32_t iSlot);
    void EmitPiece(std::vector<Piece_s>& old, std::vector<Piece_s>& out, const IntegerLine2D& line,
                   const EdgeParameter_s& start, const EdgeParameter_s& end, bool bFlag);

    IShapeCombinatorBackEnd* m_pBackEnd;
    std::vector<std::unique_ptr<IntegerPolygon2D>> m_Polygons;
    std::vector<std::vector<EdgeRecord_s>> m_EdgeRecords;
    SlotFreeList m_Slots;
    std::vector<Bounds_s> m_Bounds; // by slot
    // Bucket (x >> BUCKET_SHIFT, y >> BUCKET_SHIFT) -> slots whose bounds reach into it. Only
    // looked up by key, never walked (candidates are sorted by slot), so a hash map serves.
    static constexpr int BUCKET_SHIFT = 11;
    std::unordered_map<int64_t, std::vector<int32_t>> m_Buckets;
    // Polygons (or queries) spanning more buckets than this along an axis skip the buckets:
    // such polygons sit in one list every query reads, such queries read every polygon.
    static constexpr int32_t MAX_BUCKET_SPAN = 16;
    std::vector<int32_t> m_Large;
};

// The outline of a piece swept by a 1 x 1 square, clockwise, and the anchor its obstacle is
// centred on (inside the outline).
void ThickenPiece(const PieceDescription_s& piece, std::vector<IntegerPoint2D>& corners,
                  IntegerPoint2D& anchor);
} // namespace TorvaneBase
