#pragma once
// The renderable wall elements stand the wall graph in the world as wall pieces: a
// RenderableWallLine lays a row of pieces of the model's length from point 0 to point 1 (the
// last one cut to what is left), a RenderableWallPoint holds the end piece of a free end or the
// curved piece of a joint. Both follow their data through its named events and rebuild when it
// changes; the layout decides where obstacles stand, so it depends only on the wall data, the
// definitions and the terrain.
//
// Saved games name the classes by these names; those written when they were called
// "WallPieceLine" and "WallPiecePoint" read into the same classes.
//
// The operations the wall manager calls are virtual, so that a test may stand in for them.

#include "walls/Wall.h"
#include "walls/WallVector.h"

#include "vision/VRefCounter.h"
#include "vision/VTypedObject.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <vector>

namespace Nimbral
{
class Event;
class EventHandlerComponent;
} // namespace Nimbral

namespace TorvaneBase
{
class Estate;
class GameEntity;
class GameEntityDefinition;
class RenderableWallLine;
class RenderableWallPoint;
class WallDefinition;
class WallLineData;
class WallPointData;

class RenderableWallElement;

// The engine object an element listens and speaks through: its neighbours listen to the event
// handler it carries, every event the element raises carries it as the sender, and the events
// the element hears reach it through here. A listener finds the element through the owner.
// Part of its element: it lives and dies with it, whatever references others take to it.
class RenderableWallElementEventDispatcher : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(RenderableWallElementEventDispatcher)

public:
    RenderableWallElementEventDispatcher() = default;
    explicit RenderableWallElementEventDispatcher(RenderableWallElement* pOwner) : m_pOwner(pOwner) {}
    RenderableWallElement* GetOwner() const { return m_pOwner; }
    // Passes the events it hears on to its owner.
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;

protected:
    // An element's own dispatcher goes with the element; only one made alone (by class name)
    // goes with its last reference.
    void DeleteThis() override;

private:
    RenderableWallElement* m_pOwner = nullptr;
};

// What owns a wall piece: a renderable line or point. A plain counted object; the engine object
// its neighbours listen to is its dispatcher. The piece tells it when it goes (the base does
// nothing).
class RenderableWallElement : public VTypedObject, public VRefCounter
{
    V_DECLARE_DYNCREATE(RenderableWallElement)

public:
    RenderableWallElement();
    RenderableWallElement(const RenderableWallElement&) = delete;
    RenderableWallElement& operator=(const RenderableWallElement&) = delete;
    ~RenderableWallElement() override;

    virtual void OnWallRemoved(Wall* pWall) { (void)pWall; }
    // An event of an object the element listens to (through its dispatcher); the base ignores it.
    virtual void HandleEvent(const Nimbral::Event* pEvent) { (void)pEvent; }
    RenderableWallElementEventDispatcher* GetDispatcher() { return &m_Dispatcher; }
    const RenderableWallElementEventDispatcher* GetDispatcher() const { return &m_Dispatcher; }
    // The handler the element raises its events on (carried by its dispatcher).
    Nimbral::EventHandlerComponent* GetEventHandler() const { return m_pEvents; }
    // The element an event's sender speaks for, none when the sender is no element's dispatcher.
    static RenderableWallElement* OfSender(const VisTypedEngineObject_cl* pSender);

    // Record: int32 event-handler version (1), uint32 count of saved listeners' components (0;
    // those a save may hold are read and dropped: nothing of the element is kept in them), then
    // int32 element version (0). These are the bytes the element wrote while it was an engine
    // object with components of its own, so saves written then read as before.
    void Serialize(VArchive& ar) override;
    static constexpr int32_t EVENT_HANDLER_VERSION = 1;
    static constexpr int32_t ELEMENT_VERSION = 0;

private:
    RenderableWallElementEventDispatcher m_Dispatcher{this};
    Nimbral::EventHandlerComponent* m_pEvents = nullptr; // a component of the dispatcher
};

