#pragma once
// Owns the wall graph of a game: every WallPointData and WallLineData by id, the renderables
// that show them, the WallConnectionPoint entities, and the lines queued for destruction.
//
// The model: the graph changes only on simulation ticks, through CommitChanges, which the
// wall command calls when it executes, so every peer applies the same edits in the same order
// and mints the same fresh ids. The maps are ordered by id and every walk over the graph goes
// in that order (it is also the archive order), so two peers that committed the same commands
// hold byte-identical graphs. Renderables, connection points and the host callbacks are views
// of the graph; the data never waits on them.
//
// Ids in a change set name registered objects or stand for objects the commit creates (see
// WallChanges). Destroying a free object tears it down; the tear-down cascades through the
// objects' own listeners (a free line whose point goes, a free point that loses its last line).
// Objects held by a wall connection are not free: destroying them only unregisters them.

#include "vision/VRefCounter.h"
#include "vision/VisCallback.h"
#include "vision/VisVector.h"
#include "walls/WallLineIndex.h"
#include "walls/WallVector.h"

#include <cstdint>
#include <map>
#include <vector>

class VArchive;

namespace TorvaneBase
{
class Estate;
class GameEntity;
class IWallRenderableFactory;
class RenderableWallLine;
class RenderableWallPoint;
class WallChanges;
class WallConnectionPoint;
class WallDefinition;
class WallLineData;
class WallPointData;

// What the host's callbacks receive for a renderable point (estate none on removal).
class WallPointCallbackDataObject : public IVisCallbackDataObject_cl
{
public:
    WallPointCallbackDataObject(VisCallback_cl* pSender, Estate* pEstate, RenderableWallPoint* pRenderable)
        : IVisCallbackDataObject_cl(pSender), m_pEstate(pEstate), m_pRenderable(pRenderable)
    {
    }
    Estate* m_pEstate;
    RenderableWallPoint* m_pRenderable;
};

class WallLineCallbackDataObject : public IVisCallbackDataObject_cl
{
public:
    WallLineCallbackDataObject(VisCallback_cl* pSender, Estate* pEstate, RenderableWallLine* pRenderable)
        : IVisCallbackDataObject_cl(pSender), m_pEstate(pEstate), m_pRenderable(pRenderable)
    {
    }
    Estate* m_pEstate;
    RenderableWallLine* m_pRenderable;
};

class WallManager : public IVisCallbackHandler_cl
{
public:
    // The manager's save-game record:
    //   int32 version (2); uint32 line count, then per line in ascending id order: int64 id,
    //   the line (object reference); uint32 point count, then per point, ascending: int64 id,
    //   the point; uint32 count + renderable lines (object references, list order); uint32
    //   count + renderable points; uint32 count + connection-point entities; [version 2+:
    //   uint32 count + the lines queued for destruction].
    // Reading refuses (warning, archive failed, nothing registered) a version above 2, an
    // entry whose id is not its object's, and a free line or point linked to a free object the
    // record does not register.
    static constexpr int32_t ARCHIVE_VERSION = 2;
    // A new line continues an existing free wall end instead of adding a joint when the two
    // directions differ by at most this many degrees (or are this close to opposite).
    static constexpr float MERGE_ANGLE_DEGREES = 10.0f;
    // Where a broken line ends on each side of a destroyed piece, from the piece's centre along
    // its own x axis (world units): past half a piece, so the new ends clear the rubble.
    static constexpr float SPLIT_DISTANCE = 450.0f;

    static WallManager m_sInstance;

    // For the host program; nothing in this library listens to them.
    VisCallback_cl OnRenderablePointCreated;
    VisCallback_cl OnRenderableLineCreated;
    VisCallback_cl OnRenderablePointRemoved;
    VisCallback_cl OnRenderableLineRemoved;

    // Joins the engine's per-frame callback (mesh refreshes), the framework's game-unloaded
    // callback and the framework's simulation-tick callback (key 0).
    void JoinCallbacks();
    void LeaveCallbacks();

