#include "entities/EntitySelectionManager.h"

#include "entities/GameEntity.h"

#include <climits>

#include "nimbral/Framework.h"
#include "nimbral/FrameworkCallbacks.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
EntitySelectionManager EntitySelectionManager::sm_instance;

bool EntitySelectionManager::Init()
{
    const Nimbral::Framework* pFramework = Nimbral::Framework::GetInstance();
    if (!(pFramework && pFramework->IsReducedMode()))
    {
        Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(this);
        Vision::Callbacks.OnRenderHook.RegisterCallback(this);
        m_bRegistered = true;
    }
    return true;
}

void EntitySelectionManager::DeInit()
{
    // Leave exactly what Init joined, even if the reduced mode was switched since.
    if (m_bRegistered)
    {
        Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(this);
        Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
        m_bRegistered = false;
    }
    m_bSelectedThisFrame = false;
    m_bDeselectedThisFrame = false;
    m_bHoverChanged = false;
}

void EntitySelectionManager::Update()
{
    m_bSelectedThisFrame = false;
    m_bDeselectedThisFrame = false;
    m_bHoverChanged = false;
}

void EntitySelectionManager::RankMarqueeCandidate(GameEntity* pEntity, int& iBest,
                                                  std::vector<GameEntity*>& candidates)
{
    if (!pEntity)
        return;
    const int iPriority = pEntity->CanSelect();
    if (iPriority == 0)
        return;
    // A script may answer INT_MIN, whose magnitude has no int: it ranks as -INT_MAX.
    const int iMagnitude = iPriority < 0 ? (iPriority == INT_MIN ? INT_MAX : -iPriority) : iPriority;
    if (iMagnitude < iBest)
        return;
    if (iMagnitude > iBest)
    {
        iBest = iMagnitude;
        candidates.clear();
        candidates.push_back(pEntity);
        return;
    }
    if (iPriority > 0 || candidates.empty())
        candidates.push_back(pEntity);
}

void EntitySelectionManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The marquee overlay and clearing at game unload concern a selection; there is none yet.
    (void)pData;
}
} // namespace TorvaneBase
