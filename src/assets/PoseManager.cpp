#include "assets/PoseManager.h"

namespace TorvaneBase
{
PoseManager PoseManager::sm_instance;

void PoseManager::Init()
{
    m_iTakeoverRun = 5;
    m_iUsersPerSharedDriver = 10;
    m_iPoolGrowth = 5;
}

void PoseManager::DeInit()
{
    *this = PoseManager();
}
} // namespace TorvaneBase
