#pragma once
// The camera mode that shows the whole terrain from straight above; a click leaves it and moves
// the player's camera there. Created inactive by the framework and saved with the game as an
// object reference. So far the object and its per-frame hook; the mode arrives with its issue.

#include "vision/VRefCounter.h"
#include "vision/VTypedObject.h"

namespace TorvaneBase
{
class FullMapView : public VTypedObject, public VRefCounter
{
    V_DECLARE_DYNCREATE(FullMapView)

public:
    FullMapView() = default;

    bool IsActive() const { return m_bActive; }
    // Per frame, after the input step.
    void Update() {}

private:
    bool m_bActive = false;
};
} // namespace TorvaneBase
