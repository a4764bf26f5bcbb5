#pragma once
// What the wall manager asks of the objects that show the wall graph: a renderable point (the
// wall piece at a joint) and a renderable line (the row of wall pieces along a line). The
// wall-piece code derives the real ones and installs a factory with
// WallManager::SetRenderableFactory; without a factory the manager makes no renderables and
// the graph is kept as data only (a headless game, or one whose pieces are not built yet).

#include "vision/VisTypedEngineObject.h"

#include <vector>

namespace TorvaneBase
{
class Estate;
class GameEntity;
class WallDefinition;
class WallLineData;
class WallPointData;

class RenderableWallPoint : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNAMIC(RenderableWallPoint)

public:
    // A renderable that takes other data (none included) while it is listed calls
    // WallManager::NoteRenderablesChanged: the manager finds renderables by their data's id.
    virtual WallPointData* GetData() const = 0;
    // Binds the renderable to a point; none unbinds it.
    virtual void SetData(WallPointData* pPoint) = 0;
    // The wall piece standing at the point, or none.
    virtual GameEntity* GetEntity() const = 0;
    // Takes the wall piece out of the game.
    virtual void RemoveEntity() = 0;
    virtual const WallDefinition* GetDefinition() const = 0;
    virtual void SetDefinition(const WallDefinition* pDefinition) = 0;
    virtual bool IsDirty() const = 0;
    virtual void SetDirty(bool bDirty) = 0;
    virtual void UpdateMesh() = 0;
    // Raises "OnDeInit" on the renderable's own event handler.
    virtual void RaiseDeInit() = 0;
};

class RenderableWallLine : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNAMIC(RenderableWallLine)

public:
    // As for the point: other data while listed calls WallManager::NoteRenderablesChanged.
    virtual WallLineData* GetData() const = 0;
    virtual const WallDefinition* GetDefinition() const = 0;
    virtual void SetDefinition(const WallDefinition* pDefinition) = 0;
    virtual bool IsInWorld() const = 0;
    virtual void SetInWorld(bool bInWorld) = 0;
    virtual void SetDirty(bool bDirty) = 0;
    virtual void UpdateMesh() = 0;
    virtual void AddToWorld(Estate* pEstate) = 0;
    virtual void RemoveFromWorld() = 0;
    // Raises "OnDeInit", leaves the world and removes its own pieces from the game.
    virtual void DeInit() = 0;
    virtual RenderableWallPoint* GetPoint(int iSlot) const = 0;
    virtual void SetPoint(int iSlot, RenderableWallPoint* pPoint) = 0;
    // The wall pieces the line holds, in order along the line.
    virtual std::vector<GameEntity*> GetPieces() const = 0;
    // Hands the line these pieces (moved from other lines, not rebuilt).
    virtual void SetPieces(const std::vector<GameEntity*>& pieces) = 0;
    // True for a line whose UpdateMesh does nothing while WallManager::IsLayoutHeld, and whose
    // every change that may give it work (its flags, ends and data, its points' and their data's)
    // moves WallManager::NoteLayoutChanged: the manager's poll may then skip it (see there).
    virtual bool ReportsLayoutChanges() const { return false; }
};

class IWallRenderableFactory
{
public:
    virtual ~IWallRenderableFactory() = default;
    virtual RenderableWallPoint* CreateRenderablePoint(WallPointData* pPoint) = 0;
    virtual RenderableWallLine* CreateRenderableLine(WallLineData* pLine) = 0;
};
} // namespace TorvaneBase
