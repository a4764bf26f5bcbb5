#pragma once
// The wall tool ("Wall" in the builder manager): the player draws a wall one straight line at
// a time, clicking its start and its end. While the end follows the mouse the line waits as a
// change set the wall preview shows; the ends snap to free wall ends, to wall rails (a wall
// beside the rail by its embed distance) and to the edge of the playing area, and the line is
// tested for length, preview placement, cost, joint angles, the ground at its start and enemies
// near it. The second click sends the set as one wall command and locks the builder manager's
// input until the command has executed on its tick, so the next line starts on a graph that
// shows this one.
//
// New points and lines are named from the fresh-name counters of WallChanges, which every peer
// reading the command advances alike. A click at the edge of the playing area puts the wall's
// point one band inside and adds a short segment out to the edge, clamped to the height of its
// inner end, so walls can close against the map's edge without standing on it.
//
// The class also fits buildings that join walls (gatehouses) into the wall lines they cross.

#include "placement/BaseBuilder.h"
#include "vision/VRefCounter.h"
#include "vision/VisCallback.h"
#include "walls/WallChanges.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TorvaneBase
{
class WallConnectionPoint;
class WallDefinition;
class WallPreview;

class WallBuilder : public BaseBuilder, public IVisCallbackHandler_cl
{
public:
    // A free wall end this close (squared: below 250,000) catches the cursor...
    static constexpr float SNAP_RADIUS = 500.0f;
    // ...unless it lies higher or lower than this (a wall on a cliff top is not "here").
    static constexpr float SNAP_HEIGHT_TOLERANCE = 100.0f;
    // Clicks this close to the playing area's edge are moved onto it (see the header).
    static constexpr float EDGE_BAND = 500.0f;
    // Shorter lines are refused: they would hold no more than an end piece.
    static constexpr float MIN_LINE_LENGTH = 200.0f;
    // Joints turning this sharply or more are refused: the corner piece cannot close them.
    static constexpr float MAX_JOINT_ANGLE_DEGREES = 100.0f;
    // The ground under a new line's first point may rise this much at most.
    static constexpr float MAX_START_TERRAIN_RANGE = 50.0f;

    // Snap modes of the last Update.
    enum SnapMode_e
    {
        SNAP_FREE = 0,
        SNAP_RAIL = 1,
        SNAP_EDGE = 2
    };

    WallBuilder();
    ~WallBuilder() override;

    bool Init() override;
    bool DeInit() override;
    void Reset() override;
    // Draws the footprints of the line being drawn (green, red while refused).
    void Render() override;
    void Start(const char* szDefinition, int iCount, Estate* pEstate) override;
    std::vector<int64_t> Place(bool bNewClick) override;
    void Stop() override;
    void Update(const VisVector_cl& vPoint) override;
    const char* GetName() const override { return "Wall"; }

    // Fits the building into the wall lines its footprint circle crosses (around its position,
    // or the current builder's with bAtBuilder) and joins it to them through its wall sockets.
    // False, with nothing changed, for a building without a mesh, a line held by a socket,
    // more than two crossings or a fit that fails.
    static bool DoWallIntersection(GameEntity* pBuilding, bool bAtBuilder);
    // Whether any wall line meets the building's footprint circle.
    static bool IsEntityIntersectingWalls(GameEntity* pBuilding);

    // Drops the line being drawn (the change set and what points into it); the tool stays.
    void ClearChanges();

    const WallDefinition* GetDefinition() const { return m_pDefinition; }
    const WallChanges& GetChanges() const { return m_Changes; }
    WallPreview* GetPreview() const { return m_pPreview.get(); }
    WallConnectionPoint* GetSnappedPoint() const { return m_spSnapped; }
    int GetSnapMode() const { return m_iSnapMode; }
    const VisVector_cl& GetSnapOffset() const { return m_vSnapOffset; }
    bool IsLineInProgress() const;
    GameEntity* GetProxy() const override;

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    void SnapToFreeEnd();
    void SnapToAreaAndRails();
    bool CheckPlacement();
    void StartLine();
    void FinishLine();
    WallChanges::PointChange* CurrentEnd();
    WallChanges::PointChange MakePoint(const VisVector_cl& vPosition, bool bAllowConnectionPoint) const;
    void AddExtraLine(int64_t iFirst, int64_t iSecond);
    void DropSnap();
    bool IsLockedByLine(const WallConnectionPoint* pMarker) const;
    void JoinCallbacks(bool bJoin);

    const WallDefinition* m_pDefinition = nullptr;
    std::unique_ptr<WallPreview> m_pPreview;
    WallChanges m_Changes;
    int64_t m_iCurrentLine = -1; // the line change being drawn
    int64_t m_iCurrentEnd = -1;  // the point change of its moving end
    VSmartPtr<WallConnectionPoint> m_spSnapped;
    // The free ends the line being drawn starts or ends on. The builder keeps them to itself:
    // a marker's own lock is game state every peer saves and compares, and the line is drawn on
    // one machine only. The graph locks the ends itself once the wall command has built them.
    std::vector<VSmartPtr<WallConnectionPoint>> m_LockedEnds;
    VisVector_cl m_vSnapOffset;
    int m_iSnapMode = SNAP_FREE;
    bool m_bManagerHadBuilder = false;
    bool m_bJoined = false;
};
} // namespace TorvaneBase
