#include "environment/WeatherManager.h"

#include "nimbral/FrameworkCallbacks.h"

namespace TorvaneBase
{
WeatherManager WeatherManager::ms_instance;

void WeatherManager::Init()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
}

void WeatherManager::DeInit()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    if (m_spWeather)
        m_spWeather->End();
    m_spWeather = nullptr;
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

void WeatherManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (pData && pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick && m_spWeather)
        m_spWeather->UpdateTick();
}
} // namespace TorvaneBase
