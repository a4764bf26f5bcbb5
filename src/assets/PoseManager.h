#pragma once
// Hands out pose drivers to entities that play animations, sharing pooled drivers between
// entities of the same mesh and animation once the pool is full. So far it holds the pool's
// sizing; the drivers arrive with the animation player.

namespace TorvaneBase
{
class PoseManager
{
public:
    static PoseManager sm_instance;
    static PoseManager& Instance() { return sm_instance; }

    // Sizes the shared pool: takeover run 5, users per shared driver 10, pool growth 5.
    void Init();
    // Once per frame: advances the pose drivers in use (none yet).
    void Update() {}
    // Back to the state at load: no drivers, pool unsized.
    void DeInit();

    int GetTakeoverRun() const { return m_iTakeoverRun; }
    int GetUsersPerSharedDriver() const { return m_iUsersPerSharedDriver; }
    int GetPoolGrowth() const { return m_iPoolGrowth; }

private:
    int m_iTakeoverRun = 0;
    int m_iUsersPerSharedDriver = 0;
    int m_iPoolGrowth = 0;
};
} // namespace TorvaneBase
