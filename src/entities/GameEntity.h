#pragma once
// The base of every game object: buildings, decorations, units, wall pieces, placement
// previews. It joins the framework's heavy entity (mesh, transform, components, lifecycle) with
// the game's own state: the definition it was made from, health, the owning estate, its grid
// cell, its groups, selection state, nodes and path-finding shapes.
//
// Lifecycle: constructed -> BaseInit/PostInit (by the entity manager at creation) -> given a
// definition -> AddToWorld <-> RemoveFromWorld -> DeInit (when the entity manager frees it).
// Every state-changing step passes the simulation-tick guard; the entity's script hears each
// step through its named functions, and a missing script or function is skipped silently.

#include "entities/NodeGroup.h"
#include "grid/Location.h"
#include "nimbral/HeavyEntity.h"
#include "nimbral/OrientedBoundingBox.h"
#include "nimbral/QuadTreeItem.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class IVRender2DInterface;
class VScriptInstance;
class VisMatrix3x3_cl;

namespace Nimbral
{
class PhysicsObject;
class PoseDriverComponent;
class PhysicsPoseDriverComponent;
class ParticleEventArgs;
} // namespace Nimbral

namespace Navigation
{
class Obstacle;
} // namespace Navigation

namespace TorvaneBase
{
class ConvexHull2D;
class TunnelComponent;
class CompositeEntityGroup;
class Condition;
class EntityGroup;
class Estate;
class Player;
class FadeComponent;
class GameEntityDefinition;
class GameEntityDefinitionAttachments;
class HighlightComponent;
class ScannerComponent;
class ShaderAssignmentComponent;
class VisionPoseDriver;
struct AnimationProp;

class GameEntity : public Nimbral::HeavyEntity, public Nimbral::QuadTreeItem
{
    V_DECLARE_DYNCREATE(GameEntity)

public:
    // Engine message numbers the entity answers.
    static constexpr int MESSAGE_EVENT = 7;
    static constexpr int MESSAGE_SHADER_CHANGED = 16;
    static constexpr int MESSAGE_REMOVE = 18;
    static constexpr int MESSAGE_OBJECT_DETACHED = 20;
    static constexpr int MESSAGE_UPDATE_QUADTREE = 23;

    // The height band of a z coordinate: z / LEVEL_HEIGHT, truncated.
    static constexpr float LEVEL_HEIGHT = 500.0f;

    struct AnimationRequest
    {
        uint32_t m_iAnimationID = 0;
        bool m_bRandomStart = true;
        bool m_bShared = true;
        bool m_bBlend = true;
        // 0.0 for a request played directly, 1.0 for one that waited in the queue.
        float m_fQueuedMarker = 1.0f;
    };
    // A prop an animation attached to a bone.
    struct AnimationPropEntry
    {
        VSmartPtr<VisTypedEngineObject_cl> m_spProp;
        std::string m_sBone;
        uint32_t m_iModelID = 0;
        uint32_t m_iAnimationID = 0;
        bool m_bAttached = false;
        // Simulation tick of the prop's last use.
        uint32_t m_iLastUsedTick = 0;
    };

    // The entity's save-game record and its two sub-records (requests, props); see Serialize.
    static constexpr int32_t ARCHIVE_VERSION = 8;
    static constexpr int32_t REQUEST_ARCHIVE_VERSION = 2;
    static constexpr int32_t PROP_ARCHIVE_VERSION = 1;
    // One of the entity's own footprint hulls with its kind.
    struct FootprintHull_s
    {
        std::unique_ptr<ConvexHull2D> m_pHull;
        int32_t m_iKind = 0;
    };

    GameEntity();
    ~GameEntity() override;

