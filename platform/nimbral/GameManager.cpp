#include "nimbral/GameManager.h"

namespace Nimbral
{
GameManager& GameManager::Instance()
{
    static GameManager s_instance;
    return s_instance;
}

void GameManager::Reset()
{
    *this = GameManager();
}
} // namespace Nimbral
