/*
 * Feeds the time of day into a sound event that has a parameter for it. Setting or restoring an
 * event looks up the parameter's ID, sends a first value and joins the day manager's callback.
 * From then on each callback and each sound start goes through UpdateDayTimeParameter, which drops
 * repeated values. An ID of -1 means the current event has no such parameter and turns the updates
 * off.
 */
#include "entities/MapSoundEmitter.h"

#include "environment/DayManager.h"
#include "framework/LibraryStartup.h"
#include "nimbral/SoundUtils.h"
#include "vision/VArchive.h"
#include "vision/VisRenderer.h"

#include <cstdio>
#include <string>

namespace TorvaneBase
{
using Nimbral::SoundEmitter;
V_IMPLEMENT_DYNCREATE(MapSoundEmitter, SoundEmitter, &g_TorvaneModule)

MapSoundEmitter::~MapSoundEmitter()
{
    // Without this the day manager would keep a pointer to a destroyed emitter.
    if (m_bOnTimeOfDayChanged)
        DayManager::ms_instance.OnTimeOfDayChanged.DeregisterCallback(this);
}

void MapSoundEmitter::Serialize(VArchive& ar)
{
    SoundEmitter::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        return;
    }
    int32_t iVersion = 0;
    // The value is not used, but it must be read to leave the archive at the start of the next
    // record.
    ar >> iVersion;
}

bool MapSoundEmitter::WantsDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    // Requests the callback in which the parameter is looked up, as Serialize itself does not do
    // so.
    return true;
}

void MapSoundEmitter::OnDeserializationCallback(const VSerializationContext& context)
{
    SoundEmitter::OnDeserializationCallback(context);
    LookUpDayTimeParameter();
}

void MapSoundEmitter::SetEventName(const char* szEventName)
{
    // The base class goes first because the lookup reads the name back through GetEventName.
    SoundEmitter::SetEventName(szEventName);
    // A new event has had no value yet, whatever the old one was sent.
    m_bDayTimeSent = false;
    LookUpDayTimeParameter();
}

void MapSoundEmitter::LookUpDayTimeParameter()
{
    int iID = -1;
    if (!Nimbral::SoundUtils::GetEventInfoParameterID(GetEventName().c_str(), DAYTIME_PARAMETER, iID))
    {
        // The emitter stays on the callback if it had joined for an earlier event; updates then
        // return at once on -1.
        m_iDayTimeParameter = -1;
        return;
    }
    m_iDayTimeParameter = iID;
    UpdateDayTimeParameter();
    // Joined once, however often an event with the parameter is set.
    if (!m_bOnTimeOfDayChanged)
    {
        DayManager::ms_instance.OnTimeOfDayChanged.RegisterCallback(this);
        m_bOnTimeOfDayChanged = true;
    }
}

void MapSoundEmitter::UpdateDayTimeParameter()
{
    if (m_iDayTimeParameter == -1)
        return;
    const VTimeOfDay* pTimeOfDay = Vision::Renderer.GetTimeOfDayHandler();
    const float fDayTime = pTimeOfDay ? pTimeOfDay->GetDayTime() : 0.0f;
    // The flag is needed besides the comparison: a first day time of 0 equals the initial last
    // value and would otherwise not be sent.
    if (m_bDayTimeSent && fDayTime == m_fLastDayTime)
        return;
    m_fLastDayTime = fDayTime;
    m_bDayTimeSent = true;
    SetSoundParameter(m_iDayTimeParameter, fDayTime);
}

void MapSoundEmitter::StartSound()
{
    SoundEmitter::StartSound();
    UpdateDayTimeParameter();
}

void MapSoundEmitter::DebugRender(VisDebugRenderer_cl* pRenderer, const char* szText)
{
    std::string sText;
    if (m_iDayTimeParameter != -1)
    {
        // Shows the last value sent, which is not necessarily the renderer's present day time.
        char szValue[32];
        std::snprintf(szValue, sizeof(szValue), "%f", static_cast<double>(m_fLastDayTime));
        sText = std::string(" p:daytime: ") + szValue;
    }
    sText += szText ? szText : "";
    SoundEmitter::DebugRender(pRenderer, sText.c_str());
}

void MapSoundEmitter::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    SoundEmitter::OnHandleCallback(pData);
    if (pData && pData->m_pSender == &DayManager::ms_instance.OnTimeOfDayChanged)
        UpdateDayTimeParameter();
}
} // namespace TorvaneBase
