#include "framework/GameFramework.h"

#include "nimbral/GameManager.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
GameFramework& GameFramework::Instance()
{
    static GameFramework s_instance;
    return s_instance;
}

GameFramework::GameFramework() : m_GameplayRNG("Gameplay"), m_LocalRNG("Local")
{
}

Nimbral::MTRandGenerator& GameFramework::GetGameplayRNG()
{
    CheckSimulationTick("class Nimbral::MTRandGenerator &__thiscall TorvaneBase::GameFramework::GetGameplayRNG(void)");
    return m_GameplayRNG;
}

bool GameFramework::CheckSimulationTick(const char* szSignature)
{
    const Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    if (Instance().IsReducedMode() || game.GetFirstStateFlag() || game.GetSecondStateFlag() ||
        Nimbral::SimulationManager::Instance().IsInSimulationTick())
        return true;
    Vision::Error.Warning("%s : Not in a simulation tick!", szSignature);
    return false;
}
} // namespace TorvaneBase
