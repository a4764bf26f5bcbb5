#include "walls/WallManager.h"

#include "nimbral/FrameworkCallbacks.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
WallManager WallManager::m_sInstance;

void WallManager::JoinCallbacks()
{
    Vision::Callbacks.OnFrameUpdatePreRender.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
}

void WallManager::LeaveCallbacks()
{
    Vision::Callbacks.OnFrameUpdatePreRender.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
}
} // namespace TorvaneBase
