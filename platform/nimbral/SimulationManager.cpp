#include "nimbral/SimulationManager.h"

namespace Nimbral
{
SimulationManager& SimulationManager::Instance()
{
    static SimulationManager s_instance;
    return s_instance;
}

void SimulationManager::Reset()
{
    *this = SimulationManager();
}
} // namespace Nimbral
