#pragma once
// A unit: a game entity that does its work through the chores of its ChoreStack, run once per
// "GameUpdateTick" (the stack is made when the entity is initialised and emptied and deleted
// when it is de-initialised).
//
// So far this is the part of a unit its chores call on: the stack, the unit's log line, chore
// names from its script, the gait table and current gait, and what an interruption stores and
// restores. The unit's own tick, movement speed, gait animations, path-finding agent, tunnels,
// ground, visibility and its saved record come with the rest of the unit.

#include "entities/GameEntity.h"
#include "vision/VString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TorvaneBase
{
class ActorState;
class ChoreStack;

class Actor : public GameEntity
{
    V_DECLARE_DYNCREATE(Actor)

public:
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

    // A new unit gets an empty chore stack.
    bool BaseInit() override;
    // The stack lets every chore go (each manual or script chore runs its clean-up once) and is
    // deleted.
    void DeInit() override;
    ChoreStack* GetChoreStack() const { return m_pChoreStack.get(); }

    // The name the unit's script gives a chore id ("Actor.ResolveChoreName"; "" when it gives
    // none); without a script, the id in decimal.
    virtual VString ResolveChoreName(int iChoreID);

    // One system message: "[ACTOR <level>] (<tick>)(<definition> UID:<guid>) " then, while a
    // script chore is on top, "<chore name>[<id>:<phase>] ", then ": " and the message.
    void Log(const char* szLevel, const char* szFormat, ...) override;

    // A negative index appends (the id is the new record's place); an index inside the table
    // overwrites that record; any other index is refused with "Invalid gait id: %d" and -1.
    virtual int16_t AddGait(int32_t iAnimationID, float fSpeed, bool bFirstRequest, bool bReversed,
                            int16_t iIndex);
    // An id outside the table is refused with "Invalid gait id: %d". Playing the gait's
    // animation comes with the unit's animations.
    virtual void SetGait(uint16_t iID, bool bPlay);
    uint16_t GetGait() const { return m_iGait; }
    uint32_t GetGaitCount() const { return static_cast<uint32_t>(m_Gaits.size()); }
    const Gait_s* GetGaitRecord(uint16_t iID) const { return iID < m_Gaits.size() ? &m_Gaits[iID] : nullptr; }

    // Storing: the state takes the gait (and whether its animation plays; nothing plays yet).
    // Restoring: the gait is set back without playing. Either way the script hears
    // "Actor.OnInterrupted" with the state and the direction.
    void OnInterrupted(bool bStoring, ActorState* pState);

private:
    std::unique_ptr<ChoreStack> m_pChoreStack;
    std::vector<Gait_s> m_Gaits;
    uint16_t m_iGait = 0;
};
} // namespace TorvaneBase
