#pragma once
// A stored view of a scrolling camera: the point looked at (the controller's offset), yaw,
// pitch and zoom. Maps keep named nodes of these for scripted views and the start-up view.

#include "vision/VisVector.h"

class VArchive;

namespace Nimbral
{
class ScrollingCameraNode
{
public:
    VisVector_cl m_vPosition;
    float m_fYaw = 0.0f;
    float m_fPitch = 0.0f;
    float m_fZoom = 0.0f;

    // The node's archive form, written and read in place: position (three floats), yaw,
    // pitch, zoom; 24 bytes.
    static constexpr size_t ARCHIVE_BYTES = 24;
    void SerializeX(VArchive& ar);
};
} // namespace Nimbral