    // The save-game record, version 8, all values little-endian:
    //   int32 version; string definition name ("" without one); the framework entity's record
    //   (components, position, orientation, GUID); bool in world; float health; float maximum
    //   health [version 2 only: one float, dropped]; uint32 model id; uint32 previous animation
    //   id [its name when not 0]; int32 animation start tick; int32 animation tick length;
    //   uint32 completions; float animation start time; uint32 prop count + prop records
    //   [versions 1-4: bare entity references]; uint32 request count + request records; float
    //   target angle; [model name when the model id is not 0]; bool in ragdoll; bool queue
    //   looping; estate reference; attachments object; float health bar maximum; bool bounding
    //   box for shroud; bool static; uint32 last frame faded; uint32 last frame unfaded; uint32
    //   group count + group references; [version 4+: bool queue random]; [version 6+: bool fade
    //   visible]; [version 7+: uint32 detail-texture count + ids]; [version 8+: int32 tick the
    //   playing animation was played on (2147483647 for none); int32 its length in ticks].
    //   The components include the entity's animation driver, written once however many
    //   entities it serves.
    //   Request (version 2): int32 version; uint32 animation id [name when not 0]; bool random
    //   start; bool shared; float queued marker; [version 2+: bool blend].
    //   Prop (version 1): int32 version; prop entity reference; string bone; uint32 model id;
    //   uint32 animation id; bool attached; uint32 tick of last use.
    // Names are written for ids and resolved again on reading (0 when not found), so a save
    // survives a reordered definition list. Reading stores the definition and the estate
    // directly: a loaded entity gets no SetDefinition, AddToWorld or Estate::AddEntity; the
    // estate's and groups' own records list it again, and BaseInit restores the rest.
    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext& context) override;
    void OnDeserializationCallback(const VSerializationContext& context) override;
    void OnDeserializationFailed() override;

    // Lifecycle (the framework's part).
    bool BaseInit() override;
    void PostInit() override;
    void DeInit() override;

    // Lifecycle (the game's part).
    virtual void AddToWorld(Estate* pEstate);
    virtual void RemoveFromWorld();
    virtual void SetDefinition(GameEntityDefinition* pDefinition);
    GameEntityDefinition* GetDefinition() const { return m_pDefinition; }
    bool IsInWorld() const { return m_bInWorld; }

    // Engine hooks.
    void OnObject3DChanged(int iFlags) override;
    // Groups hold their members in GUID order: a new GUID may put them out of order.
    void OnUniqueIDChanged() override;
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;
    void ThinkFunction() override;
    void PreThinkFunction() override;
    bool IsVisible() const override;
    bool AddComponent(IVObjectComponent* pComponent) override;
    bool RemoveComponent(IVObjectComponent* pComponent) override;
    // A saved pose driver may serve several entities: each record names it, and each user takes
    // it back as its animation driver.
    void AttachSavedComponent(IVObjectComponent* pComponent) override;
    // Listens to the animation driver's events and registers its animation's events with it.
    void ListenToAnimationDriver();
    Nimbral::EntityLODComponent* GetLODComponent() { return GetEmbeddedLODComponent(); }

    // Script.
    VScriptInstance* GetScriptInstance() const;
    // Binds the script file ("OnConstruct|OnInit"); false for a null or empty path.
    bool SetScript(const char* szPath);
    // Sets an existing dynamic property from a text; nothing for a null name, no property list
    // or a property the list does not hold.
    void SetStringDynamicProperty(const char* szName, const char* szValue);

    // Health.
    void SetHealth(float fValue, bool bForce);
    void SetMaxHealth(float fMax, float fBarMax);
    float GetHealth() const { return m_fHealth; }
    float GetMaxHealth() const { return m_fMaxHealth; }
    float GetHealthBarMax() const { return m_fHealthBarMax; }
    virtual bool ModifyHealth(float fDelta);
    bool IsDying() const { return m_fHealth <= 0.0f && m_fMaxHealth > 0.0f; }
    // The bar over the entity: a frame, a fill as long as the health's share of the bar
    // maximum, and a thinner second fill above for health beyond the bar maximum. Green, yellow
    // or red by that share; the player's own entities (or any, without a local player or owner)
    // in brighter colours and a thinner frame. Nothing for a share at or below 0.
    void DrawHealthBar(IVRender2DInterface* pRender);

    // Estate.
    virtual void SetEstate(Estate* pEstate);
    Estate* GetEstate() const { return m_pEstate; }
    // The estate's owner, or none.
    Player* GetPlayer() const;
    // Applies the owner's team shader set to the entity and to the entities on its bones.
    void UpdateTeamColour();

    // Groups.
    bool AddToGroup(EntityGroup* pGroup);
    bool AddToGroup(const char* szName);
    bool RemoveFromGroup(EntityGroup* pGroup);
    void RemoveFromAllGroups();
    bool IsInGroup(EntityGroup* pGroup);
    bool IsInGroup(const char* szName);
    const std::vector<VSmartPtr<EntityGroup>>& GetGroups() const { return m_Groups; }
    // How many groups hold the entity; kept by EntityGroup.
    uint16_t GetGroupMembershipCount() const { return m_iGroupMembershipCount; }

