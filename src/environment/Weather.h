#pragma once
// One weather condition while it lasts: begun when it becomes current (or the sky switch
// changes), ended before the next one, updated every simulation tick and every rendered frame.
//
// Only the storm does work in the tick: its strike schedule draws from the C runtime generator,
// which the framework reseeds from the tick number before the tick's handlers run, so every
// machine strikes on the same ticks with the same values. Frame-time effects (the flash fading,
// the flicker turning the light) draw nothing: they derive their "random" directions from the
// strike count and a hash, so the tick's sequence never depends on how many frames were drawn.

#include "vision/VRefCounter.h"
#include "vision/VisLighting.h"

#include <cstdint>

namespace TorvaneBase
{
class Weather : public VRefCounter
{
public:
    virtual void Begin() = 0;
    virtual void End() = 0;
    virtual void UpdateTick() {}
    virtual void UpdateFrame(float fDeltaTime) { (void)fDeltaTime; }

protected:
    // The sky sets: clear skies for clear and sunny weather, storm skies for rain and storm.
    static void CreateSky(bool bStorm);
    // Destroys the sky while the sky is enabled.
    static void ClearSky();
    // The rain effect of a file at the main camera, or null (no file, no camera).
    static VisParticleEffect_cl* StartRain(const char* szFile);
    // Keeps the rain above the main camera.
    static void FollowCamera(VisParticleEffect_cl* pRain);
};

class ClearWeather : public Weather
{
public:
    void Begin() override;
    void End() override;
};

class RainyWeather : public Weather
{
public:
    void Begin() override;
    void End() override;
    void UpdateFrame(float fDeltaTime) override;
    VisParticleEffect_cl* GetRain() const { return m_spRain; }

private:
    VSmartPtr<VisParticleEffect_cl> m_spRain;
};

class StormyWeather : public Weather
{
public:
    // Strikes 100 to 299 ticks apart (2.5 to 7.475 s).
    static constexpr int64_t STRIKE_INTERVAL_MIN = 100;
    static constexpr int STRIKE_INTERVAL_SPREAD = 200;
    // A flash starts at 7 x 0.8 = 5.6 brightness and fades by 20 per second.
    static constexpr float FLASH_START = 7.0f;
    static constexpr float FLICKER_START = 2.0f;
    static constexpr float FLICKER_PERIOD = 3.0f;
    static constexpr float FADE_PER_SECOND = 20.0f;

    void Begin() override;
    void End() override;
    void UpdateTick() override;
    void UpdateFrame(float fDeltaTime) override;
    void StrikeLightning();

    int64_t GetNextStrikeTick() const { return m_iNextStrikeTick; }
    VisLightSource_cl* GetLightning() const { return m_spLightning; }
    float GetFlashCountdown() const { return m_fFlash; }
    VisParticleEffect_cl* GetRain() const { return m_spRain; }
    uint32_t GetStrikeCount() const { return m_iStrikes; }

private:
    void RemoveLightning();

    VSmartPtr<VisLightSource_cl> m_spLightning;
    float m_fFlash = -1.0f;
    float m_fFlicker = -1.0f;
    VSmartPtr<VisParticleEffect_cl> m_spRain;
    int64_t m_iNextStrikeTick = -1;
    uint32_t m_iStrikes = 0;
    uint32_t m_iFlickers = 0;
};
} // namespace TorvaneBase