    // Registry. The create operations do not register what they create.
    WallPointData* CreatePoint(const WallVector_s& vPosition);
    // None when a point with the id is registered.
    WallPointData* CreatePoint(int64_t iID);
    WallLineData* CreateLine(WallPointData* pA, WallPointData* pB);
    WallLineData* CreateLine(int64_t iID);
    // Register under the object's id; an existing entry stays.
    void AddPoint(WallPointData* pPoint);
    void AddLine(WallLineData* pLine);
    WallPointData* FindWallPoint(int64_t iID) const;
    WallLineData* FindWallLine(int64_t iID) const;
    // Unregister; a free object is also torn down. Nothing for an object not registered.
    void DestroyPoint(WallPointData* pPoint);
    void DestroyLine(WallLineData* pLine);
    // Queues a line for destruction on the next simulation tick; a line already queued stays
    // queued once, and the queue holds it alive until then.
    void DestroyLineOnFrame(WallLineData* pLine);
    const std::map<int64_t, VSmartPtr<WallPointData>>& GetPoints() const { return m_Points; }
    const std::map<int64_t, VSmartPtr<WallLineData>>& GetLines() const { return m_Lines; }
    const std::vector<VSmartPtr<WallLineData>>& GetLinesToDestroy() const { return m_LinesToDestroy; }
    // The bucket grid of the registered lines (see WallLineIndex), rebuilt first when the
    // graph's geometry changed since CommitChanges last rebuilt it.
    const WallLineIndex& GetLineIndex();
    // A line was registered or dropped, or a line's end was attached or moved.
    void MarkLineGeometryChanged() { m_LineIndex.MarkStale(); }

    // Connection-point entities list themselves here for their lifetime.
    void AddConnectionPoint(WallConnectionPoint* pEntity);
    void RemoveConnectionPoint(WallConnectionPoint* pEntity);
    const std::vector<WallConnectionPoint*>& GetConnectionPoints() const { return m_ConnectionPoints; }

    // Renderables (made by the installed factory; none without one).
    void SetRenderableFactory(IWallRenderableFactory* pFactory) { m_pRenderableFactory = pFactory; }
    RenderableWallPoint* CreateRenderableForData(WallPointData* pPoint, Estate* pEstate);
    RenderableWallLine* CreateRenderableForData(WallLineData* pLine, Estate* pEstate);
    RenderableWallLine* CreateRenderableWallLine(WallLineData* pLine, Estate* pEstate);
    RenderableWallPoint* CreateRenderableWallPoint(WallPointData* pPoint, Estate* pEstate);
    void DestroyRenderableForData(WallPointData* pPoint);
    void DestroyRenderableForData(WallLineData* pLine);
    // The first renderable in list order whose data has the id, or none. Answered from an
    // index by id, built again after the lists or a renderable's data changed: a renderable
    // that takes other data, and data that reads its id, call NoteRenderablesChanged.
    RenderableWallPoint* GetRenderablePointForID(int64_t iID) const;
    RenderableWallLine* GetRenderableLineForID(int64_t iID) const;
    void NoteRenderablesChanged()
    {
        ++m_iRenderableRevision;
        ++m_iLayoutStamp;
    }
    // Moves on with every such change: an answer kept with the value it had holds while it stays.
    uint64_t GetRenderableRevision() const { return m_iRenderableRevision; }
    void AddRenderableWallPoint(RenderableWallPoint* pRenderable);
    void AddRenderableWallLine(RenderableWallLine* pRenderable);
    void RemoveRenderableWallPoint(RenderableWallPoint* pRenderable);
    void RemoveRenderableWallLine(RenderableWallLine* pRenderable);
    // Every renderable line's UpdateMesh, in list order. Polled on every frame and tick while
    // the graph seldom changes: when every line reports its changes (ReportsLayoutChanges), a
    // poll while the layout is held, or at the layout stamp of a walk that changed nothing, has
    // nothing to do and walks nothing.
    void UpdateDirtyRenderables();
    // Moves on with every change that may give a renderable's UpdateMesh work: a renderable
    // marked dirty or clean, its ends or data, a line's points, a point's lines, an id read,
    // the renderable lists (NoteRenderablesChanged).
    void NoteLayoutChanged() { ++m_iLayoutStamp; }
    uint64_t GetLayoutStamp() const { return m_iLayoutStamp; }
    // The walks UpdateDirtyRenderables made (for tests: a poll that had nothing to do made none).
    uint64_t GetLayoutWalkCount() const { return m_iLayoutWalks; }
    // Pieces are game entities whose obstacles and GUIDs every machine must agree on, so they
    // are laid inside a simulation tick only (and not while the game manager holds its first
    // state flag, when the scene is not updated): a layout asked for on a frame waits.
    static bool IsLayoutHeld();
    const std::vector<VSmartPtr<RenderableWallLine>>& GetRenderableLines() const { return m_RenderableLines; }
    const std::vector<VSmartPtr<RenderableWallPoint>>& GetRenderablePoints() const
    {
        return m_RenderablePoints;
    }