    // Where the simulation has the entity: the lockstep position while the lockstep transform
    // is enabled, the entity's own position otherwise.
    VisVector_cl GetLockstepPosition() const;
    // The lockstep transform component (kept at hand, without a search of the components).
    Nimbral::LockstepTransformComponent* GetLockstep() const { return m_spLockstep; }
    // Asks for the memory a spatial query's filters read of the entity, a few candidates
    // before they are tested: stage 0 its own fields, stage 1 (once those have arrived) what
    // they point to: the lockstep transform and the group list. Changes nothing.
    void PrefetchForQuery(int iStage) const;
    // Asks for the lines of the object a move reads: its head, its pose, its quadtree slot, and
    // the members kept last, from the lockstep transform to the end of an object of the given
    // size (that of the derived class, whose hot members follow).
    void PrefetchMoveState(size_t iObjectBytes) const;
    // A flock moves its members' presented transform frame by frame, on each machine as fast
    // as it draws: while any flock steers the entity, saves and compared states hold the pose
    // every machine shares instead: the lockstep pose, or without a lockstep transform the pose
    // the entity had when the first flock took it. Counted, one per flock membership.
    void AddFlockSteering(int iDelta);
    bool IsFlockSteered() const { return m_iFlockSteering > 0; }
    void GetSavedPose(VisVector_cl& vPosition, VisVector_cl& vOrientation) const override;
    // The entity's box in world space, axis-aligned around its turned box: the mesh's box, else
    // the custom trace box, else the single point of the lockstep position.
    virtual void GetWorldBoundingBox(VisBoundingBox_cl& box) const;
    // A box that surely holds the world box, found without turning the corners (the local
    // box's reach around the position, with room for rounding): a ray that misses it misses the
    // world box too, so the mouse pick works out the world box only of what it may hit. False
    // when no such box can be given (something not finite); the world box is worked out then.
    virtual bool GetWorldBoundingBoxBound(VisBoundingBox_cl& box) const;
    // The part of that bound that depends on the local box alone: true with it when the bound is
    // BoundAround(position, reach), which holds while the class, the mesh's shape and the
    // custom trace box stay the same; false for an entity without a box, or a class whose bound
    // is made otherwise (its local box may depend on more).
    virtual bool GetWorldBoundReach(float& fReach) const;
    // The bound of GetWorldBoundingBoxBound around a position (the lockstep one when enabled,
    // else the entity's own) from the reach above; false when something is not finite.
    static bool BoundAround(const VisVector_cl& vPosition, float fReach, VisBoundingBox_cl& box);
    // The box the two above start from: the mesh's box, else the custom trace box; false when
    // the entity has neither.
    bool GetLocalBoxForWorld(VisBoundingBox_cl& local) const;
    // The lockstep transform's matrix (its rotation, its position as translation).
    VisMatrix4x4_cl LockstepPoseMatrix(const Nimbral::LockstepTransformComponent& lockstep) const;
    // Whether the definition gives the entity collision planes.
    bool HasCollisionPlanes() const;
    // Whether the condition holds for the entity's property list (false without one). The
    // answers of the last few conditions are kept while no property list of the process has
    // changed: the scans of a tick ask one condition of one entity many times. An answer that
    // warned is never kept, so every such evaluation warns again.
    bool PassesCondition(const Condition& condition) const;

    // Quadtree membership.
    bool IsStaticOrLockstep() const;
    void SetInQuadTree(bool bIn);
    void SetStatic(bool bStatic);
    bool IsStatic() const { return m_bStatic; }
    void* GetQuadTreeEntry() const { return m_pQuadTreeEntry; }
    void SetQuadTreeEntry(void* pEntry) { m_pQuadTreeEntry = pEntry; }

    // Selection.
    virtual bool IsSelected() const { return m_bSelected; }
    // The script's selection priority ("CanSelect"): 0 refuses, and the marquee keeps only the
    // entities of the highest magnitude (a negative one only as the first of its level). 0
    // without a script or without the function.
    virtual int CanSelect();
    virtual void OnSelect(bool bFlag);
    virtual void OnDeselect();
    virtual void OnCommand(bool bFlag);

