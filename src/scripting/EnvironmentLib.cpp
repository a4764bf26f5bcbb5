// GameLib's day, light, shroud and weather functions, GuiLib's minimap switches and
// SettingsLib's shadow and estate-overlay switches. The day and weather calls change what every
// machine computes, so scripts call them from game logic (ticks, scenario events); the minimap
// and settings switches are the local player's view only.

#include "entities/GameEntity.h"
#include "environment/DayManager.h"
#include "environment/EstateRenderer.h"
#include "environment/LightManager.h"
#include "environment/NightShroud.h"
#include "environment/WeatherManager.h"
#include "framework/GameFramework.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
// Passes script calls on to the managers of the day, light, weather, minimap and estate overlay,
// and pushes back what they answer. The state lives in those managers and none is held here. The
// day, weather and light managers are static instances and are used directly, while the minimap,
// the estate renderer and the shroud targets can be absent, in which case the call does nothing
// and raises no error. The tables at the end sort the functions by script library.
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity *";

DayManager& Day()
{
    return DayManager::ms_instance;
}

// SetTimeOfDay and IncTimeOfDay answer one nil, where the rows beside them answer nothing.
int SetTimeOfDay(lua_State* L)
{
    const int iTimeOfDay = Script::CheckInt(L, 1);
    // The cast picks the overload that takes a named time of day. Without it the integer would
    // suit the float overload that SetTimeOfDayPercent uses, and 2 would be read as the fraction
    // 2.0.
    Day().SetVisualTimeOfDay(static_cast<DayManager::TimeOfDay_e>(iTimeOfDay), false);
    lua_pushnil(L);
    return 1;
}

int SetTimeOfDayPercent(lua_State* L)
{
    const float fFraction = Script::CheckFloat(L, 1);
    const bool bNow = Script::OptBool(L, 2, false);
    Day().SetVisualTimeOfDay(fFraction, bNow);
    return 0;
}

int GetTimeOfDay(lua_State* L)
{
    // This is the visual time, the one that SetTimeOfDay and IncTimeOfDay act on. The real time of
    // day is the second value of GetDay.
    Script::PushFloat(L, Day().GetVisualTimeOfDay());
    return 1;
}

int IncTimeOfDay(lua_State* L)
{
    Day().IncVisualTimeOfDay(false);
    lua_pushnil(L);
    return 1;
}

// Returns two values, so a script writes day, time = GetDay(). The day is pushed first and must
// stay so, since Lua hands out results in push order. As a float, it is exact up to day 16777216.
int GetDay(lua_State* L)
{
    Script::PushFloat(L, static_cast<float>(Day().GetDay()));
    Script::PushFloat(L, Day().GetRealTimeOfDay());
    return 2;
}

int GetDayInSeconds(lua_State* L)
{
    Script::PushFloat(L, Day().GetDayInSeconds());
    return 1;
}

int GetDayLength(lua_State* L)
{
    Script::PushFloat(L, DayManager::GetDayLength());
    return 1;
}

int SetDaysPaused(lua_State* L)
{
    Day().SetPaused(Script::CheckBool(L, 1));
    return 0;
}

int GetDaysPaused(lua_State* L)
{
    lua_pushboolean(L, Day().GetPaused());
    return 1;
}

int AddLightEmitter(lua_State* L)
{
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    const int iRadius = Script::CheckInt(L, 2);
    // Left out, the flag is false and the light is not limited to the owner. Removal needs no
    // radius or flag, just the entity.
    const bool bOwnerOnly = Script::OptBool(L, 3, false);
    Day().AddLightEmitter(pEntity, iRadius, bOwnerOnly);
    return 0;
}

int RemoveLightEmitterFromEntity(lua_State* L)
{
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    Day().RemoveLightEmitter(pEntity);
    return 0;
}

int RebuildStaticShroud(lua_State* L)
{
    (void)L;
    // Redraws the buildings pass alone, and does so at once. Without shroud targets there is
    // nothing to draw into, so the call is skipped.
    if (NightShroudTargets* pTargets = Day().GetNightShroudTargets())
        RenderNightShroud(*pTargets, NightShroudTargets::PASS_BUILDINGS);
    return 0;
}

int IsShroudEnabled(lua_State* L)
{
    // The answer is whether it is night, not whether shroud targets exist, so it can be true while
    // RebuildStaticShroud has nothing to draw.
    lua_pushboolean(L, Day().IsNight());
    return 1;
}

int SetWeather(lua_State* L)
{
    WeatherManager::ms_instance.SetWeather(Script::CheckInt(L, 1));
    return 0;
}

int GetWeather(lua_State* L)
{
    Script::PushInt(L, WeatherManager::ms_instance.GetWeather());
    return 1;
}

int ShowMiniMapEstates(lua_State* L)
{
    // Read before the map is looked for, so a bad argument is reported even when there is no
    // minimap.
    const bool bShow = Script::CheckBool(L, 1);
    if (MiniMap* pMap = GameFramework::Instance().GetMiniMap())
        pMap->ShowEstates(bShow);
    return 0;
}

int ToggleMiniMapEstates(lua_State* L)
{
    (void)L;
    // The new state is the opposite of what the map itself reports, so a toggle stays right after
    // ShowMiniMapEstates has changed it.
    if (MiniMap* pMap = GameFramework::Instance().GetMiniMap())
        pMap->ShowEstates(!pMap->IsShowingEstates());
    return 0;
}

int SetShadows(lua_State* L)
{
    LightManager::sm_instance.SetShadowQuality(Script::CheckInt(L, 1));
    return 0;
}

int SetEstateRendering(lua_State* L)
{
    // Checked before the renderer is asked for, as in ShowMiniMapEstates. The switch reaches the
    // current renderer alone and is not remembered here, so a call made without one has no later
    // effect.
    const bool bEnabled = Script::CheckBool(L, 1);
    if (EstateRenderer* pRenderer = EstateRenderer::GetCurrent())
        pRenderer->SetEnabled(bEnabled);
    return 0;
}
} // namespace

const luaL_Reg GameLib_EnvironmentEntries[] = {
    {"SetTimeOfDay", SetTimeOfDay},
    {"SetTimeOfDayPercent", SetTimeOfDayPercent},
    {"GetTimeOfDay", GetTimeOfDay},
    {"IncTimeOfDay", IncTimeOfDay},
    {"GetDay", GetDay},
    {"GetDayInSeconds", GetDayInSeconds},
    {"GetDayLength", GetDayLength},
    {"SetDaysPaused", SetDaysPaused},
    {"GetDaysPaused", GetDaysPaused},
    {"AddLightEmitter", AddLightEmitter},
    {"RemoveLightEmitterFromEntity", RemoveLightEmitterFromEntity},
    {"RebuildStaticShroud", RebuildStaticShroud},
    {"IsShroudEnabled", IsShroudEnabled},
    {"SetWeather", SetWeather},
    {"GetWeather", GetWeather},
    {nullptr, nullptr},
};

const luaL_Reg GuiLib_EnvironmentEntries[] = {
    {"ShowMiniMapEstates", ShowMiniMapEstates},
    {"ToggleMiniMapEstates", ToggleMiniMapEstates},
    {nullptr, nullptr},
};

const luaL_Reg SettingsLib_EnvironmentEntries[] = {
    {"SetShadows", SetShadows},
    {"SetEstateRendering", SetEstateRendering},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
