/*
 * Keeps what the game asks of a sound and archives the event name and playing flag. Sent
 * parameters are not part of the record, so loading leaves m_Sent alone.
 */
#include "nimbral/SoundEmitter.h"

#include "vision/VArchive.h"
#include "vision/VRecordList.h"
#include "vision/VisDebugRenderer.h"

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(SoundEmitter, LightEntity, &g_VisionEngineModule)

void SoundEmitter::SetSoundParameter(int iID, float fValue)
{
    VAppendRecord(m_Sent, Parameter_s{iID, fValue}, MAX_SENT);
}

void SoundEmitter::DebugRender(VisDebugRenderer_cl* pRenderer, const char* szText)
{
    if (!pRenderer)
        return;
    pRenderer->DrawText3D(GetPosition(), (m_sEventName + (szText ? szText : "")).c_str(), VColorRef(255, 255, 255, 255));
}

void SoundEmitter::Serialize(VArchive& ar)
{
    // The base record goes first in both directions, so the version is read from where it was
    // written.
    LightEntity::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_sEventName << m_bPlaying;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    // Checked before the fields are read, so another version leaves the name and flag unchanged.
    if (ar.IsFailed() || iVersion != ARCHIVE_VERSION)
    {
        ar.Fail("unknown sound emitter version");
        return;
    }
    ar >> m_sEventName >> m_bPlaying;
}
} // namespace Nimbral