// A renderable looked up by its data's id (WallManager::GetRenderable...ForID), with the
// manager's renderable revision of the time: the same id at the same revision has the same
// answer. Not saved: a loaded renderable looks up again.
template <typename T> struct KeptLookUp_s
{
    int64_t m_iID = 0;
    // A revision the manager never reaches (it counts up from 0): nothing kept yet.
    uint64_t m_iRevision = UINT64_MAX;
    T* m_pAnswer = nullptr;
};

class RenderableWallLine : public RenderableWallElement
{
    V_DECLARE_DYNCREATE(RenderableWallLine)

public:
    // Record after the element's: int32 version (1); point 0,
    // point 1 (object references); data (object reference); bool in world; int32 piece count,
    // pieces (object references); string definition name; bool dirty; float cached length.
    // A version above 1 is refused (warning, archive failed, nothing applied).
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // At most this many pieces per line; the rest of a longer line stays empty.
    static constexpr int MAX_PIECES = 40;
    // A lone line with this little room left (after the end pieces) holds no piece.
    static constexpr float MIN_LENGTH = 100.0f;
    // A rebuild needs the length to change by more than this (or an end to move).
    static constexpr float LENGTH_TOLERANCE = 1.0f;

    RenderableWallLine();
    explicit RenderableWallLine(WallLineData* pLine);
    ~RenderableWallLine() override;

    // A line that takes other data (none included) while it is listed calls
    // WallManager::NoteRenderablesChanged: the manager finds renderables by their data's id.
    virtual WallLineData* GetData() const { return m_spData; }
    void SetData(WallLineData* pLine);
    virtual const WallDefinition* GetDefinition() const { return m_pDefinition; }
    virtual void SetDefinition(const WallDefinition* pDefinition) { m_pDefinition = pDefinition; }
    virtual bool IsInWorld() const { return m_bInWorld; }
    virtual void SetInWorld(bool bInWorld) { m_bInWorld = bInWorld; }
    bool IsDirty() const { return m_bDirty; }
    virtual void SetDirty(bool bDirty);
    virtual void UpdateMesh();
    virtual void AddToWorld(Estate* pEstate);
    virtual void RemoveFromWorld();
    // Raises "OnDeInit", leaves the world and removes its own pieces from the game.
    virtual void DeInit();
    virtual RenderableWallPoint* GetPoint(int iSlot) const;
    virtual void SetPoint(int iSlot, RenderableWallPoint* pPoint);
    // The wall pieces the line holds, in order along the line.
    virtual std::vector<GameEntity*> GetPieces() const;
    // Hands the line these pieces (moved from other lines, not rebuilt).
    virtual void SetPieces(const std::vector<GameEntity*>& pieces);
    void OnWallRemoved(Wall* pWall) override;
    // True for a line whose UpdateMesh does nothing while WallManager::IsLayoutHeld, and whose
    // every change that may give it work (its flags, ends and data, its points' and their data's)
    // moves WallManager::NoteLayoutChanged: the manager's poll may then skip it (see there).
    virtual bool ReportsLayoutChanges() const { return true; }

    void RefreshPoints();
    int GetPointIndex(const RenderableWallPoint* pPoint) const;
    // The other line at the end point, or none.
    RenderableWallLine* GetNeighbor(int iSlot) const;
    void SetEstate(Estate* pEstate);
    void ResizePieces(int iCount, const WallDefinition* pDefinition);
    float GetCachedLength() const { return m_fCachedLength; }
    // The estate the line's pieces stand in the world for (none while out of the world).
    Estate* GetWorldEstate() const;
    void HandleEvent(const Nimbral::Event* pEvent) override;
    void Serialize(VArchive& ar) override;

private:
    // Takes a piece out of the game at once (its obstacles go with it).
    static void RemovePiece(Wall* pWall);
    void SetPointsDirty(bool bDirty);
    // The pieces and end entities not standing yet go into the world in the estate.
    void AddStandingToWorld(Estate* pEstate);

