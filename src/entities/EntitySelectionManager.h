#pragma once
// Turns the player's mouse into entity selection and orders.
//
// Once per frame (before the placement tools) Update finds the entity under the cursor, then
// reads the two mouse buttons through the input manager's press state machine:
// - the left button selects: a click takes the entity under the cursor (the add modifier adds
//   it, the remove modifier drops it), a double click or the type modifier takes every visible
//   entity of the same definition of the local player, and a drag past the dead zone opens a
//   screen marquee that, on release, takes the entities of the highest selection priority
//   under it;
// - the right button orders: its release over an entity tells that entity ("OnDirectCommand"
//   with false) and, with a selection, the input-mode script ("OnEntitySelectionCommand"); a
//   drag of more than 100 world units on the ground shows a direction arrow and reports its
//   angle (the drag's direction in degrees plus 90).
// The frame flags (selected, deselected, hover changed) are read by the framework to raise the
// input-mode script's events. The selection holds plain pointers: an entity leaves it when it is
// de-initialised, and a game unload empties it without events.
//
// Picking: the headless view looks straight down with heights shifted up the screen (a world
// point projects to (x, y - z)), so the ray through a screen point runs along (0, -1, -1) from
// above. It is traced against the world boxes of the entities and the terrain. The marquee
// compares the projected world boxes with the screen rectangle. The direction arrow and the
// overlay quads are kept as state for tests and the host to read; nothing is drawn.

#include "vision/IVRender2DInterface.h"
#include "vision/VRefCounter.h"
#include "vision/VTextureObject.h"
#include "vision/VisBoundingBox.h"
#include "vision/VisCallback.h"
#include "vision/VisVector.h"

