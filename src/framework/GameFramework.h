#pragma once
// The application spine: the one object through which the executable starts, runs and shuts
// down the game logic. Start-up, frames and ticks arrive with the framework's own issue; what
// stands now are the instance, the two random generators and the simulation-tick guard.

#include "nimbral/Framework.h"
#include "nimbral/MTRandGenerator.h"

namespace TorvaneBase
{
class GameFramework : public Nimbral::Framework
{
public:
    // Made on first use.
    static GameFramework& Instance();

    // The synchronised generator, reseeded from the tick every tick. Warns outside a tick.
    Nimbral::MTRandGenerator& GetGameplayRNG();
    // Presentation randomness only; never affects the game state.
    Nimbral::MTRandGenerator& GetLocalRNG() { return m_LocalRNG; }

    // The tick guard of every state-changing operation: true inside a simulation tick or where
    // the guard is silent (reduced mode, either game-manager state flag); otherwise it warns
    // "<signature> : Not in a simulation tick!" and returns false. Callers go on either way.
    static bool CheckSimulationTick(const char* szSignature);

private:
    GameFramework();

    Nimbral::MTRandGenerator m_GameplayRNG;
    Nimbral::MTRandGenerator m_LocalRNG;
};
} // namespace TorvaneBase
