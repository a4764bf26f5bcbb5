/*
 * Carries out what each weather condition does while it lasts: sky, specular light, rain and, in a
 * storm, lightning. WeatherManager calls Begin and End in pairs, and End takes back what Begin set
 * up. The storm's UpdateTick decides when to strike and StrikeLightning starts the flash, while
 * UpdateFrame fades and turns the light and finally removes it. The two flash countdowns are the
 * state the tick and frame steps share.
 */
#include "environment/Weather.h"

#include "entities/MathUtils.h"
#include "environment/LightManager.h"
#include "environment/WeatherManager.h"
#include "framework/GameFramework.h"
#include "nimbral/Camera.h"
#include "nimbral/SimulationManager.h"
#include "os/CRuntime.h"
#include "vision/VisionEngine.h"

#include <cmath>

namespace TorvaneBase
{
namespace
{
constexpr float TWO_PI = 6.28318531f;
// Rain falls from above the camera.
constexpr float RAIN_HEIGHT = 300.0f;

VDeferredRenderingSystem* Node()
{
    return Vision::Renderer.GetRendererNode(0);
}

Nimbral::Camera* MainCamera()
{
    // Gives null when the running framework is not a GameFramework, so callers have to test the
    // result.
    auto* pFramework = dynamic_cast<GameFramework*>(Nimbral::Framework::GetInstance());
    return pFramework ? pFramework->GetMainCamera() : nullptr;
}

// A presentation-only value in [0, 1] from a counter: the flicker's turns need variety, not a
// generator that the simulation shares.
float FrameNoise(uint32_t iSeed)
{
    // Scrambles the counter's bits and scales the low 15 of them, so neighbouring seeds give
    // unrelated values and the same seed gives the same one.
    uint32_t x = iSeed * 0x9E3779B9u + 0x7F4A7C15u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    return static_cast<float>(x & 0x7FFFu) / 32767.0f;
}
} // namespace

void Weather::CreateSky(bool bStorm)
{
    VDeferredRenderingSystem* pNode = Node();
    if (!pNode)
        return;
    if (bStorm)
        pNode->CreateSky("textures/sky/day/skybox_storm_day", "textures/sky/dusk/skybox_storm_dusk",
                         "textures/sky/dawn/skybox_storm_dawn", "textures/sky/night/skybox_clear_night",
                         "dds");
    else
        pNode->CreateSky("textures/sky/day/skybox_clear_day", "textures/sky/dusk/skybox_clear_dusk",
                         "textures/sky/dawn/skybox_clear_dawn", "textures/sky/night/skybox_clear_night",
                         "dds");
}

void Weather::ClearSky()
{
    // Reads the switch as it stands now, so the weather must end before the switch changes;
    // WeatherManager::SetSkyEnabled keeps that order.
    if (!WeatherManager::ms_instance.IsSkyEnabled())
        return;
    if (VDeferredRenderingSystem* pNode = Node())
        pNode->DestroySky();
}

VisParticleEffect_cl* Weather::StartRain(const char* szFile)
{
    VisParticleEffectFile_cl* pFile = VisParticleGroupManager_cl::GlobalManager().LoadFromFile(szFile);
    Nimbral::Camera* pCamera = MainCamera();
    if (!pFile || !pCamera)
        return nullptr;
    // Starts at the camera itself; the first FollowCamera lifts the effect by RAIN_HEIGHT.
    return pFile->CreateParticleEffectInstance(pCamera->GetPosition(), VisVector_cl(0, 0, 0));
}

void Weather::FollowCamera(VisParticleEffect_cl* pRain)
{
    Nimbral::Camera* pCamera = MainCamera();
    if (!pRain || !pCamera)
        return;
    VisVector_cl vPosition = pCamera->GetPosition();
    vPosition.z += RAIN_HEIGHT;
    pRain->SetPosition(vPosition);
}

void ClearWeather::Begin()
{
    if (WeatherManager::ms_instance.IsSkyEnabled())
        CreateSky(false);
    LightManager::sm_instance.LoadTimeOfDayForWeather();
}

void ClearWeather::End()
{
    ClearSky();
}

void RainyWeather::Begin()
{
    if (WeatherManager::ms_instance.IsSkyEnabled())
        CreateSky(true);
    LightManager::sm_instance.SetSpecularMultiplier(5.0f, 0.7f);
    m_spRain = StartRain("particles/rain_light.vpfx");
    LightManager::sm_instance.LoadTimeOfDayForWeather();
}

void RainyWeather::End()
{
    ClearSky();
    if (m_spRain)
        m_spRain->SetFinished();
    m_spRain = nullptr;
    // Undoes the multipliers from Begin, since ClearWeather::Begin sets none of its own.
    LightManager::sm_instance.SetSpecularMultiplier(1.0f, 1.0f);
}

void RainyWeather::UpdateFrame(float fDeltaTime)
{
    (void)fDeltaTime;
    FollowCamera(m_spRain);
}

void StormyWeather::Begin()
{
    if (WeatherManager::ms_instance.IsSkyEnabled())
        CreateSky(true);
    LightManager::sm_instance.SetSpecularMultiplier(10.0f, 0.3f);
    m_spRain = StartRain("particles/rain_heavy.vpfx");
    LightManager::sm_instance.LoadTimeOfDayForWeather();
}

void StormyWeather::End()
{
    ClearSky();
    // Without this a flash in progress would outlast the storm, as no further UpdateFrame would
    // come to remove it.
    RemoveLightning();
    if (m_spRain)
        m_spRain->SetFinished();
    m_spRain = nullptr;
    LightManager::sm_instance.SetSpecularMultiplier(1.0f, 1.0f);
}

void StormyWeather::RemoveLightning()
{
    if (m_spLightning)
        m_spLightning->RemoveFromScene();
    m_spLightning = nullptr;
}

void StormyWeather::UpdateTick()
{
    const int64_t iNow = Nimbral::SimulationManager::Instance().GetCurrentTick();
    // The initial -1 lets the first tick of a storm through, so it opens with a strike.
    if (m_iNextStrikeTick >= 0 && m_iNextStrikeTick > iNow)
        return;
    // Drawn before the strike's own value; swapping the two draws would change both results. At
    // tick 1000 a remainder of 57 puts the next strike at tick 1157.
    m_iNextStrikeTick = iNow + STRIKE_INTERVAL_MIN + OS::Rand() % STRIKE_INTERVAL_SPREAD;
    StrikeLightning();
}

void StormyWeather::StrikeLightning()
{
    // The light is built once per flash; a strike while one is still lit reuses it and restarts
    // the countdowns.
    if (!m_spLightning)
    {
        m_spLightning = new VisLightSource_cl(3, 1.0f);
        m_spLightning->m_Colour = VColorRef(255, 255, 255, 255);
        m_spLightning->m_vDirection = VisVector_cl(-0.25f, 0.25f, -0.85f);
        m_spLightning->m_bCastShadows[0] = m_spLightning->m_bCastShadows[1] = false;
        m_spLightning->m_iAttenuation = 1;
        m_spLightning->m_bCorona = false;
        m_spLightning->m_iVisibleBitmask = 1;
        auto* pShadow = new VShadowMapComponentSpotDirectional();
        pShadow->m_bEnabled = true;
        pShadow->m_iFilterBitmask = 0xFFFFFFFFu;
        pShadow->m_iGeometryTypes = 5;
        pShadow->m_bSurfaceShadowShaders = true;
        pShadow->m_iCascades = 2;
        pShadow->m_CascadeRanges[0] = 8000.0f;
        pShadow->m_CascadeRanges[1] = 20000.0f;
        pShadow->m_iMapSize = 512;
        pShadow->m_iMappingMode = 0;
        m_spLightning->AddComponent(pShadow);
    }
    m_fFlash = FLASH_START;
    m_fFlicker = FLICKER_START;
    ++m_iStrikes;
    // Drawn whether or not a script listens, so the generator's sequence does not depend on the
    // handler.
    const float fValue = static_cast<float>(OS::Rand()) / 32767.0f;
    VScriptInstance* pScript = WeatherManager::ms_instance.GetScriptInstance();
    if (pScript && pScript->HasFunction("OnLightningStrike"))
        pScript->CallFunction("OnLightningStrike", "f", fValue);
}

void StormyWeather::UpdateFrame(float fDeltaTime)
{
    FollowCamera(m_spRain);
    if (m_spLightning)
    {
        // Uses the countdown before this frame's step, so the first frame after a strike shows the
        // full 5.6. At 20 per second the 7 lasts 0.35 s.
        m_spLightning->m_fMultiplier = m_fFlash >= 0.0f ? m_fFlash * 0.8f : 0.0f;
        // The first turn comes about 0.1 s into the flash and the next about 0.15 s later.
        if (m_fFlicker < 0.0f)
        {
            m_fFlicker = FLICKER_PERIOD;
            ++m_iFlickers;
            // Seeds 2n and 2n+1 keep the angle and the radius from sharing a value. The direction
            // stays in a narrow ring around straight down, with a radius from 0.25 to 0.35 against
            // a depth of 0.85.
            const float fAngle = TWO_PI * FrameNoise(m_iFlickers * 2u);
            const float r = 0.25f + 0.1f * FrameNoise(m_iFlickers * 2u + 1u);
            VisVector_cl vDirection(r * FastCos(fAngle), r * FastSin(fAngle), -0.85f);
            vDirection.Normalize();
            m_spLightning->m_vDirection = vDirection;
        }
        if (!(m_spLightning->m_fMultiplier > 0.0f))
            RemoveLightning();
    }
    m_fFlash -= fDeltaTime * FADE_PER_SECOND;
    m_fFlicker -= fDeltaTime * FADE_PER_SECOND;
}
} // namespace TorvaneBase