#include <cfloat>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace TorvaneBase
{
class EntityGroup;
class GameEntity;

class EntitySelectionManager : public IVisCallbackHandler_cl
{
public:
    static EntitySelectionManager sm_instance;
    static EntitySelectionManager& Instance() { return sm_instance; }

    // The framework's input ids read here.
    static constexpr int INPUT_SELECT = 19;
    static constexpr int INPUT_COMMAND = 21;
    static constexpr int INPUT_TYPE_MODIFIER = 11;
    static constexpr int INPUT_REMOVE_MODIFIER = 12;
    static constexpr int INPUT_ADD_MODIFIER = 13;
    // A right drag shorter than this (world units) chooses no direction.
    static constexpr float DIRECTION_DRAG_MIN = 100.0f;
    static constexpr float TRACE_LENGTH = 100000.0f;
    // The render stage of the overlay (the screen-space pass after everything else).
    static constexpr int OVERLAY_RENDER_STAGE = 0x8000;
    // A hit this close above a wall's base, or on a vertical face, counts as the wall's side.
    static constexpr float WALL_SIDE_HEIGHT = 50.0f;

    // The arrow on the ground while a right drag chooses a direction.
    struct DirectionDecal_s
    {
        VisVector_cl m_vStart;    // mouse-down - (0, 0, 1500)
        VisVector_cl m_vEnd;      // mouse-down + (0, 0, 1500)
        VisVector_cl m_vPosition; // where it was placed last
        float m_fSize = 300.0f;
        float m_fDepth = 15000.0f;
        float m_fCreationAngle = 0.0f; // the rotation angle when made, degrees
        float m_fTurnRadians = 0.0f;   // turn about the vertical since: pi - drag direction
        bool m_bTurned = false;
    };

    // Outside the reduced mode joins the framework's game-unloaded callback and the engine's
    // render hook; loads the marquee and arrow textures. Always true.
    bool Init();
    // Leaves what Init joined, releases the textures and empties the selection without events.
    void DeInit();
    // Once per frame.
    void Update();

    void SelectEntity(GameEntity* pEntity, bool bClearFirst, bool bFlag);
    void DeSelectEntity(GameEntity* pEntity);
    void DeSelectAllEntities();
    // An entity going away: deselected, and no longer the hovered or mouse-down one.
    void OnEntityRemoved(GameEntity* pEntity);
    // The visible (when asked) entities of the group expression of the player (-1: any) that
    // answer a selection priority, added to the selection.
    void SelectEntityType(const char* szExpression, bool bVisibleOnly, int iPlayerID);
    // The selected entities whose definition is named so (or, inverted, is not) leave it.
    void DeSelectEntityType(const char* szName, bool bVisibleOnly, int iPlayerID, bool bInvert);
    bool IsEntitySelected(const GameEntity* pEntity) const;
    // The entity the ray through the screen point meets first, other than pIgnore: the groups
    // "PitchDitch" and "Actor" first, then the whole scene.
    GameEntity* GetEntityUnderMouse(GameEntity* pIgnore, float fScreenX, float fScreenY) const;

    const std::vector<GameEntity*>& GetSelection() const { return m_Selection; }
    GameEntity* GetHovered() const { return m_pHovered; }
    const std::vector<GameEntity*>& GetMarqueeCandidates() const { return m_Candidates; }
    bool IsMarqueeActive() const { return m_bMarqueeActive; }

    // Frame flags: the selection grew, the selection shrank, the hovered entity changed.
    bool GetSelectedThisFrame() const { return m_bSelectedThisFrame; }
    bool GetDeselectedThisFrame() const { return m_bDeselectedThisFrame; }
    bool GetHoverChanged() const { return m_bHoverChanged; }
    // Either selection flag: raises "OnEntitySelectionChanged".
    bool HasSelectionChanged() const { return m_bSelectedThisFrame || m_bDeselectedThisFrame; }
    // The hover flag: raises "OnMouseOverObjectChanged".
    bool HasMouseOverObjectChanged() const { return m_bHoverChanged; }
    bool GetCommandIssued() const { return m_bCommandIssued; }

    // The right button's order: where it went down, on what, whether on a wall's side, and the
    // direction a drag chose.
    const VisVector_cl& GetMouseDownPosition() const { return m_vMouseDown; }
    GameEntity* GetMouseDownEntity() const { return m_pMouseDownEntity; }
    bool GetWallSideClicked() const { return m_bWallSideClicked; }
    float GetRotationAngle() const { return m_fRotationAngle; }
    bool GetRotationChosen() const { return m_bRotationChosen; }
    const DirectionDecal_s* GetDirectionDecal() const { return m_bDecal ? &m_Decal : nullptr; }

    // The overlay of the last render-hook call: health bars and marquee edges.
    const IVRender2DInterface& GetOverlay() const { return m_Overlay; }

    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // One entity under the marquee, taken in search order: its selection priority
    // (`GameEntity::CanSelect`) decides. 0 never joins; a higher magnitude than iBest replaces
    // the candidates; an equal one joins when positive, and when negative only an empty list,
    // so a negative level is represented by its first entity alone.
    static void RankMarqueeCandidate(GameEntity* pEntity, int& iBest, std::vector<GameEntity*>& candidates);

    // The headless view's ray through a screen point: start above, end TRACE_LENGTH along it.
    static void GetMouseRay(float fScreenX, float fScreenY, VisVector_cl& vStart, VisVector_cl& vEnd);

private:
    struct Hit_s
    {
        bool m_bHit = false;
        float m_fFraction = 1.0f;
        VisVector_cl m_vPoint;
        VisVector_cl m_vNormal;
        GameEntity* m_pEntity = nullptr;
    };
    // What an entity's world box is made of: its class, its mesh's shape, the box traces use in
    // place of the mesh, and both of its poses (the lockstep one and the engine's). The box is
    // worked out again only when one of them differs, and the ray's hit again only when the box
    // or the ray does: most entities stand still while the cursor rests.
    struct TracedBox_s
    {
        const GameEntity* m_pEntity = nullptr;
        const std::type_info* m_pType = nullptr;
        const void* m_pMesh = nullptr;
        uint64_t m_iMeshStamp = 0;
        const void* m_pLockstep = nullptr;
        bool m_bLockstepEnabled = false;
        bool m_bCustomBox = false;
        VisBoundingBox_cl m_CustomBox;
        VisVector_cl m_vLockstepPosition, m_vLockstepOrientation;
        VisVector_cl m_vPosition, m_vOrientation;
        // The stamps of the custom box and the poses when they were kept (0: none).
        uint64_t m_iCustomBoxStamp = 0, m_iPoseStamp = 0, m_iLockstepPoseStamp = 0;
        // The world box when m_bBoxExact, else only a bound that holds it.
        VisBoundingBox_cl m_Box;
        bool m_bBoxExact = false;
        // The bound's reach around the position (GameEntity::GetWorldBoundReach), when the bound
        // is made so: it holds while all but the poses stay the same.
        bool m_bHasReach = false;
        float m_fReach = 0.0f;
        // The ray (by its number in the list) this hit belongs to; 0: none yet.
        uint64_t m_iRay = 0;
        bool m_bHit = false;
        float m_fFraction = 1.0f;
        VisVector_cl m_vNormal;
    };
    // The boxes of one traced group, entry i for the i-th entity taken from it (an entity found
    // at another place than last time has its box worked out again there).
    struct TracedList_s
    {
        // The group traced, as found at the manager's group revision kept (none yet).
        EntityGroup* m_pGroup = nullptr;
        uint64_t m_iGroupRevision = UINT64_MAX;
        std::vector<TracedBox_s> m_Boxes;
        VisVector_cl m_vStart, m_vEnd;
        uint64_t m_iRay = 0;
    };
    // The first hit of the ray among every game entity, ignoring one.
    void TraceEntities(const VisVector_cl& vStart, const VisVector_cl& vEnd, const GameEntity* pIgnore,
                       Hit_s& hit) const;
    // The same among the living members in the world of a group (when asked, only those drawn
    // last frame), with the boxes kept in the list's record.
    void TraceGroup(const char* szGroup, bool bSeenOnly, const VisVector_cl& vStart, const VisVector_cl& vEnd,
                    const GameEntity* pIgnore, Hit_s& hit, TracedList_s& traced) const;
    // How the entity stands against its entry: as the entry was made from it, moved only on
    // its enabled lockstep pose, or changed otherwise.
    enum TracedBoxState_e
    {
        TRACED_BOX_CURRENT,
        TRACED_BOX_LOCKSTEP_MOVED,
        TRACED_BOX_CHANGED,
    };
    static TracedBoxState_e CompareTracedBox(TracedBox_s& entry, const GameEntity* pEntity);
    // Brings an entry that is not current up to date with the entity: a lockstep move only
    // moves a bound of kept reach, any other change works the box out again.
    static void RefreshTracedBox(TracedBox_s& entry, GameEntity* pEntity, TracedBoxState_e eState);
    // The entity's world box; within an Update each box is worked out once (the pick and the
    // marquee each visit every entity, and the box is most of their cost).
    const VisBoundingBox_cl& WorldBox(GameEntity* pEntity) const;
    // The ray under the cursor against the entities and the terrain.
    Hit_s TraceUnderMouse() const;
    void UpdateFrame();
    void EndTraceMemo();
    void StoreMouseDown();
    void RemoveDecal();
    void UpdateRightButton();
    // False when the update ends early (a click handled).
    bool UpdateLeftButton();
    void UpdateMarquee();
    void ClearWithoutEvents();
    void AddSelected(GameEntity* pEntity, bool bFlag);
    void DrawOverlay();

    bool m_bEnabled = true;
    bool m_bRegistered = false;
    std::vector<GameEntity*> m_Selection;
    GameEntity* m_pHovered = nullptr;
    bool m_bMarqueeActive = false;
    float m_fMarquee[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    std::vector<GameEntity*> m_Candidates;
    VSmartPtr<VTextureObject> m_spEdgeH;
    VSmartPtr<VTextureObject> m_spEdgeV;
    VisVector_cl m_vMouseDown;
    GameEntity* m_pMouseDownEntity = nullptr;
    bool m_bWallSideClicked = false;
    float m_fRotationAngle = 0.0f;
    DirectionDecal_s m_Decal;
    bool m_bDecal = false;
    bool m_bRotationChosen = false;
    VSmartPtr<VTextureObject> m_spArrow;
    bool m_bCommandIssued = false;
    bool m_bSelectedThisFrame = false;
    bool m_bDeselectedThisFrame = false;
    bool m_bHoverChanged = false;
    int64_t m_iHoveredGUID = 0;
    IVRender2DInterface m_Overlay;
    mutable std::unordered_map<const GameEntity*, VisBoundingBox_cl> m_BoxCache;
    mutable VisBoundingBox_cl m_Scratch;
    bool m_bCacheBoxes = false;
    // The last trace of every entity, answered again for the same ray while m_bMemoTrace holds:
    // from the pick to the ground point of the right button, where no script runs and nothing
    // moves.
    struct TraceMemo_s
    {
        bool m_bValid = false;
        VisVector_cl m_vStart, m_vEnd;
        const GameEntity* m_pIgnore = nullptr;
        Hit_s m_Hit;
    };
    mutable TraceMemo_s m_TraceMemo;
    bool m_bMemoTrace = false;
    // The kept boxes of the two groups the pick looks at first and of all entities.
    mutable TracedList_s m_TracedGroups[2], m_TracedAll;
};
} // namespace TorvaneBase
