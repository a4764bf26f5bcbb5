#pragma once
// Walks a unit along a path: once per "GameUpdateTick" it advances the path by the unit's speed
// (metres per second, 100 world units to the metre, 40 ticks to the second, times the
// frequency's period), places the unit at the new path position, turns it along the path and
// ends when the path is walked, the destination is within the tolerance, or after 10000 ticks
// without arriving (then it assumes the unit is stuck and fails).
//
// A wait entity, when set, is what the unit walks to: the arrival test measures to it, and its
// removal from the world ends the chore as a success.

#include "actors/Chore.h"

#include <cstdint>

namespace TorvaneBase
{
class GameEntity;
class Path;

class FollowPathChore : public Chore
{
    V_DECLARE_DYNCREATE(FollowPathChore)

public:
    static constexpr int32_t ARCHIVE_VERSION = 3;
    static constexpr float DEFAULT_TOLERANCE = 0.0001f;
    // Walking this many ticks without arriving counts as stuck.
    static constexpr uint32_t STUCK_TICKS = 10000;
    // World units per metre, simulation ticks per second.
    static constexpr float UNITS_PER_METRE = 100.0f;
    static constexpr float TICKS_PER_SECOND = 40.0f;
    // Heading changes below this many degrees leave the target angle alone.
    static constexpr float ANGLE_EPSILON = 0.00001f;

    FollowPathChore();
    FollowPathChore(Path* pPath, float fTolerance);
    ~FollowPathChore() override;

    // Releases the movement flag, the path and the wait entity, then the base's detach.
    void Detach() override;
    // The base's, then the unit is flagged to move and hears the path's tunnel events.
    void SetActor(Actor* pActor) override;
    int Run() override;
    void OnInterrupted(bool bInterrupted) override;
    // The unit hears the path's tunnel events again, and the chore the wait entity's removal.
    void OnRestored() override;
    // The wait entity's "OnRemoveFromWorld" ends the chore; every other message is the base's.
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;
    // "FollowPathChore(<end x>, <end y>), phase: <p>, res: <r>", or "(NULL Path)".
    void Describe(VString& sText) const override;
    // Stage 0 the path, stage 1 the nodes a step along it reads.
    void PrefetchForRun(int iStage) const override;

    void SetWaitEntity(GameEntity* pEntity);
    GameEntity* GetWaitEntity() const { return m_spWaitEntity; }
    Path* GetPath() const { return m_spPath; }
    float GetTolerance() const { return m_fTolerance; }
    void SetTimeBudget(uint32_t iTicks) { m_iTimeBudget = iTicks; }
    void SetHoldAtEnd(bool bHold) { m_bHoldAtEnd = bHold; }

    // Record: the chore's, then int32 version (3), uint32 reserved, uint32 time budget, bool
    // hold at end, path reference, float tolerance, [version 1: a bool, dropped], [version 3:
    // wait entity reference]. A version of 0 or below reads nothing more.
    void Serialize(VArchive& ar) override;

private:
    void ListenToPath(Actor* pActor);
    void ReleaseWaitEntity();

    bool m_bHoldAtEnd = false;
    VSmartPtr<GameEntity> m_spWaitEntity;
    uint32_t m_iReserved = 0;
    uint32_t m_iTimeBudget = 0;
    float m_fTolerance = DEFAULT_TOLERANCE;
    VSmartPtr<Path> m_spPath;
};
} // namespace TorvaneBase
