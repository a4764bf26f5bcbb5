/*
 * Takes a shown marker's entity out of the game, after which the marker counts as hidden.
 */
#include "scenario/MapMarker.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"

namespace TorvaneBase
{
void MapMarker::Hide()
{
    if (!m_bVisible)
        return;
    GameEntityManager::sm_singleton.Remove(m_spEntity, true, 0, false);
    m_spEntity = nullptr;
    m_bVisible = false;
}
} // namespace TorvaneBase