    // Nodes of the entity's own node group or of its definition, in three spaces: local (the
    // node's own values), world (through the world matrix) and lockstep (through the lockstep
    // matrix). Another space value reports success and leaves the output alone. False when the
    // node is not found; an index out of range warns.
    enum NodeSpace_e
    {
        NODE_SPACE_LOCAL = 0,
        NODE_SPACE_WORLD = 1,
        NODE_SPACE_LOCKSTEP = 2
    };
    virtual bool GetNodePosition(const Node* pNode, VisVector_cl& vOut, int iSpace);
    virtual bool GetNodePosition(const char* szGroup, const char* szNode, VisVector_cl& vOut, int iSpace);
    virtual bool GetNodePosition(const char* szNode, VisVector_cl& vOut, int iSpace);
    virtual bool GetNodePosition(const char* szGroup, int iIndex, VisVector_cl& vOut, int iSpace);
    virtual bool GetNodeRotation(const Node* pNode, VisMatrix3x3_cl& out, int iSpace);
    virtual bool GetNodeRotation(const char* szGroup, const char* szNode, VisMatrix3x3_cl& out, int iSpace);
    virtual bool GetNodeRotation(const char* szNode, VisMatrix3x3_cl& out, int iSpace);
    virtual bool GetNodeRotation(const char* szGroup, int iIndex, VisMatrix3x3_cl& out, int iSpace);
    virtual bool GetNodeTransform(const Node* pNode, VisMatrix4x4_cl& out, int iSpace);
    virtual bool GetNodeTransform(const char* szGroup, const char* szNode, VisMatrix4x4_cl& out, int iSpace);
    virtual bool GetNodeTransform(const char* szNode, VisMatrix4x4_cl& out, int iSpace);
    virtual bool GetNodeTransform(const char* szGroup, int iIndex, VisMatrix4x4_cl& out, int iSpace);
    // The own node group when it has nodes and carries the name (any case), else the
    // definition's group of that name; null without a definition.
    virtual NodeGroup* GetNodeGroup(const char* szName);
    virtual int GetNumNodesInGroup(const char* szName);

    // Facing: turns the entity now toward a point (yaw only), or sets the angle it is to turn
    // to. Points closer than 0.01 units change nothing.
    void SetFacing(const VisVector_cl& vPoint);
    void SetTargetFacing(const VisVector_cl& vPoint);
    void SetTargetAngle(float fAngle);

    // Light sources and particle effects made from the definition, the entity's own first,
    // then those of the entities on its bones (recursively).
    void GetLights(std::vector<VisTypedEngineObject_cl*>& lights);
    void GetParticles(std::vector<VisTypedEngineObject_cl*>& particles);
    void SetVolumetricsEnabled(bool bEnabled);

    // Moves the entity to the cell's corner (not its centre), on the terrain.
    void SetLocation(const Location& location);

