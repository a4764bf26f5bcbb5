#pragma once
// What the player sees while dragging a wall: a cursor entity at the mouse and, for every
// planned line of the wall builder's change set, a row of ghost pieces of the definition's
// construction model laid from the line's first point to its second, the first and the last
// cut so that the visible wall stops 10 units short of both ends, all tinted red while the
// wall cannot be placed. It also runs the placement test of the planned wall.
//
// Ghost pieces and the cursor are previews (PlacementProxy): never in the world, saved or sent,
// and drawn from an id bucket of their own, so a drag leaves the shared state untouched. Pieces
// are kept per line change id and reused from one mouse move to the next; an id that leaves the
// set takes its pieces with it. Cut ranges are kept beside each piece (the stand-in renderer
// draws nothing), with the technique text the renderer would compile for them.

#include "vision/VColor.h"
#include "vision/VRefCounter.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TorvaneBase
{
class GameEntity;
class GameEntityProxy;
class WallChanges;
class WallConnectionPoint;
class WallDefinition;
class WallPointData;

class WallPreview
{
public:
    // The visible wall stops this far (world units) short of each end of a planned line.
    static constexpr float END_MARGIN = 10.0f;
    // Wall entities this close to a joined point or to the cursor are not obstacles: the new
    // wall is meant to touch them.
    static constexpr float NEAR_WALL_RADIUS = 800.0f;
    // Consecutive ghost pieces may not differ in height by this much (a cliff), nor the last
    // piece of a line by more than MAX_END_STEP (its end piece would hang in the air).
    static constexpr float MAX_HEIGHT_STEP = 600.0f;
    static constexpr float MAX_END_STEP = 200.0f;
    // The placement test of the ghost pieces: in the player's primary estate, no overlap; the
    // slope is the terrain's, walls follow it.
    static constexpr int PIECE_TEST_FLAGS = 0x8C;
    // Fades of the invalid tint, in seconds.
    static constexpr float TINT_FADE_IN = 0.2f;
    static constexpr float TINT_FADE_OUT = 0.3f;
    static const VColorRef INVALID_TINT;

    struct Ghost_s
    {
        VSmartPtr<GameEntityProxy> m_spEntity;
        float m_fCutStart = 0.0f;
        float m_fCutEnd = 1.0f;
        bool m_bCut = false;
        // The cut-off technique's parameter text; empty without a cut.
        std::string m_sTechnique;
    };
    // The ghost pieces of one planned line, from its first point to its second.
    struct Row_s
    {
        int64_t m_iFirstPoint = 0;
        int64_t m_iSecondPoint = 0;
        std::vector<Ghost_s> m_Ghosts;
    };

    WallPreview() = default;
    ~WallPreview();
    WallPreview(const WallPreview&) = delete;
    WallPreview& operator=(const WallPreview&) = delete;

    // Makes the cursor (dropping any previous one) showing the definition's proxy entity.
    void Start(const WallDefinition* pDefinition);
    // Tints the cursor and lays the ghost pieces of every line change of the set.
    void Update(const WallChanges& changes, bool bCanPlace);
    // Removes every ghost piece; the cursor stays.
    void Clear();
    // Clear, then the cursor goes too.
    void Reset();
    // True when every ghost piece and the cursor pass the placement tests; the failure cause
    // stays as the failing test set it.
    bool TestPlacement(WallConnectionPoint* pSnapped);
    // Adds the wall entities reachable from the point within the radius of the centre (the
    // point's own piece, a socket's building and its other sockets, the pieces of its lines)
    // to the list; each point is visited once.
    static void CollectNearWalls(WallPointData* pPoint, std::vector<GameEntity*>& list,
                                 const VisVector_cl& vCentre, float fRadius);

    GameEntityProxy* GetCursor() const { return m_spCursor; }
    const WallDefinition* GetDefinition() const { return m_pDefinition; }
    const std::map<int64_t, Row_s>& GetRows() const { return m_Rows; }

private:
    static void RemoveGhost(Ghost_s& ghost);

    std::map<int64_t, Row_s> m_Rows; // by line change id
    VSmartPtr<GameEntityProxy> m_spCursor;
    const WallDefinition* m_pDefinition = nullptr;
};
} // namespace TorvaneBase
