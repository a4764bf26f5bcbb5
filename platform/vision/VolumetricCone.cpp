/*
 * Saves and loads a light cone's settings as one versioned record that follows the base class's
 * data.
 */
#include "vision/VolumetricCone.h"

#include "vision/VArchive.h"

V_IMPLEMENT_DYNCREATE(VolumetricCone_cl, VisTypedEngineObject_cl, &g_VisionEngineModule)

void VolumetricCone_cl::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << int32_t(1) << m_vPosition << m_vDirection << m_vOrientation << m_fRadius << m_fDistance
           << m_fFade << m_fAngleX << m_fAngleY << m_fWidthFactor << m_Colour << m_sTexture << m_fDensity
           << m_fStartDistance << m_fStartSize << m_fLength << m_bEnabled;
        return;
    }
    int32_t iVersion = 0;
    // Must mirror the order of the saving branch, as the values carry no names. m_bDisposed and
    // m_bStartDistanceUpdated are not part of the record.
    ar >> iVersion >> m_vPosition >> m_vDirection >> m_vOrientation >> m_fRadius >> m_fDistance >> m_fFade >>
        m_fAngleX >> m_fAngleY >> m_fWidthFactor >> m_Colour >> m_sTexture >> m_fDensity >>
        m_fStartDistance >> m_fStartSize >> m_fLength >> m_bEnabled;
}