    VSmartPtr<RenderableWallPoint> m_spPoints[2];
    VSmartPtr<WallLineData> m_spData;
    bool m_bDirty = true;
    bool m_bInWorld = false;
    const WallDefinition* m_pDefinition = nullptr;
    float m_fCachedLength = -3.4028235e38f;
    std::vector<VSmartPtr<Wall>> m_Pieces;
    // The ends the pieces were laid for: a line moved whole keeps its length but not its place.
    // Not saved: a loaded line takes its ends as laid.
    WallVector_s m_vLaidEnds[2];
    bool m_bEndsKnown = false;
    // The estate of the last AddToWorld; not saved (a loaded line asks its pieces).
    Estate* m_pEstate = nullptr;
    // The ends' last look-up, answered again while the id and the renderables stay the same.
    KeptLookUp_s<RenderableWallPoint> m_KeptEnds[2];
};

class RenderableWallPoint : public RenderableWallElement
{
    V_DECLARE_DYNCREATE(RenderableWallPoint)

public:
    // Record after the element's: int32 version (1); entity,
    // data (object references); string definition name; line 0, line 1 (object references);
    // bool dirty. A version above 1 is refused (warning, archive failed, nothing applied).
    static constexpr int32_t ARCHIVE_VERSION = 1;

    RenderableWallPoint();
    explicit RenderableWallPoint(WallPointData* pPoint);
    ~RenderableWallPoint() override;

    // As for the line: other data while listed calls WallManager::NoteRenderablesChanged.
    virtual WallPointData* GetData() const { return m_spData; }
    // Binds the renderable to a point; none unbinds it.
    virtual void SetData(WallPointData* pPoint);
    // The wall piece standing at the point, or none.
    virtual GameEntity* GetEntity() const { return m_spEntity; }
    void SetEntity(GameEntity* pEntity);
    // Takes the wall piece out of the game.
    virtual void RemoveEntity();
    virtual const WallDefinition* GetDefinition() const { return m_pDefinition; }
    virtual void SetDefinition(const WallDefinition* pDefinition) { m_pDefinition = pDefinition; }
    virtual bool IsDirty() const { return m_bDirty; }
    virtual void SetDirty(bool bDirty);
    virtual void UpdateMesh();
    // Raises "OnDeInit" on the renderable's own event handler.
    virtual void RaiseDeInit();
    void OnWallRemoved(Wall* pWall) override;

    void RefreshLines();
    void SetLine(int iSlot, RenderableWallLine* pLine);
    RenderableWallLine* GetLine(int iSlot) const;
    void SetEstate(Estate* pEstate);
    void HandleEvent(const Nimbral::Event* pEvent) override;
    void Serialize(VArchive& ar) override;
    void OnDeserializationCallback(const VSerializationContext& context) override;
    bool WantsDeserializationCallback(const VSerializationContext& context) override;

private:
    // Makes the point's entity one of the definition: a new one at vAt in place of another or
    // none. The estate the entity it replaced stood in (none when it is kept).
    Estate* StandEntity(GameEntityDefinition* pDefinition, const VisVector_cl& vAt);

    VSmartPtr<RenderableWallLine> m_spLines[2];
    // The lines' last look-up, answered again while the id and the renderables stay the same.
    KeptLookUp_s<RenderableWallLine> m_KeptLines[2];
    VSmartPtr<GameEntity> m_spEntity;
    VSmartPtr<WallPointData> m_spData;
    bool m_bDirty = true;
    const WallDefinition* m_pDefinition = nullptr;
};

// What the wall manager makes its renderables with (WallManager::SetRenderableFactory); without
// a factory it makes none and keeps the graph as data only (a headless game, or one whose
// pieces are not built yet). The game installs WallPieceFactory at start-up.
class IWallRenderableFactory
{
public:
    virtual ~IWallRenderableFactory() = default;
    virtual RenderableWallPoint* CreateRenderablePoint(WallPointData* pPoint) = 0;
    virtual RenderableWallLine* CreateRenderableLine(WallLineData* pLine) = 0;
};

class WallPieceFactory : public IWallRenderableFactory
{
public:
    RenderableWallPoint* CreateRenderablePoint(WallPointData* pPoint) override;
    RenderableWallLine* CreateRenderableLine(WallLineData* pLine) override;
};
} // namespace TorvaneBase
