#pragma once
// The base of the interactive build tools (walls, actors, generic entities, scripted objects,
// bridges): a preview that follows the ground point under the mouse, a rotation, a can-place
// flag and a target estate, driven frame by frame by the builder manager.
//
// Beside the tool, the placement tests every builder, the wall preview, the wall line queries
// and the scripts share. Scripts and the AI place through them too, so their answers must be
// the same on every machine: candidates come from the spatial query, which walks the quadtree
// in a fixed order, and every walk over cells goes row by row. Nothing depends on addresses.
//
// The tests run in a fixed order and the first failure ends a call, so the recorded cause is
// that of the first test that failed: estate cells, then impassable cells, then the estate
// under the position, then each footprint box (terrain range, then overlap). A test writes the
// cause only when it fails; nothing writes NONE back but ClearBuildTestFailureCause and the
// start of a builder, so a caller that wants a fresh cause clears it first.

#include "vision/VColor.h"
#include "vision/VRefCounter.h"
#include "vision/VisBoundingBox.h"
#include "vision/VisMatrix.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Nimbral
{
class OrientedBoundingBox;
}

namespace TorvaneBase
{
class Estate;
class GameEntity;
class GameEntityDefinition;
class GameEntityProxy;
class Player;

class BaseBuilder
{
public:
    // The script table BuilderFailureTypes.
    enum BuildFailureTypes_e
    {
        NONE = 0,
        TERRAIN = 1,
        ESTATE = 2,
        ENTITY_OVERLAP = 3,
        UNAFFORDABLE = 4,
        ENEMY_NEARBY = 5,
        WALL_ANGLE = 6
    };

    // Placement test flags. The builders pass 0x7E (the bits 0x10, 0x20 and 0x40 are read by no
    // test); the wall preview 0x8C.
    static constexpr int PLACEMENT_TEST_TERRAIN = 0x02;
    static constexpr int PLACEMENT_TEST_ESTATE = 0x04;
    static constexpr int PLACEMENT_TEST_OVERLAP = 0x08;
    static constexpr int PLACEMENT_TEST_PRIMARY_ESTATE = 0x80;
    static constexpr int PLACEMENT_TEST_BUILDERS = 0x7E;

    // The most the ground under one footprint box may rise from its lowest to its highest
    // point: a building's floor covers that much, a steeper slope would leave it hanging.
    static constexpr float MAX_TERRAIN_RANGE = 100.0f;
    // How far from the tested position the overlap candidates are gathered: wider than the
    // largest footprint's reach, so a building whose origin lies off the box is still found.
    static constexpr float OVERLAP_SEARCH_RANGE = 4000.0f;
    // The enemy detect radius at load.
    static constexpr float DEFAULT_ENEMY_DETECT_RADIUS = 3000.0f;
    // Footprint outlines are drawn this far above the entity's position, over the ground.
    static constexpr float FOOTPRINT_DRAW_LIFT = 50.0f;
    // The feedback effect's scale: the model's largest extent over this, within the limits.
    static constexpr float FEEDBACK_SCALE_DIVISOR = 1000.0f;
    static constexpr float FEEDBACK_SCALE_MIN = 0.7f;
    static constexpr float FEEDBACK_SCALE_MAX = 3.0f;
    static constexpr const char* FEEDBACK_PREFAB = "prefabs/building_place_01.vprefab";

    BaseBuilder() = default;
    virtual ~BaseBuilder() = default;
    BaseBuilder(const BaseBuilder&) = delete;
    BaseBuilder& operator=(const BaseBuilder&) = delete;

    // The builder's operations, in the order every builder overrides them.
    virtual bool Init();
    // Reset, then not initialised.
    virtual bool DeInit();
    virtual bool BuildPositionValid() { return false; }
    // Builders drop their preview and any placement in progress here.
    virtual void Reset() {}
    // Every rendered frame; nothing to draw in the base.
    virtual void Render() {}
    virtual void Start(const char* szDefinition, int iCount, Estate* pEstate);
    // The GUIDs of the entities whose build commands the call sent.
    virtual std::vector<int64_t> Place(bool bNewClick);
    // Ends the builder's current placement; the base has nothing to end.
    virtual void Stop() {}
    // The trace point under the mouse; the base takes it as the position.
    virtual void Update(const VisVector_cl& vPoint) { m_vPosition = vPoint; }
    virtual void OnMouseWheel(int iDelta) { (void)iDelta; }
    virtual void OnButtonNotHeld(int iInput) { (void)iInput; }
    virtual void SetRotation(const VisVector_cl& vRotation) { (void)vRotation; }
    virtual const VisVector_cl& GetRotation() const { return m_vRotation; }
    virtual void OverrideCanPlace(bool bCanPlace) { (void)bCanPlace; }
    virtual void OverridePosition(const VisVector_cl& vPosition) { (void)vPosition; }
    virtual const std::string& GetBuildClassName() const { return m_sBuildClassName; }
    virtual GameEntity* GetProxy() const { return nullptr; }
    // Whether the mouse trace for this builder also hits entities' collision planes.
    virtual bool TraceCollisionPlanes() const { return false; }
    // The builder's kind ("Wall" for the wall tool), as the builder manager knows it.
    virtual const char* GetName() const { return ""; }

