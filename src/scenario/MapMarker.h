#pragma once
// One numbered point of a map: where it is, which way it faces, and the entity that shows it
// while it is visible. The manager owns the markers; the marker owns one reference to its entity.

#include "entities/GameEntity.h"
#include "vision/VRefCounter.h"
#include "vision/VisVector.h"

#include <cstdint>

namespace TorvaneBase
{
class MapMarker
{
public:
    explicit MapMarker(int32_t iID) : m_iID(iID) {}

    // Takes the shown entity out of the game (as the entity manager's removal does) and lets it
    // go; nothing when hidden. The hide tick stays as it is.
    void Hide();

    VisVector_cl m_vPosition;
    // The heading: the first orientation angle of the shown entity (the other two are 0).
    float m_fOrientation = 0.0f;
    int32_t m_iID;
    VSmartPtr<GameEntity> m_spEntity;
    bool m_bVisible = false;
    // When non-zero, the simulation tick at which the marker hides itself.
    uint32_t m_iHideTick = 0;
};
} // namespace TorvaneBase
