#pragma once
// An ambient sound placed in a map (a river, a forest) whose event may have a "daytime"
// parameter: the emitter keeps that parameter at the renderer's time of day, so the sound can
// change from day to night. It sends a value only when the day time changed since the last one.

#include "nimbral/SoundEmitter.h"

#include <cstdint>

namespace TorvaneBase
{
class MapSoundEmitter : public Nimbral::SoundEmitter
{
    V_DECLARE_DYNCREATE(MapSoundEmitter)

public:
    static constexpr const char* DAYTIME_PARAMETER = "daytime";
    static constexpr int32_t ARCHIVE_VERSION = 0;

    MapSoundEmitter() = default;
    ~MapSoundEmitter() override;

    // Record after the emitter's: int32 version (0), read and ignored.
    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext& context) override;
    // Looks the parameter up again for the restored event.
    void OnDeserializationCallback(const VSerializationContext& context) override;
    // The emitter's own, then the parameter lookup: a "daytime" parameter gets the day time at
    // once and follows the time of day from then on.
    void SetEventName(const char* szEventName) override;
    // Prefixes " p:daytime: <last day time>" to the text while the event has the parameter.
    void DebugRender(VisDebugRenderer_cl* pRenderer, const char* szText) override;
    void StartSound() override;
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // Sends the renderer's day time (0 without a time-of-day object) when it differs from the
    // last value sent; nothing while the event has no "daytime" parameter.
    void UpdateDayTimeParameter();

    int GetDayTimeParameter() const { return m_iDayTimeParameter; }
    float GetLastDayTime() const { return m_fLastDayTime; }

private:
    void LookUpDayTimeParameter();

    int m_iDayTimeParameter = -1;
    float m_fLastDayTime = 0.0f;
    // Unset until a value was sent to the current event: its first update always sends.
    bool m_bDayTimeSent = false;
    bool m_bOnTimeOfDayChanged = false;
};
} // namespace TorvaneBase
