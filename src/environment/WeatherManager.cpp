#include "environment/WeatherManager.h"

#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/ScriptTools.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
WeatherManager WeatherManager::ms_instance;

void WeatherManager::Init()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    m_spScript = Nimbral::ScriptTools::CreateScriptInstance(SCRIPT_FILE);
    SetWeather(m_eCondition);
}

void WeatherManager::DeInit()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    if (m_spWeather)
        m_spWeather->End();
    m_spWeather = nullptr;
    m_spScript = nullptr;
    // The condition and the sky switch (free look turns it on) are game state: the next world
    // starts clear and without the sky, as the first one did, so a game does not begin in the
    // weather the last one ended in (a loaded game brings its own).
    m_eCondition = CLEAR;
    m_bSkyEnabled = false;
}

void WeatherManager::SetWeather(int iCondition)
{
    const WeatherConditions_e eOld = m_eCondition;
    if (m_spWeather)
        m_spWeather->End();
    if (iCondition < 0 || iCondition >= CONDITION_COUNT)
    {
        // Scripts can pass any number; no weather or lighting file belongs to it.
        Vision::Error.Warning("WeatherManager::SetWeather : Unknown weather condition %d; Ignored.",
                              iCondition);
        if (m_spWeather)
            m_spWeather->Begin();
        return;
    }
    m_eCondition = static_cast<WeatherConditions_e>(iCondition);
    switch (m_eCondition)
    {
    case STORMY:
        m_spWeather = new StormyWeather();
        break;
    case RAINY:
        m_spWeather = new RainyWeather();
        break;
    default:
        m_spWeather = new ClearWeather();
        break;
    }
    m_spWeather->Begin();
    if (m_spScript && m_spScript->HasFunction("OnWeatherChanged"))
        m_spScript->CallFunction("OnWeatherChanged", "ii", static_cast<int>(eOld),
                                 static_cast<int>(m_eCondition));
}

void WeatherManager::SetSkyEnabled(bool bEnabled)
{
    // Begin and End always pair around a change of the sky switch.
    if (m_spWeather)
        m_spWeather->End();
    m_bSkyEnabled = bEnabled;
    if (m_spWeather)
        m_spWeather->Begin();
}

void WeatherManager::OnSerialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << int32_t(0) << static_cast<int32_t>(m_eCondition) << m_bSkyEnabled;
        return;
    }
    int32_t iVersion = 0, iCondition = 0;
    bool bSky = false;
    ar >> iVersion >> iCondition >> bSky;
    if (ar.IsFailed())
        return;
    if (iCondition < 0 || iCondition >= CONDITION_COUNT)
    {
        Vision::Error.Warning("WeatherManager::OnSerialize : Unknown weather condition %d", iCondition);
        ar.Fail("unknown weather condition");
        return;
    }
    m_eCondition = static_cast<WeatherConditions_e>(iCondition);
    m_bSkyEnabled = bSky;
}

void WeatherManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (pData && pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick && m_spWeather)
    {
        // A script handler may change the weather during the update: keep this one alive.
        VSmartPtr<Weather> spWeather = m_spWeather;
        spWeather->UpdateTick();
    }
}
} // namespace TorvaneBase