    // Model, animation, shapes and definition-made objects (the parts that exist so far).
    virtual void SetModel(const unsigned int& iModelID);
    uint32_t GetModelID() const { return m_iModelID; }
    // Plays an animation by name (the fourth argument is not used) or id now: on success the
    // queue holds only this request (nothing for id 0).
    bool PlayAnimation(const char* szName, bool bRandomStart, bool bShared, bool bUnused);
    bool PlayAnimation(unsigned int iAnimationID, bool bRandomStart, bool bShared, bool bBlend);
    // Plays at once (blending) when the queue is empty, else appends the request.
    void QueueAnimation(unsigned int iAnimationID, bool bRandomStart, bool bShared, bool bBlend);
    // Gets a pose driver for the request; does not touch the queue.
    virtual bool PlayAnimation(const AnimationRequest& request);
    // Starts the tick counter of the playing animation: its length in simulation ticks.
    void ResetAnimationCounter();
    // Whether the fraction of the playing animation has passed, counted in simulation ticks.
    bool AnimationComplete(float fFraction);
    void SetAnimationQueueLooping(bool b) { m_bAnimationQueueLooping = b; }
    void SetAnimationQueueRandom(bool b) { m_bAnimationQueueRandom = b; }
    int32_t GetAnimationTickLength() const { return m_iAnimationTickLength; }
    // The lockstep clock of the playing animation. Drivers move on with the frames and can be
    // shared, replaced on screen or started at a random phase, so their own completion events
    // serve presentation only; the game counts a completion each time the animation's length
    // in simulation ticks has passed again since it was played, inside the tick, for every
    // entity in GUID order. The clock is part of the entity's record.
    static void UpdateAnimationClocks();
    int32_t GetAnimationPlayTick() const { return m_iAnimationPlayTick; }
    int32_t GetAnimationPlayTickLength() const { return m_iAnimationPlayTickLength; }
    uint32_t GetAnimationCompletions() const { return m_iAnimationCompletions; }
    VisionPoseDriver* GetAnimationDriver() const;
    // Makes a driver the active pose driver (the old one removed from the components).
    void SetPoseDriver(Nimbral::PoseDriverComponent* pDriver);
    // Forgets the active pose driver without touching the components (the pose manager's).
    void ClearPoseDriver();
    // Sound and particle events the entity let through, for the presentation layer (and tests).
    struct PresentationEvent_s
    {
        bool m_bSound;
        std::string m_sWhat; // the sound, or the particle file
        float m_fTime;       // engine time
        std::string m_sBone; // a particle effect follows this bone; empty for none
    };
    const std::vector<PresentationEvent_s>& GetPresentationEvents() const { return m_PresentationEvents; }
    // One sound and one particle event per entity per this many seconds of engine time.
    static constexpr float PRESENTATION_EVENT_INTERVAL = 0.05f;
    // The latest events kept: a headless game has no presentation layer taking them, and a unit
    // walking all game would otherwise hold every footstep it ever made.
    static constexpr size_t MAX_PRESENTATION_EVENTS = 64;
    // True when a particle event is worth spawning here: the entity is visible, within the
    // event's level-of-detail limit or, without one, within its distance from the main camera.
    bool ParticleEventInSight(const Nimbral::ParticleEventArgs& args);
    // Removes every prop entry; attached props leave the entity and the game.
    void ClearAnimationProps();
    // A prop entity of the model at the origin, attached to the bone; null for a model name not
    // found.
    virtual GameEntity* AttachProp(const char* szModel, const char* szBone);
    virtual GameEntity* AttachProp(unsigned int iModelID, const char* szBone);
    // The label under which animation props are attached.
    static constexpr const char* ANIMATION_PROP_LABEL = "AnimationProps";
    virtual bool CreatePathFindingShape();
    virtual void DeletePathFindingShape();
    // A tunnel component per tunnel of the definition, placed by the world transform.
    void CreateTunnels();
    void SetTunnelsEnabled(bool bEnabled);
    // The first tunnel component of exactly that name, or none.
    TunnelComponent* GetTunnelComponentByName(const char* szName) const;
    virtual void UpdateOccupation(int iDelta);
    virtual void UpdatePerimeterNodes();
    // Makes what the definition lists (lights, particle effects, attached entities, cones,
    // decoration points, footprint and collision boxes, portals) and attaches each under
    // "DefinitionProps"; a preview (bProxies) gets bare proxies for its attached entities. The
    // holder is made on first use from the definition's holder class; nothing is made when the
    // class is unknown. Applying again appends a second set of all but the footprint boxes.
    virtual void ApplyDefinitionAttachments(bool bProxies = false);
    // One wall socket per wall-connection record of the definition, owned by and attached to
    // the entity and kept in its holder; the number of records.
    int CreateWallConnections();
    // Detaches everything labelled "DefinitionProps"; the holder's lists stay. False when
    // nothing was attached under the label.
    virtual bool RemoveDefinitionProps();
    GameEntityDefinitionAttachments* GetDefinitionAttachments() const { return m_pAttachments; }
    // What the entity's physics object was made from (kept for tools and tests).
    struct PhysicsDescription_s
    {
        VisVector_cl m_vPosition;
        VisVector_cl m_vOrientation; // yaw, pitch, roll in degrees
        float m_Rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        float m_fScale = 1.0f;
        GameEntity* m_pOwner = nullptr;
        int32_t m_iPhysicsValue = -1;
        std::string m_sFile;
        bool m_bInitialised = false;
    };
    // A physics object from the definition's hull physics resource: nothing for a definition
    // without a hull, or whose hull names no physics definition with a loaded resource.
    void CreatePhysicsFromDefinition();
    Nimbral::PhysicsObject* GetPhysicsObject() const { return m_spPhysicsObject; }
    const PhysicsDescription_s& GetPhysicsDescription() const { return m_PhysicsDescription; }
    // On: drops every attachment and the physics object, then (once) becomes a ragdoll of the
    // definition's ragdoll physics or "PHYSICS_RAGDOLL_MILITARY" (forced for all but actors) and,
    // when asked, is removed after the delay. Off: the ragdoll's driver goes.
    void SetToRagdoll(bool bOn, bool bRemoveAfter = true, int iDelay = 800);
    // The nearest hit of the segment on the collision planes of the definition: each collision
    // box placed by the lockstep matrix, 10 units thick, its third axis the plane's normal.
    // False without a hit (or without a holder).
    bool TraceCollisionPlanes(const VisVector_cl& vStart, const VisVector_cl& vEnd, VisVector_cl& vHit,
                              VisVector_cl* pNormal = nullptr) const;
    void PlaceDetailTextures();
    virtual void OnBeforeRagdoll() {}
    // Shows or hides the entity for the local player; units do (an entity has nothing to update).
    virtual void UpdateVisibility() {}
    virtual bool CanDelete() { return true; }
    virtual void Log(const char* szLevel, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
    virtual std::string GetDebugString() const;

    // The footprint hulls: the entity's own when it has any, else the definition's obstacle
    // hulls, else none.
    std::vector<const ConvexHull2D*> GetFootprintHulls() const;
    std::vector<FootprintHull_s>& GetOwnFootprintHulls() { return m_FootprintHulls; }
    // The footprint boxes made from the definition by ApplyDefinitionAttachments, in entity
    // space and in the definition's order.
    const std::vector<Nimbral::OrientedBoundingBox>& GetFootprintBoxes() const;
    // The transform the simulation agrees on: the lockstep component's matrix, or the world
    // matrix of an entity without one.
    VisMatrix4x4_cl GetLockstepMatrix() const;
    NodeGroup& GetOwnNodeGroup() { return m_NodeGroup; }

    // State read by other parts and tests.
    const Location& GetLocation() const { return m_Location; }
    uint8_t GetLevel() const { return m_iLevel; }
    bool IsAttackable() const { return m_bAttackable; }
    bool HasPathFindingShape() const { return m_bHasPathFindingShape; }
    float GetTargetAngle() const { return m_fTargetAngle; }
    const float* GetLastPosition() const { return m_vLastPosition; }
    bool IsFadeVisible() const { return m_bFadeVisible; }
    void SetFadeVisibility(bool bVisible);
    uint32_t GetLastFrameFaded() const { return m_iLastFrameFaded; }
    uint32_t GetLastFrameUnfaded() const { return m_iLastFrameUnfaded; }
    bool IsInRagdoll() const { return m_bInRagdoll; }
    // The entity's position drives its ragdoll: the physics object follows the entity.
    void SetPositionDrivesRagdoll();
    bool DoesPositionDriveRagdoll() const { return m_bPositionDrivesRagdoll; }
    // The shroud reveals the entity by its bounding box rather than its position.
    void SetUseBoundingBoxForShroud(bool bUse) { m_bUseBoundingBoxForShroud = bUse; }
    bool UsesBoundingBoxForShroud() const { return m_bUseBoundingBoxForShroud; }
    // Set by the ragdoll switch once a physics pose driver drives the entity; the entity's
    // de-initialisation then gives its ragdoll back to the physics manager's count.
    void SetInRagdoll(bool bInRagdoll) { m_bInRagdoll = bInRagdoll; }
    bool GetWireframe() const { return m_bWireframe; }
    void SetWireframe(bool bOn) { m_bWireframe = bOn; }
    void ToggleWireframe() { m_bWireframe = !m_bWireframe; }
    uint32_t GetPreviousAnimationID() const { return m_iPreviousAnimationID; }
    const std::list<AnimationRequest>& GetAnimationQueue() const { return m_AnimationQueue; }
    const std::vector<std::unique_ptr<AnimationPropEntry>>& GetAnimationProps() const
    {
        return m_AnimationProps;
    }
    const std::vector<uint32_t>& GetDetailTextures() const { return m_DetailTextures; }
    bool IsAnimationQueueLooping() const { return m_bAnimationQueueLooping; }
    bool IsAnimationQueueRandom() const { return m_bAnimationQueueRandom; }
    int32_t GetAnimationStartTick() const { return m_iAnimationStartTick; }

    ScannerComponent* GetScanner() const;
    ShaderAssignmentComponent* GetShaderAssignment() const;
    FadeComponent* GetFadeComponent() const;
    HighlightComponent* GetHighlightComponent() const;
    Nimbral::PhysicsPoseDriverComponent* GetPhysicsPoseDriver() const;
    Nimbral::PoseDriverComponent* GetPoseDriver() const;

protected:
    std::vector<const char*> GetDynamicPropertyNames() const override;
    // Calls a script function without arguments ("*") when the script has it.
    bool CallScriptFunction(const char* szFunction);
    // For an entity that makes its own obstacles: the base removes them with its own.
    void KeepObstacle(Navigation::Obstacle* pObstacle);
    void KeepCombinedObstacle(int32_t iSlot);
    // Whether the entity holds exactly this many plain and combined obstacles, all of the
    // path finder's current mesh, and no tunnels.
    bool HoldsOnlyObstacles(size_t nPlain, size_t nCombined) const;

private:
    friend class GameEntityProxy;
    friend class EntityGroup;
    friend class CompositeEntityGroup;

    // The model's levels of detail and the mesh of the level in use.
    void ApplyModelMesh();

    // Calls a script function when the script has it; false otherwise. The name is its text or a
    // kept name (VScriptFunctionName).
    template <class N, class... A> bool CallScript(const N& name, const char* szFormat, A&&... args);
    // The script's "DoFunction" with the event name ("*s").
    void DoFunction(const char* szEvent);
    void AskAttackable();
    void UpdateLocationFromPosition(const VisVector_cl& vPosition);
    // The start of an announced lockstep move whose listing waits for its end (true), or one
    // handled at once (false); the end of a waiting one.
    bool StartMove(int iFlags);
    void FinishMove();
    void CopyLastPosition();
    void SerializeRequest(VArchive& ar, AnimationRequest& request);
    void SerializeProp(VArchive& ar, AnimationPropEntry& entry);
    // After a read: the typed component references found again among the components.
    void FindTypedComponents();
    // The node a lookup by (group, index) finds: own group first where the rule allows, then
    // the definition's group; null (with the index warning where due) when none.
    const Node* FindIndexedNode(const char* szGroup, int iIndex, bool bOwnByNameOnly);
    const Node* FindNamedNode(const char* szGroup, const char* szNode);
    // The entities attached to the entity's bones.
    std::vector<GameEntity*> GetBoneEntities() const;
    void RaiseEvent(int iEventID);
    // The holder, made from the definition's holder class when there is none; null when that
    // class is unknown.
    GameEntityDefinitionAttachments* EnsureDefinitionAttachments();
    // A restored entity's holder: its objects are attached again (attachments are not saved).
    void ReattachDefinitionProps();
    // Gives every definition-made light a fresh flicker phase.
    void RestartLightFlicker();
    // The obstacles and combined slots go, and the tunnels too when asked.
    void RemovePathFindingShapes(bool bTunnels);
    void OnAnimationComplete();
    // The props an animation names: reused by model id, moved to another joint, made on first
    // need; those the new animation does not name are detached.
    bool AttachAnimationProp(const AnimationProp& prop);
    void DetachStaleAnimationProps();
    void ResetAnimationProps();
    void DetachAnimationProp(VisTypedEngineObject_cl* pProp);
    static GameEntity* AsGameEntity(VisTypedEngineObject_cl* pObject);
    void StartAnimationClock(float fSeconds);
    void StopAnimationClock();
    static void JoinAnimationClocks(GameEntity* pEntity);
    bool IsAnimationCycleDue(int64_t iNow) const;
    void OnAnimationChanged();
    // Off screen an entity gives its shared driver back; on screen it gets one again.
    void FollowVisibilityWithPoseDriver();
    // Sound and particle arguments of the playing animation's event; true when it was one.
    bool HandlePresentationEvent(int iEventID);
    void AddPresentationEvent(PresentationEvent_s event);
    // A desync trace line, written only while the trace is active.
    void Trace(const char* szFormat, ...) const __attribute__((format(printf, 2, 3)));

    VSmartPtr<Nimbral::PoseDriverComponent> m_spPoseDriver;
    VSmartPtr<Nimbral::PhysicsPoseDriverComponent> m_spPhysicsPoseDriver;
    VSmartPtr<VisionPoseDriver> m_spAnimationDriver;
    VSmartPtr<ScannerComponent> m_spScanner;
    VSmartPtr<ShaderAssignmentComponent> m_spShaderAssignment;
    VSmartPtr<FadeComponent> m_spFade;
    VSmartPtr<HighlightComponent> m_spHighlight;
    uint32_t m_iModelID = 0;
    std::vector<uint32_t> m_DetailTextures;
    uint32_t m_iPreviousAnimationID = 0;
    uint32_t m_iAnimationCompletions = 0;
    float m_fAnimationStartTime = 0.0f;
    int32_t m_iAnimationPlayTick = 2147483647;
    int32_t m_iAnimationPlayTickLength = 0;
    bool m_bOnAnimationClock = false;
    std::list<AnimationRequest> m_AnimationQueue;
    bool m_bAnimationQueueLooping = false;
    bool m_bAnimationQueueRandom = false;
    bool m_bInRagdoll = false;
    bool m_bPositionDrivesRagdoll = false;
    // Runtime objects made from the definition; made by the attachment code, deleted with the
    // definition and by DeInit.
    GameEntityDefinitionAttachments* m_pAttachments = nullptr;
    std::vector<std::unique_ptr<AnimationPropEntry>> m_AnimationProps;
    bool m_bWireframe = false;
    bool m_bHasPathFindingShape = false;
    // The path finder's obstacles and combined-obstacle slots (-1 for a refused one), made
    // while the path finder's agents were of this generation.
    std::vector<Navigation::Obstacle*> m_Obstacles;
    std::vector<int32_t> m_CombinedObstacles;
    uint32_t m_iObstacleGeneration = 0;
    // Set while a restored entity makes its shapes: the tunnels it loaded stay.
    bool m_bRestoringShapes = false;
    bool m_bSelected = false;
    int m_iFlockSteering = 0;
    VisVector_cl m_vFlockPosition;
    VisVector_cl m_vFlockOrientation;
    float m_fLastSoundEventTime = 0.0f;
    float m_fLastParticleEventTime = 0.0f;
    std::vector<PresentationEvent_s> m_PresentationEvents;
    uint32_t m_iLastFrameFaded = 0;
    uint32_t m_iLastFrameUnfaded = 0;
    NodeGroup m_NodeGroup;
    std::vector<FootprintHull_s> m_FootprintHulls;
    VSmartPtr<Nimbral::PhysicsObject> m_spPhysicsObject;
    PhysicsDescription_s m_PhysicsDescription;
    uint16_t m_iGroupMembershipCount = 0;

    // The members a walking unit's tick reads and writes, last, next to those of the unit's own
    // class: a tick touches a few adjacent cache lines of the object instead of lines all over
    // it (see PrefetchMoveState).
    // From here to the group list: what a spatial query's filters read of every candidate, side
    // by side so that a candidate costs the fewest cache lines.
    // The lockstep transform, kept at hand.
    VSmartPtr<Nimbral::LockstepTransformComponent> m_spLockstep;
    float m_fHealth = 0.0f;
    float m_fMaxHealth = 0.0f;
    float m_fHealthBarMax = 0.0f;
    bool m_bInWorld = false;
    Estate* m_pEstate = nullptr;
    // PassesCondition's kept answers: the change count of the property lists they hold for, and
    // per slot the condition's key (0: none) and, as a bit, whether it passed.
    static constexpr size_t CONDITION_ANSWERS = 4;
    mutable uint64_t m_iAnswersChangeCount = 0;
    mutable uint32_t m_AnswerKeys[CONDITION_ANSWERS] = {};
    mutable uint8_t m_iAnswersPassed = 0;
    mutable uint8_t m_iNextAnswer = 0;
    std::vector<VSmartPtr<EntityGroup>> m_Groups;
    GameEntityDefinition* m_pDefinition = nullptr;
    void* m_pQuadTreeEntry = nullptr;
    Location m_Location;
    float m_vLastPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // A lockstep move under way whose listing waits for its end, and where it started.
    VisVector_cl m_vMoveFrom;
    float m_fTargetAngle = 0.0f;
    int32_t m_iAnimationStartTick = 2147483647;
    int32_t m_iAnimationTickLength = 0;
    uint8_t m_iLevel = 0;
    bool m_bStatic = true;
    bool m_bUseBoundingBoxForShroud = false;
    bool m_bFadeVisible = true;
    bool m_bAttackable = false;
    bool m_bMovePending = false;
    // Set by an entity whose script hears of the presented move, which comes between the start
    // and the end of a lockstep move: it must find the entity unlisted then, as it always did.
    bool m_bSeesPresentedMove = false;
};
} // namespace TorvaneBase
