#pragma once
// A unit: a game entity that moves and works. On top of the entity it owns the ChoreStack that
// runs its chores, a table of gaits (an animation with a speed in metres per second each), the
// speed the path-following chores read, a count of reasons to move, its path-finding agent, its
// tunnel, the entity it stands on and whether its cell is shrouded.
//
// Ticking: every simulation tick the unit turns a tenth of the way toward its target angle,
// fires "OnAnimCompleteTick" when its animation loops, snaps to the ground it stands on and
// updates its visibility to the local player; on every "GameUpdateTick" it runs the top chore
// and takes the playing gait's speed. Units tick in ascending GUID order, never by address or
// creation order, so every machine moves them in the same order: one handler per callback
// (ActorTicker) walks the units by GUID and hands each the callback.
//
// The unit reports to its script: "Actor.OnInterrupted", "Actor.ResolveChoreName",
// "Actor.IsVisibleToPlayer", "Actor.OnShroudChanged", "Actor.OnGroundEntityChanged", and
// "DoFunction" with "OnMoving", "OnPlayGaitAnimation", "OnPlayIdleAnimation".

#include "entities/GameEntity.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VString.h"
#include "vision/VTickHeap.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TorvaneBase
{
class ActorState;
class ChoreStack;
class Cluster;
class FlyerComponent;
class TunnelComponent;

class Actor : public GameEntity
{
    V_DECLARE_DYNCREATE(Actor)
    V_TICK_HEAP_OBJECT

public:
    // The unit's record after the entity's; see Serialize.
    static constexpr int32_t ARCHIVE_VERSION = 4;

    // Ground snap of every simulation tick: the ray starts this far above the unit and reaches
    // this far below it; entities within the range are tried.
    static constexpr float GROUND_RAY_HEIGHT = 175.0f;
    static constexpr float GROUND_RAY_DEPTH = 300.0f;
    static constexpr float GROUND_SEARCH_RANGE = 1.0f;
    // Turning: differences below this many degrees are left alone; a tick turns a tenth of
    // the remaining difference (0.025 s x 4).
    static constexpr float TURN_THRESHOLD = 0.01f;
    static constexpr float TURN_FRACTION = 0.025f * 4.0f;
    // Kept inside the terrain at world entry by this many world units.
    static constexpr float WORLD_MARGIN = 1000.0f;

    // One way of moving: an animation with its speed in metres per second. Its id is its place
    // in the table.
    struct Gait_s
    {
        uint16_t m_iID = 0;
        float m_fSpeed = 0.0f;
        int32_t m_iAnimationID = 0;
        bool m_bFirstRequest = false;
        bool m_bReversed = false;
    };

    Actor();
    ~Actor() override;

    // Lifecycle. A new unit gets an empty chore stack; a restored one keeps the stack of its
    // record and works out its shroud flag silently.
    bool BaseInit() override;
    // Off the shroud callback; the stack lets every chore go (each manual or script chore runs
    // its clean-up once) and is deleted.
    void DeInit() override;
    // Kept at least WORLD_MARGIN inside the terrain, then the entity's world entry, the shroud
    // flag and the ground snap.
    void AddToWorld(Estate* pEstate) override;
    // Out of its cluster's clan, then the entity's world exit.
    void RemoveFromWorld() override;
    // The entity's shapes, then the agent (outside the reduced mode); whether there is one.
    bool CreatePathFindingShape() override;
    void DeletePathFindingShape() override;
    // The same definition changes nothing. Otherwise the gait table and speeds are reset, the
    // stack cleared, the definition set and a new bottom script chore (id 0) inserted.
    void SetDefinition(GameEntityDefinition* pDefinition) override;
    // An animation that is no gait's stops the unit (speeds 0, not idle).
    bool PlayAnimation(const AnimationRequest& request) override;
    void SetEstate(Estate* pEstate) override;
    // After a move of the lockstep position every portal tests the step just made, then the
    // shroud flag follows the cell and the ground is to be found again.
    void OnObject3DChanged(int iFlags) override;
    // A flyer component (of that exact class) among the components is the unit's flyer, moved
    // on every simulation tick.
    bool AddComponent(IVObjectComponent* pComponent) override;
    bool RemoveComponent(IVObjectComponent* pComponent) override;
    FlyerComponent* GetFlyer() const { return m_spFlyer; }
    // With a flyer, the pose it had when the flyer joined it: the flight is this machine's view.
    void GetSavedPose(VisVector_cl& vPosition, VisVector_cl& vOrientation) const override;
    // The tunnel events of the path the unit follows ("OnEnterTunnel", "OnExitTunnel",
    // "OnTunnelSegmentChanged", with TunnelEventArgs) and "OnDisabled" of the tunnel it is in;
    // everything else goes to the entity.
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;
    std::string GetDebugString() const override;
    void UpdateVisibility() override;

    // The two ticks, by the callback that calls, and the shroud layer's changes.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // Record, after the entity's: int32 version (4); uint16 gait; uint16 idle; float speed;
    // float gait speed; float gait acceleration; float reserved; the chore stack's record;
    // uint8 movement count; bool ignoring path obstacles; cluster reference; bool ground dirty;
    // bool off ground; ground entity reference; bool idle playing [versions 1 and 2: an int32
    // in its place, dropped; version 3: that int32, then the bool]; [version 4: tunnel
    // reference; bool tunnel direction]. A version above 4 is refused: nothing more is read.
    // The gait table is not saved: the definition's script makes it again.
    void Serialize(VArchive& ar) override;
    // The unit's own part of the record, after the entity's.
    void SerializeActorRecord(VArchive& ar);
    void OnDeserializationCallback(const VSerializationContext& context) override;

    ChoreStack* GetChoreStack() const { return m_pChoreStack.get(); }

    void SetIgnoringPathObstacles(bool bIgnore) { m_bIgnoringPathObstacles = bIgnore; }
    bool IsIgnoringPathObstacles() const { return m_bIgnoringPathObstacles; }

    // The name the unit's script gives a chore id ("Actor.ResolveChoreName"; "" when it gives
    // none); without a script, the id in decimal.
    virtual VString ResolveChoreName(int iChoreID);

    // One system message: "[ACTOR <level>] (<tick>)(<definition> UID:<guid>) " then, while a
    // script chore is on top, "<chore name>[<id>:<phase>] ", then ": " and the message.
    void Log(const char* szLevel, const char* szFormat, ...) override __attribute__((format(printf, 3, 4)));

    // Gaits. A negative index appends (the id is the new record's place); an index inside the
    // table overwrites that record; any other index is refused with "Invalid gait id: %d".
    virtual int16_t AddGait(int32_t iAnimationID, float fSpeed, bool bFirstRequest, bool bReversed,
                            int16_t iIndex);
    virtual int16_t AddGait(const char* szAnimation, float fSpeed, bool bFirstRequest, bool bReversed,
                            int16_t iIndex);
    // An id outside the table is ignored silently.
    virtual void SetIdle(uint16_t iID, bool bPlay);
    // An id outside the table is refused with "Invalid gait id: %d".
    virtual void SetGait(uint16_t iID, bool bPlay);
    virtual bool PlayGaitAnimation();
    virtual bool PlayIdleAnimation();
    virtual int32_t GetGaitAnimation(uint16_t iID);
    float GetGaitSpeed(uint16_t iID);
    uint16_t GetGait() const { return m_iGait; }
    uint16_t GetIdle() const { return m_iIdle; }
    uint32_t GetGaitCount() const { return static_cast<uint32_t>(m_Gaits.size()); }
    const Gait_s* GetGaitRecord(uint16_t iID) const { return iID < m_Gaits.size() ? &m_Gaits[iID] : nullptr; }

    // Speed in metres per second; the gait speed is the playing gait's and becomes the speed on
    // every "GameUpdateTick".
    float GetSpeed() const { return m_fSpeed; }
    void SetSpeed(float fSpeed) { m_fSpeed = fSpeed; }
    float GetCurrentGaitSpeed() const { return m_fGaitSpeed; }
    float GetGaitAcceleration() const { return m_fGaitAcceleration; }
    void SetGaitAcceleration(float fAcceleration) { m_fGaitAcceleration = fAcceleration; }
    virtual bool IsMoving(float fThreshold) const { return fThreshold < m_fSpeed; }
    virtual bool IsIdle() const { return m_bIdlePlaying; }

    // Reasons to move, counted: the script hears "OnMoving" true when the first arrives and
    // false when the last goes. A release at 0 is an error and changes nothing.
    virtual void FlagToMove(bool bMove);
    virtual bool FlaggedToMove() const { return m_iMovementRefCount != 0; }
    uint8_t GetMovementRefCount() const { return m_iMovementRefCount; }

    // Storing: the state takes the gait and whether its animation plays. Restoring: the gait is
    // set back without playing. Either way the script hears "Actor.OnInterrupted".
    virtual void OnInterrupted(bool bStoring, ActorState* pState);

    // Navigation for this unit: false without an agent (or for a static unit).
    bool CanNavigateTo(float fX, float fY, bool bSnapEnd);
    bool CanNavigateTo(const Location& cell);
    bool TestCollisionTo(const VisVector_cl& vTarget, VisVector_cl& vHit);
    ActorAgent_s* GetAgent() const { return m_pAgent.get(); }
    // The player whose paths the unit makes: its estate's owner's ID, 0 without one.
    int32_t GetOwnerPlayerID() const;

    // Tunnel: the component the unit is inside, and the direction it passes through it. The
    // unit listens to its tunnel's "OnDisabled" while inside.
    void SetTunnel(bool bDirection, TunnelComponent* pTunnel);
    TunnelComponent* GetTunnel() const { return m_spTunnel; }
    bool GetTunnelDirection() const { return m_bTunnelDirection; }
    // -1 without a tunnel; else the tunnel's connection id, negated against its direction.
    int32_t GetTunnelConnection() const;

    Cluster* GetCluster() const { return m_pCluster; }
    void SetCluster(Cluster* pCluster) { m_pCluster = pCluster; }
    GameEntity* GetGroundEntity() const { return m_wpGroundEntity.Get(); }
    bool IsOffGround() const { return m_bOffGround; }
    void SetOffGround(bool bOffGround) { m_bOffGround = bOffGround; }
    bool IsGroundDirty() const { return m_bGroundDirty; }
    bool GetShroudFlag() const { return m_bShroudFlag; }

    // One ground snap (see the tick): only while the ground is dirty and the unit on it.
    void UpdateGroundEntity(float fHeight, float fDepth, float fRange);
    // The night's shroud: the flag follows the cell's shroud value; a change is reported.
    void UpdateShroudState();
    // Whether the night shroud is up (the visual time of day in the night's part).
    static bool IsNight();

private:
    // Whether the unit is among the ticker's units (set by the ticker only).
    friend class ActorTicker;
    bool m_bTicking = false;
    // Asks the memory for what a tick of this unit reads, a few units ahead of its turn: a
    // battle's units lie all over memory and each waits on its own object, then on what its
    // pointers lead to. Each stage reads only what an earlier stage fetched. The simulation tick
    // runs no chore, so only the game-update tick asks for the chore stack and what follows it.
    // Reads nothing the game sees.
    enum PrefetchStage_e
    {
        PREFETCH_OBJECT,      // the lines of the object a tick touches
        PREFETCH_LINKS,       // its transform and, with chores, its chore stack
        PREFETCH_SLOT,        // the stack's slot of its top chore, in memory of its own
        PREFETCH_CHORE,       // the chore on top
        PREFETCH_CHORE_LINKS, // what the top chore's run reads through its own pointers
        PREFETCH_CHORE_DATA,  // and what those lead to (see Chore::PrefetchForRun)
    };
    void PrefetchForTick(PrefetchStage_e eStage, bool bChores) const;

    bool PlayGaitRecord(uint16_t iIndex);
    // OnHandleCallback with the "GameUpdateTick" callback already found (the ticker finds it
    // once for all its units instead of once a unit, by name).
    void HandleCallback(IVisCallbackDataObject_cl* pData, const VisCallback_cl* pUpdateTick);
    void OnSimulationTick(IVisCallbackDataObject_cl* pData);
    void OnGameUpdateTick();
    // The shroud flag from the cell, without the night test or a script call.
    void ComputeShroudSilently();
    void LeaveTunnel();
    // After loading: the flyer among the restored components.
    void FindFlyer();
    void ListenToShroud(bool bListen);
    void DestroyAgent();

    VSmartPtr<FlyerComponent> m_spFlyer;
    std::vector<Gait_s> m_Gaits;
    uint16_t m_iGait = 0;
    uint16_t m_iIdle = 0;
    float m_fSpeed = 0.0f;
    float m_fGaitSpeed = 0.0f;
    float m_fGaitAcceleration = 1.0f;
    float m_fReserved = 1.0f;
    uint8_t m_iMovementRefCount = 0;
    bool m_bIdlePlaying = false;
    std::unique_ptr<ChoreStack> m_pChoreStack;
    std::unique_ptr<ActorAgent_s> m_pAgent;
    // The path finder's agent generation the agent was placed in: a mesh unloaded since took the
    // obstacle with it (a mesh loaded after it can have the old one's address).
    uint32_t m_iAgentGeneration = 0;
    bool m_bIgnoringPathObstacles = false;
    VSmartPtr<TunnelComponent> m_spTunnel;
    bool m_bTunnelDirection = true;
    Cluster* m_pCluster = nullptr;
    bool m_bGroundDirty = true;
    bool m_bOffGround = false;
    VWeakPtr<GameEntity> m_wpGroundEntity;
    bool m_bShroudFlag = false;
    VisCallback_cl* m_pShroudCallback = nullptr;
    // Where the lockstep position was before its latest change: the step portals test.
    VisVector_cl m_vPreviousPosition;
    bool m_bCrossingPortal = false;
};
} // namespace TorvaneBase
