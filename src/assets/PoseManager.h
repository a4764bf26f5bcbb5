#pragma once
// Hands out pose drivers to entities that play animations.
//
// Requests that ask for the pool are served from a pool of shared drivers: while the pool has an
// empty slot each such request gets a fresh driver there, started at a random phase (so crowds do
// not move in step); once the pool is full, entities with the same mesh and animation share a
// driver, up to USERS_PER_SHARED_DRIVER each; when no driver has room the pool either takes over
// one driver of the longest run of drivers playing one animation (more than TAKEOVER_RUN of them:
// that animation can spare one) or grows by POOL_GROWTH slots. The pool never shrinks.
// Requests that do not ask for the pool get a private driver per entity.
//
// An entity on screen that changes animation does not jump: its old pose continues in a private
// driver that blends into the pool driver's control, and Update (once per rendered frame) hands
// the entity over to the pool driver once the blend has finished.
//
// Save record, version 2: int32 version; uint32 pool size, then each slot as an object reference
// (empty slots as null); uint32 private driver count, then each. Counts are checked against the
// bytes left before anything is made. Whether a hand-over happens depends on what this machine
// drew, so neither the hand-overs nor their blending drivers are written: an entity still
// blending is saved as already on its pool driver (VisionPoseDriver::GetSavedStandIn), and a
// save, like the state peers compare, is the same on every machine. Version 1 records carry,
// after the private drivers, a uint32 hand-over count, then each as int32 version (1), entity,
// blending driver, target driver; they still read.

#include "entities/VisionPoseDriver.h"

#include <cstdint>
#include <memory>
#include <vector>

class VArchive;

namespace TorvaneBase
{
class GameEntity;

struct PoseHandOver
{
    VWeakPtr<GameEntity> m_pEntity;
    VSmartPtr<VisionPoseDriver> m_spBlending;
    VSmartPtr<VisionPoseDriver> m_spTarget;
};

class PoseManager
{
public:
    static PoseManager sm_instance;
    static PoseManager& Instance() { return sm_instance; }
    static constexpr int32_t ARCHIVE_VERSION = 2;

    // Sizes the shared pool: takeover run 5, users per shared driver 10, pool growth 5.
    void Init();
    // Back to the state at load: no drivers, pool unsized.
    void DeInit();

    // The driver now assigned to the entity for the animation, or null (its drivers released).
    VisionPoseDriver* RequestPoseDriver(GameEntity* pEntity, uint32_t iAnimationID, bool bUsePool,
                                        bool bBlend, bool bRandomStart, bool bRestart);
    VSmartPtr<VisionPoseDriver> CreatePoseDriver(VDynamicMesh* pMesh, uint32_t iAnimationID, bool bShared,
                                                 bool bRandomStart);
    const VisAnimSequence_cl* GetSequenceFromName(VDynamicMesh* pMesh, const char* szName);
    VisionPoseDriver* FindSharedPoseDriver(GameEntity* pEntity, uint32_t iAnimationID);
    VisionPoseDriver* AllocateSharedPoseDriver(GameEntity* pEntity, uint32_t iAnimationID);
    void ReleasePoseDriver(VisionPoseDriver* pDriver, GameEntity* pEntity);
    void ReleaseEntity(GameEntity* pEntity);
    // Once per frame: finishes the hand-overs whose blend has ended.
    void Update();
    void OnSerialize(VArchive& ar);
    // What a save holds in the driver's place: for the blending driver of a pending hand-over,
    // the pool driver the entity ends on; otherwise the driver itself.
    const VisionPoseDriver* GetSavedStandIn(const VisionPoseDriver* pDriver) const;
    // After a game is unloaded: the pending hand-overs go.
    void ClearHandOvers() { m_HandOvers.clear(); }

    int GetTakeoverRun() const { return m_iTakeoverRun; }
    int GetUsersPerSharedDriver() const { return m_iUsersPerSharedDriver; }
    int GetPoolGrowth() const { return m_iPoolGrowth; }
    const std::vector<VSmartPtr<VisionPoseDriver>>& GetPool() const { return m_Pool; }
    const std::vector<VSmartPtr<VisionPoseDriver>>& GetPrivateDrivers() const { return m_PrivateDrivers; }
    const std::vector<std::unique_ptr<PoseHandOver>>& GetHandOvers() const { return m_HandOvers; }

private:
    // Fills the first empty slot that takes a new shared driver; null when none does.
    VisionPoseDriver* FillEmptySlot(VDynamicMesh* pMesh, uint32_t iAnimationID);
    PoseHandOver* FindHandOver(GameEntity* pEntity) const;

    std::vector<VSmartPtr<VisionPoseDriver>> m_PrivateDrivers;
    std::vector<VSmartPtr<VisionPoseDriver>> m_Pool;
    std::vector<std::unique_ptr<PoseHandOver>> m_HandOvers;
    int m_iTakeoverRun = 0;
    int m_iUsersPerSharedDriver = 0;
    int m_iPoolGrowth = 0;
};
} // namespace TorvaneBase
