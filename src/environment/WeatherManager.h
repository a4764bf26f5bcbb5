#pragma once
// The weather: the current condition, the current Weather object and the sky switch. The
// condition and the sky switch survive world changes. So far the framework's view of it; the
// weather kinds and the script arrive with the weather issue.

#include "environment/Weather.h"
#include "vision/VRefCounter.h"
#include "vision/VisCallback.h"

namespace TorvaneBase
{
class WeatherManager : public IVisCallbackHandler_cl
{
public:
    enum WeatherConditions_e
    {
        CLEAR = 0,
        STORMY = 1,
        RAINY = 2,
        SUNNY = 3
    };

    static WeatherManager ms_instance;

    // Per world: joins / leaves the simulation tick. DeInit ends and releases the current weather.
    void Init();
    void DeInit();

    WeatherConditions_e GetWeather() const { return m_eCondition; }
    // The current weather object, or null.
    Weather* GetCurrentWeather() const { return m_spWeather; }

    bool IsSkyEnabled() const { return m_bSkyEnabled; }
    // Ends the current weather, stores the flag and begins the weather again.
    void SetSkyEnabled(bool bEnabled);

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    VSmartPtr<Weather> m_spWeather;
    WeatherConditions_e m_eCondition = CLEAR;
    bool m_bSkyEnabled = false;
};
} // namespace TorvaneBase