    // Applies an edit set (on a simulation tick); the set is left empty, its definition kept.
    void CommitChanges(WallChanges& changes, Estate* pEstate, bool bRenderables);
    // Splits the renderable's line around a destroyed wall piece (before its line goes).
    void SplitRenderableLineAtWall(RenderableWallLine* pRenderable, GameEntity* pPiece);

    // Empties the graph, the renderables and the connection points (game unloaded), and starts
    // the ids over.
    void Clear();
    // The walls' id counters as in a fresh process: a world's load and a game's end start them
    // over, so a game names its walls the same however many games or wall objects this process
    // made before (a loaded game raises them again as its walls are read).
    static void ResetIDCounters();
    // After a game has loaded: every wall piece builds its perimeter nodes again.
    void UpdatePerimeterNodes();
    // The save-game record (see above).
    void Serialize(VArchive& ar);

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    using PointMap = std::map<int64_t, VSmartPtr<WallPointData>>;
    using LineMap = std::map<int64_t, VSmartPtr<WallLineData>>;

    void MergeCollinearLine(WallChanges& changes, Estate* pEstate, PointMap& newPoints);
    // The part of a broken line on one side of the destroyed piece (see the .cpp).
    void SplitOneSide(RenderableWallLine* pRenderable, GameEntity* pPiece,
                      const std::vector<GameEntity*>& pieces, bool bBefore);
    void BindRenderableEnds(RenderableWallLine* pRenderable, WallLineData* pLine,
                            const WallDefinition* pDefinition);
    void DestroyQueuedLines();
    bool ReadRecord(VArchive& ar);

    LineMap m_Lines;
    PointMap m_Points;
    std::vector<VSmartPtr<RenderableWallLine>> m_RenderableLines;
    std::vector<VSmartPtr<RenderableWallPoint>> m_RenderablePoints;
    std::vector<VSmartPtr<WallLineData>> m_LinesToDestroy;
    std::vector<WallConnectionPoint*> m_ConnectionPoints;
    IWallRenderableFactory* m_pRenderableFactory = nullptr;
    WallLineIndex m_LineIndex;
    // The renderables by their data's id, the first in list order for an id met twice: every
    // line and point looks its ends up on each tick, and a scan of long lists made that
    // quadratic in the wall's size. Good while m_iRenderableRevision has the value it was
    // built at. Short lists are scanned: the scan is cheaper than the index there.
    template <typename T> struct RenderableIndex_s
    {
        std::vector<std::pair<int64_t, T*>> m_ByID;
        uint64_t m_iRevision = 0;
        bool m_bBuilt = false;
    };
    template <typename T>
    T* FindRenderable(const std::vector<VSmartPtr<T>>& list, RenderableIndex_s<T>& index, int64_t iID) const;
    uint64_t m_iRenderableRevision = 0;
    mutable RenderableIndex_s<RenderableWallPoint> m_PointsByID;
    mutable RenderableIndex_s<RenderableWallLine> m_LinesByID;
    // The copy UpdateDirtyRenderables walks, kept so that a pass does not allocate it again.
    std::vector<VSmartPtr<RenderableWallLine>> m_UpdateScratch;
    uint64_t m_iLayoutStamp = 0;
    uint64_t m_iLayoutWalks = 0;
    // The stamp of the last walk, outside a held layout, that changed nothing; none yet.
    uint64_t m_iSettledStamp = UINT64_MAX;
    // Whether every listed line reports its changes, as found at the renderable revision kept.
    bool m_bLinesReport = false;
    uint64_t m_iReportRevision = UINT64_MAX;
};
} // namespace TorvaneBase
