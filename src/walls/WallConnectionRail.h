#pragma once
// A chain of positions along which the wall builder slides a wall end, offset sideways by the
// embed distance. Nothing in this library creates rails; the wall builder walks the list of
// live rails (GetLiveRails) and reads their segments.

#include "vision/VisTypedEngineObject.h"
#include "walls/WallVector.h"

#include <vector>

namespace TorvaneBase
{
// One corner of a rail.
struct WallConnectionRailPoint
{
    WallVector_s m_vPosition;
};

class WallConnectionRail : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(WallConnectionRail)

public:
    // One segment of a rail: start (w from the rail point), end, and the unit direction from
    // start to end (w 1.0).
    struct RailLine_s
    {
        WallVector_s m_vStart;
        WallVector_s m_vEnd;
        WallVector_s m_vDirection;
    };

    // Record, after the engine object's: int32 version (1); bool closed; float embed
    // distance; uint32 point count; each position (three floats). Reading appends the points.
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // The wall line runs this far beside the rail (world units): the depth of a wall socket.
    static constexpr float DEFAULT_EMBED_DISTANCE = 500.0f;
    // The height of the debug drawing's upper edge above the rail.
    static constexpr float RENDER_LIFT = 700.0f;

    WallConnectionRail();
    // Frees the rail's points.
    ~WallConnectionRail() override;
    WallConnectionRail(const WallConnectionRail&) = delete;
    WallConnectionRail& operator=(const WallConnectionRail&) = delete;

    // The rail takes the point and frees it with itself.
    void AddPoint(WallConnectionRailPoint* pPoint);
    // Removes the first occurrence, which the caller then owns; nothing when absent.
    void RemovePoint(WallConnectionRailPoint* pPoint);
    const std::vector<WallConnectionRailPoint*>& GetPoints() const { return m_Points; }

    float GetEmbedDistance() const { return m_fEmbedDistance; }
    void SetEmbedDistance(float fDistance) { m_fEmbedDistance = fDistance; }
    bool IsClosedShape() const { return m_bClosed; }
    void SetClosedShape(bool bClosed) { m_bClosed = bClosed; }

    // One segment from each point to the next, and for a closed rail from the last to the
    // first: n segments for n points when closed, n - 1 when open.
    std::vector<RailLine_s> GetLineVector() const;
    // Debug drawing through the engine's line and triangle drawing.
    void Render() const;

    void Serialize(VArchive& ar) override;

    static const std::vector<WallConnectionRail*>& GetLiveRails();

private:
    float m_fEmbedDistance = DEFAULT_EMBED_DISTANCE;
    bool m_bClosed = false;
    std::vector<WallConnectionRailPoint*> m_Points;
};
} // namespace TorvaneBase
