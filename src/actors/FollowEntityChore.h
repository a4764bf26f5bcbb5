#pragma once
// Makes a unit go to another entity and stay with it while it moves: it paths toward the
// target, walks part of the way with a FollowPathChore that measures to the target's current
// position, and, if the target has moved away meanwhile, paths again. It ends when the unit is
// within its follow distance of the target (1) or the target has left the world (1), and fails
// (-1) without an agent, without a path, or when the walk failed.
//
// Shortening, with D the follow distance and L the path's length: beyond 800 - D the path is
// cut by half its length and then by D (so a long chase re-aims halfway); from 200 + D it is
// cut by 100 + D; shorter paths are walked whole.

#include "actors/Chore.h"

#include <cstdint>

namespace TorvaneBase
{
class GameEntity;
class Path;

class FollowEntityChore : public Chore
{
    V_DECLARE_DYNCREATE(FollowEntityChore)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr float DEFAULT_DISTANCE = 100.0f;

    FollowEntityChore();
    FollowEntityChore(GameEntity* pTarget, float fFollowDistance, uint32_t iTag);
    ~FollowEntityChore() override;

    // The base's, then the chore hears the target's removal from the world.
    void Attach() override;
    void Detach() override;
    // The base's, then the unit is flagged to move and the chore gets a fresh path.
    void SetActor(Actor* pActor) override;
    int Run() override;
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;
    void Describe(VString& sText) const override;

    GameEntity* GetTarget() const { return m_spTarget; }
    float GetFollowDistance() const { return m_fFollowDistance; }
    uint32_t GetTag() const { return m_iTag; }
    Path* GetPath() const { return m_spPath; }

    // The distance the path is cut by before walking (see the header's opening).
    static float ShorteningFor(float fLength, float fFollowDistance, float& fSecondCut);

    // Record: the chore's, then int32 version (1); target reference; float follow distance;
    // uint32 reserved; uint32 tag; path reference.
    void Serialize(VArchive& ar) override;

private:
    int End(int iResult);

    VSmartPtr<GameEntity> m_spTarget;
    uint32_t m_iReserved = 0;
    uint32_t m_iTag = 0;
    float m_fFollowDistance = DEFAULT_DISTANCE;
    VSmartPtr<Path> m_spPath;
};
} // namespace TorvaneBase