    bool IsInitialised() const { return m_bInitialised; }
    bool GetCanPlace() const { return m_bCanPlace; }
    const VisVector_cl& GetPosition() const { return m_vPosition; }
    const VisVector_cl& GetTracePosition() const { return m_vTracePosition; }
    float GetAngle() const { return m_fAngle; }
    // The builder's estate unless bLookUp or it has none; then the estate under the position.
    Estate* GetEstate(bool bLookUp) const;

    // The cause of the last failed test.
    static void SetBuildTestFailureCause(BuildFailureTypes_e eCause) { sm_eLastFailure = eCause; }
    static void ClearBuildTestFailureCause() { sm_eLastFailure = NONE; }
    static BuildFailureTypes_e GetLastBuildTestFailureCause() { return sm_eLastFailure; }
    static float GetEnemyDetectRadius() { return sm_fEnemyDetectRadius; }
    static void SetEnemyDetectRadius(float fRadius) { sm_fEnemyDetectRadius = fRadius; }

    // The footprint test of a placed or proxy entity, against the player's estates, the
    // terrain and the footprints of the class's members (every caller passes "GameEntity").
    // The tested entity never counts as its own obstacle. A null player or entity fails
    // without a cause.
    static bool TestPlacement(Player* pPlayer, GameEntity* pEntity, const char* szClassName,
                              const std::vector<GameEntity*>* pIgnore, int iFlags);
    // The estate at the matrix's position, then each box (in the entity's own frame).
    static bool TestBoxes(Player* pPlayer, const std::vector<Nimbral::OrientedBoundingBox>& boxes,
                          const VisMatrix4x4_cl& matrix, const char* szClassName,
                          const std::vector<GameEntity*>* pIgnore, int iFlags);
    // The terrain range under one box and its overlap with the candidates, in their order.
    static bool TestBox(const Nimbral::OrientedBoundingBox& box, const VisMatrix4x4_cl& matrix,
                        const std::vector<GameEntity*>& candidates, int iFlags);
    // The test for a definition not yet placed, with the builders' flags.
    static bool TestEntity(const char* szDefinition, Player* pPlayer, const VisMatrix4x4_cl& matrix,
                           const char* szClassName);
    // True when a unit not allied to the player stands within the radius of the position.
    static bool TestEnemyUnitInRadius(Player* pPlayer, const VisVector_cl& vPosition, float fRadius,
                                      const std::vector<GameEntity*>* pIgnore, bool bSetCause);

    // The local reaction to a confirmed placement: for placement type 0 the builder manager's
    // input lock, the script's "OnEntityPlacedLocal" and the placing effect at the position.
    static void ShowPlacedFeedback(const GameEntityDefinition* pDefinition, const BaseBuilder* pBuilder,
                                   bool bNewClick);
    // The scale of the placing effect for a model of that bounding box (none: the least).
    static float GetFeedbackScale(const VisBoundingBox_cl* pModelBox);

    // Debug drawing of footprints (the debug renderer records the lines).
    static void DrawFootprint(GameEntity* pEntity, VColorRef colour);
    static void DrawFootprints(const std::vector<GameEntity*>* pIgnore, const char* szClassName,
                               VColorRef colour);

    // Back to the state at load (tests).
    static void ResetStatics();

protected:
    // What a preview builder's start names in its warnings: the function, and the words before
    // the quoted definition name ("building ", "unit ").
    struct StartTexts_s
    {
        const char* m_szFunction;
        const char* m_szDefinitionKind;
    };

    // The definition a builder starts with; a null or unknown name gives null and, when bWarn,
    // the warning "<function> : Failed to load a definition for <kind>'<name>'".
    static GameEntityDefinition* FindStartDefinition(const char* szDefinition, const StartTexts_s& texts,
                                                     bool bWarn);
    // The start of a one-preview builder (generic, scripted): no estate (the one under the
    // position counts), can-place true, no failure cause, the old preview removed and no build
    // class; then a new preview, made before the definition is looked up, shows the named
    // definition. Null, after a warning, when the preview cannot be made or the definition is
    // unknown; the preview made is then removed again.
    GameEntityDefinition* StartPreview(const char* szDefinition, VSmartPtr<GameEntityProxy>& spProxy,
                                       const StartTexts_s& texts);
    // The rotation every builder keeps: the given one, with a yaw above 360 degrees reduced by
    // 360 once.
    void StoreRotation(const VisVector_cl& vRotation);

    bool m_bInitialised = false;
    float m_fAngle = 0.0f;
    VisVector_cl m_vRotation;
    bool m_bCanPlace = true;
    VisVector_cl m_vPosition;
    VisVector_cl m_vTracePosition;
    std::string m_sBuildClassName;
    Estate* m_pEstate = nullptr;

private:
    // TestBoxes with the tested entity itself ignored as well (none: null).
    static bool TestBoxesIgnoring(Player* pPlayer, const std::vector<Nimbral::OrientedBoundingBox>& boxes,
                                  const VisMatrix4x4_cl& matrix, const char* szClassName,
                                  const std::vector<GameEntity*>* pIgnore, const GameEntity* pSelf,
                                  int iFlags);

    static BuildFailureTypes_e sm_eLastFailure;
    static float sm_fEnemyDetectRadius;
};
} // namespace TorvaneBase
