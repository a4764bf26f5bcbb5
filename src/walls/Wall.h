#pragma once
// One wall piece: a straight piece, the cut-off last piece of a row, or the curved piece at a
// joint. The renderable wall elements lay pieces along the wall graph and set their type; the
// piece then keeps its own shapes up to date: footprint box, collision planes, perimeter
// nodes and, by damage state, its obstacle (a walkable intact piece a combined obstacle whose
// top units may use, a damaged or non-walkable one a plain obstacle, a breached one none).
//
// Everything the simulation reads (type, cut range, curve, damage state, obstacles, stairs)
// follows from the wall data, the definition and health alone. Only the debris of Break draws
// from the runtime's generator: which bodies fall is never read by the game state, and the
// state the machines compare leaves it out.

#include "entities/GameEntity.h"
#include "entities/TransformedBoxMemo.h"
#include "pathfinding/ConvexHull2D.h"
#include "vision/VisPath.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TorvaneBase
{
class RenderableWallElement;
class WallDefinition;

class Wall : public GameEntity
{
    V_DECLARE_DYNCREATE(Wall)

public:
    enum WallType_e : int32_t
    {
        WALL_STRAIGHT = 0,
        WALL_CURVED = 1,
        WALL_CUTOFF = 2,
        WALL_NONE = 3
    };
    enum DamageState_e : int32_t
    {
        DAMAGE_INTACT = 0,
        DAMAGE_DAMAGED = 1,
        DAMAGE_BREACHED = 2
    };
    // A physics body of the piece as the debris sees it (the physics stand-in keeps state only).
    struct Body_s
    {
        int32_t m_iMotionType = 7;
        bool m_bEnabled = true;
        VisVector_cl m_vPosition;
        // Rest translation in model space.
        VisVector_cl m_vRest;
        VisVector_cl m_vImpulse;
    };

    // Record after the entity's: int32 version (1); int32 type; bool has curve [+ path
    // record]; float cut start; float cut end; int32 damage state; stairs (object reference);
    // bool level; renderable (object reference); int32 released count, then per entry int32
    // body, uint32 tick (a comparing archive writes the count 0: the debris is presentation).
    // A version above 1 is refused (warning, archive failed, nothing applied).
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // Thresholds of r = min(2 health / maximum, 1).
    static constexpr float INTACT_RATIO = 0.75f;
    static constexpr float DAMAGED_RATIO = 0.2f;
    // Knocked-loose bodies come to rest (disabled) after this many ticks.
    static constexpr uint32_t BODY_REST_TICKS = 250;
    // Room left at a line's end for the end piece or joint, and the curve's reach along a line.
    static constexpr float JOINT_REACH = 150.0f;
    // A piece whose neighbour differs by more than this in height is not level.
    static constexpr float LEVEL_STEP = 100.0f;

    Wall();
    ~Wall() override;

    void Serialize(VArchive& ar) override;
    void OnDeserializationCallback(const VSerializationContext& context) override;
    bool BaseInit() override;
    void DeInit() override;
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;
    void SetEstate(Estate* pEstate) override;
    // Stamps the piece's height once it stands in the world, and takes the stamp off before
    // it leaves.
    void AddToWorld(Estate* pEstate) override;
    void RemoveFromWorld() override;
    void ThinkFunction() override;
    bool GetBoundingBox(VisBoundingBox_cl& box) const override;
    // The piece's own box is already in the world (under its lockstep transform): the quadtree
    // and the spatial searches take it as it stands instead of moving it a second time.
    void GetWorldBoundingBox(VisBoundingBox_cl& box) const override { GetBoundingBox(box); }
    bool GetWorldBoundingBoxBound(VisBoundingBox_cl& box) const override { return GetBoundingBox(box); }
    // A wall's box follows its pieces, not one local box: it has no reach of its own.
    bool GetWorldBoundReach(float& fReach) const override;
    bool CreatePathFindingShape() override;
    // Takes the height stamp off with the hulls it was made from.
    void DeletePathFindingShape() override;
    void SetDefinition(GameEntityDefinition* pDefinition) override;
    bool ModifyHealth(float fDelta) override;
    bool CanDelete() override;
    void UpdatePerimeterNodes() override;

    void SetWallType(int32_t iType);
    int32_t GetWallType() const { return m_eWallType; }
    void SetCutRange(float fStart, float fEnd);
    float GetCutStart() const { return m_fCutStart; }
    float GetCutEnd() const { return m_fCutEnd; }
    // Curve points in entity space.
    void SetCurve(const VisVector_cl& vStart, const VisVector_cl& vMiddle, const VisVector_cl& vEnd);
    const VisPath_cl* GetCurve() const { return m_pCurve.get(); }
    void RefreshMesh();
    // Places the piece (a line or a joint laying it again). The engine's setters file nothing,
    // and a piece without a lockstep transform is never filed again by the base: one standing in
    // the world leaves the occupation grid and the height layer where it stood and is filed
    // where it stands now, as RefreshMesh files a change of shape.
    void MoveTo(const VisVector_cl& vPosition, const VisVector_cl& vOrientation);
    void GetMeshCentre(VisVector_cl& vOut) const;
    virtual void Break(const VisVector_cl& vPoint, float fForce, float fRadius);
    bool UpdateDamageState();
    int32_t GetDamageState() const { return m_iDamageState; }
    void RestoreBodies();
    void CreateStairs(bool bSide);
    void RemoveStairs();
    GameEntity* GetStairs() const { return m_spStairs; }
    bool IsLevel() const { return m_bLevel; }
    void SetLevel(bool bLevel) { m_bLevel = bLevel; }
    // The owning renderable (a RenderableWallElement: a line or a point), or none.
    RenderableWallElement* GetRenderable() const { return m_spRenderable; }
    void SetRenderable(RenderableWallElement* pRenderable);
    const std::map<int32_t, uint32_t>& GetReleasedBodies() const { return m_ReleasedBodies; }

    // The debris bodies (one per bone of the mesh's skeleton), made on the first break.
    std::vector<Body_s>& GetBodies() { return m_Bodies; }
    // Bones hidden by the cut range, and the curve model the script chose (for the renderer).
    const std::vector<int>& GetHiddenBones() const { return m_HiddenBones; }
    const std::string& GetCutOffTechnique() const { return m_sCutOffTechnique; }
    uint32_t GetCurveModel() const { return m_iCurveModel; }
    // Collision planes in entity space.
    const std::vector<Nimbral::OrientedBoundingBox>& GetCollisionPlanes() const { return m_CollisionPlanes; }

    // The definition's model bounds (the mesh's), or a zero box without a mesh.
    bool GetModelBounds(VisBoundingBox_cl& box) const;
    // The curve bent: a point at fraction s along it with its frame (tangent, side, up).
    bool EvalCurveFrame(float s, VisVector_cl& vPos, VisVector_cl& vTangent) const;

private:
    const WallDefinition* GetWallDefinition() const;
    void ApplyCurveModel();
    void UpdateCurveCollisionPlanes();
    // The one footprint box of the type, in the entity's frame, as the footprint list's only box.
    void UpdateFootprintBox();
    // Files the piece in the occupation grid (+1) or takes it out (-1), with its height stamp.
    void FileShape(int iDelta);
    void StampHeight(bool bStamp);
    void UpdateHiddenBones();
    void BuildCutOffTechnique();
    void CallDoFunction(const char* szEvent);
    float HealthRatio() const;
    void ReleaseStairs();
    // Whether the obstacles held were made from exactly these hulls, all of this kind (0
    // plain, 1 combined).
    bool HoldsSameObstacles(const std::vector<ConvexHull2D>& placed, int32_t iKind);

    int32_t m_eWallType = WALL_NONE;
    // The last box GetBoundingBox worked out: pieces stand still, and the mouse pick asks for
    // every piece's box every frame.
    mutable TransformedBoxMemo m_BoxMemo;
    std::unique_ptr<VisPath_cl> m_pCurve;
    float m_fCutStart = 0.0f;
    float m_fCutEnd = 1.0f;
    int32_t m_iDamageState = DAMAGE_INTACT;
    VSmartPtr<RenderableWallElement> m_spRenderable;
    bool m_bLevel = true;
    VSmartPtr<GameEntity> m_spStairs;
    std::map<int32_t, uint32_t> m_ReleasedBodies;

    std::vector<Body_s> m_Bodies;
    std::vector<int> m_HiddenBones;
    std::string m_sCutOffTechnique;
    uint32_t m_iCurveModel = 0;
    std::vector<Nimbral::OrientedBoundingBox> m_CollisionPlanes;
    // The hulls of the footprint-hull list (which stands in the entity's frame, as every
    // entity's does) as the obstacles were made from them: in the world, corners placed before
    // the outline is taken, so that a piece laid again in place finds the same obstacles.
    std::vector<ConvexHull2D> m_PlacedHulls;
    // While the piece is restored from a save: its shapes are made again, but its cells in the
    // height layer it is restored with carry its stamp already (not saved).
    bool m_bRestoring = false;
};
} // namespace TorvaneBase
