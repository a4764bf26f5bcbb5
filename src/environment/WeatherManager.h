#pragma once
// The weather: the current condition, the current Weather object, the sky switch and the
// weather script ("scripts/environment/cb_weather.lua", told "OnWeatherChanged" and
// "OnLightningStrike"). The condition and the sky switch survive world changes; the weather
// object and the script exist while a world is loaded. Scripts change the weather through the
// game library; the storm's strike schedule runs in the simulation tick.

#include "environment/Weather.h"
#include "vision/VRefCounter.h"
#include "vision/VScriptInstance.h"
#include "vision/VisCallback.h"

class VArchive;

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
        SUNNY = 3,
        CONDITION_COUNT
    };
    static constexpr const char* SCRIPT_FILE = "scripts/environment/cb_weather.lua";

    static WeatherManager ms_instance;

    // Per world: joins / leaves the simulation tick, makes / releases the weather script, and
    // applies / ends the stored condition.
    void Init();
    void DeInit();

    // Ends the current weather, stores the condition and begins its weather; tells the script
    // (old, new). A condition outside 0..3 is refused with a warning: the current weather then
    // begins again unchanged, so Begin and End still pair.
    void SetWeather(int iCondition);
    void CycleWeather() { SetWeather((m_eCondition + 1) % CONDITION_COUNT); }

    WeatherConditions_e GetWeather() const { return m_eCondition; }
    // The current weather object, or null.
    Weather* GetCurrentWeather() const { return m_spWeather; }
    VScriptInstance* GetScriptInstance() const { return m_spScript; }

    bool IsSkyEnabled() const { return m_bSkyEnabled; }
    // Ends the current weather, stores the flag and begins the weather again.
    void SetSkyEnabled(bool bEnabled);

    // Version 0, condition, sky flag; read into the members without applying them.
    void OnSerialize(VArchive& ar);

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    VSmartPtr<Weather> m_spWeather;
    WeatherConditions_e m_eCondition = CLEAR;
    bool m_bSkyEnabled = false;
    VSmartPtr<VScriptInstance> m_spScript;
};
} // namespace TorvaneBase
