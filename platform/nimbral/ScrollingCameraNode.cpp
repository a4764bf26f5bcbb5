/*
 * Moves a camera view through the archive in one fixed field order, the same for saving and
 * loading.
 */
#include "nimbral/ScrollingCameraNode.h"

#include "vision/VArchive.h"

namespace Nimbral
{
void ScrollingCameraNode::SerializeX(VArchive& ar)
{
    if (ar.IsLoading())
        ar >> m_vPosition >> m_fYaw >> m_fPitch >> m_fZoom;
    else
        ar << m_vPosition << m_fYaw << m_fPitch << m_fZoom;
}
} // namespace Nimbral
