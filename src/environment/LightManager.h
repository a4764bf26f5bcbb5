#pragma once
// The sun and moon lights and the time-of-day lighting of the current weather, made after a
// world loads and released before it unloads. So far the per-world calls the framework makes;
// the lights arrive with the lighting issue.

#include "vision/VisCallback.h"

namespace TorvaneBase
{
class LightManager : public IVisCallbackHandler_cl
{
public:
    static LightManager sm_instance;

    void CreateLights() {}
    void LoadTimeOfDayForWeather() {}
    void ReleaseLights() {}

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }
};
} // namespace TorvaneBase
