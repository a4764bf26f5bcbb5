// GameLib's conversions between seconds and ticks, the display modes and resolution, the game
// speed, the framework's event handler and the running mode.

#include "framework/GameFramework.h"
#include "network/NetworkPeer.h"
#include "network/SteamManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/TerrainModifiedDataObject.h"
#include "placement/BuilderManager.h"
#include "scripting/DisplayModes.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace TorvaneBase
{
// Gives scripts tick conversion, display modes, resolution, game speed, events and a few questions
// about the running mode. The display functions share one list, which is built here from the
// adapter's 32-bit modes and then kept by DisplayModes, so the count, the lookup by index and the
// current index all speak of the same positions. The speed functions share the engine's timer, and
// the event functions share the framework's event handler. Results are pushed on the Lua stack and
// each function returns how many there are.
std::vector<VVideoMode_s> BuildDisplayModeList(const VisVideo_cl& video)
{
    constexpr int BPP = 32;
    std::vector<VVideoMode_s> modes;
    const VVideoMode_s* pBefore = nullptr;
    const std::vector<VVideoMode_s> reported = video.EnumAdapterModes(BPP);
    for (const VVideoMode_s& mode : reported)
    {
        // Refresh rate plays no part: 1920x1080 at 60 Hz followed directly by 1920x1080 at 75 Hz
        // keeps the 60 Hz entry alone. Only the entry reported just before is compared.
        const bool bRepeat = pBefore && pBefore->m_iXRes == mode.m_iXRes && pBefore->m_iYRes == mode.m_iYRes;
        // Points into the reported list, which is constant and outlives the loop. It also moves on
        // past entries that are not kept.
        pBefore = &mode;
        if (mode.m_iBpp == BPP && !bRepeat)
            modes.push_back(mode);
    }
    // Width decides first, then height: 1280x720, 1280x1024, 1920x1080. The stable sort leaves
    // modes of equal size in the adapter's order.
    std::stable_sort(modes.begin(), modes.end(),
                     [](const VVideoMode_s& a, const VVideoMode_s& b)
                     { return a.m_iXRes != b.m_iXRes ? a.m_iXRes < b.m_iXRes : a.m_iYRes < b.m_iYRes; });
    return modes;
}

namespace
{
// Change these two together, as each serves one direction of the conversion: 1 / 40 = 0.025.
constexpr int TICKS_PER_SECOND = 40;
constexpr float SECONDS_PER_TICK = 0.025f;

// Built on first use and kept: the menus index into one list for the whole run.
const std::vector<VVideoMode_s>& DisplayModes()
{
    // The first call fixes the contents, even if the adapter reports nothing at that moment; modes
    // that appear later are not picked up.
    static const std::vector<VVideoMode_s> s_Modes = BuildDisplayModeList(Vision::Video);
    return s_Modes;
}

// GameLib.SecondsToTicks(seconds): truncated toward zero, held within the script's integers.
int GameLibSecondsToTicks(lua_State* L)
{
    // For example 1.99 seconds make 79.6 and so 79 ticks, and -0.99 seconds make -39.6 and so -39.
    const double dTicks = std::trunc(static_cast<double>(Script::CheckFloat(L, 1)) * TICKS_PER_SECOND);
    // The clamp comes before the cast because converting a double that does not fit the integer
    // type is undefined. A billion seconds would be 40 billion ticks and is held at 2147483647.
    Script::PushInt(L, static_cast<int64_t>(std::clamp(dTicks, static_cast<double>(INT32_MIN),
                                                       static_cast<double>(INT32_MAX))));
    return 1;
}

// 100 ticks give 2.5 seconds. Above 16777216 a float no longer holds every whole number, so large
// counts lose precision.
int GameLibTicksToSeconds(lua_State* L)
{
    Script::PushFloat(L, static_cast<float>(Script::CheckInt(L, 1)) * SECONDS_PER_TICK);
    return 1;
}

// GameLib.SetResolution(width, height, mode = 0)
int GameLibSetResolution(lua_State* L)
{
    const int iWidth = Script::CheckInt(L, 1);
    const int iHeight = Script::CheckInt(L, 2);
    const int iMode = Script::OptInt(L, 3, 0);
    if (Vision::Video.ChangeScreenResolution(iWidth, iHeight, iMode))
    {
        // Listeners that draw from the screen's size take the news as a terrain change of no
        // sector and no kind.
        Nimbral::TerrainModifiedDataObject data(&Nimbral::FrameworkCallbacks::OnTerrainChanged, nullptr, 0);
        // Sent only after the change has succeeded. The data object lives on the stack, so a
        // listener must not keep its address.
        Nimbral::FrameworkCallbacks::OnTerrainChanged.TriggerCallbacks(&data);
    }
    else
        Vision::Error.Warning("%s", Vision::Video.GetLastError().c_str());
    // Pushed after success and failure alike, so the result does not tell a script whether the
    // resolution changed.
    lua_pushnil(L);
    return 1;
}

// GameLib.GetAdapterModeCount(depth = 32): the count, then nil.
int GameLibGetAdapterModeCount(lua_State* L)
{
    // The depth argument is not read, as the list holds 32-bit modes only.
    Script::PushInt(L, static_cast<int64_t>(DisplayModes().size()));
    lua_pushnil(L);
    return 2;
}

// GameLib.GetAdapterMode(index, depth = 32): width, height, refresh rate, nil.
int GameLibGetAdapterMode(lua_State* L)
{
    const int iIndex = Script::CheckInt(L, 1);
    const std::vector<VVideoMode_s>& modes = DisplayModes();
    // Indexes start at 0, unlike Lua's own arrays: with 12 modes, 11 is the last and 12 gives a
    // single nil. The negative test comes first because the cast would turn -1 into a huge number.
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= modes.size())
    {
        lua_pushnil(L);
        return 1;
    }
    const VVideoMode_s& mode = modes[static_cast<size_t>(iIndex)];
    Script::PushInt(L, mode.m_iXRes);
    Script::PushInt(L, mode.m_iYRes);
    Script::PushInt(L, mode.m_iRefreshRate);
    lua_pushnil(L);
    return 4;
}

// Matches by size alone and takes the first hit, so among modes of equal size the lowest index is
// the answer.
int GameLibGetCurrentAdapterModeIndex(lua_State* L)
{
    const std::vector<VVideoMode_s>& modes = DisplayModes();
    for (size_t i = 0; i < modes.size(); ++i)
        if (modes[i].m_iXRes == Vision::Video.GetWidth() && modes[i].m_iYRes == Vision::Video.GetHeight())
        {
            Script::PushInt(L, static_cast<int64_t>(i));
            return 1;
        }
    // No listed mode has the screen's size. Returning no value reads as nil in a Lua assignment,
    // whereas 0 would name the first mode.
    return 0;
}

int GameLibSetGameSpeed(lua_State* L)
{
    const float fSpeed = Script::CheckFloat(L, 1);
    GameFramework::Instance();
    Vision::Timer.SetSlowMotionTimeScale(fSpeed);
    // Any speed other than exactly 1 counts as slow motion, so 2 switches it on just as 0.5 does.
    // The scale is set first so that it is in place when the switch turns on.
    Vision::Timer.SetSlowMotion(fSpeed != 1.0f);
    return 0;
}

int GameLibGetGameSpeed(lua_State* L)
{
    GameFramework::Instance();
    // Reads the scale and not the switch; SetGameSpeed sets both together.
    Script::PushFloat(L, Vision::Timer.GetSlowMotionTimeScale());
    return 1;
}

// GameLib.AddEventListener / RemoveEventListener(object, event id): through the object's
// event-handler component on the framework's event handler; nothing for an object without one.
template <bool ADD> int GameLibEventListener(lua_State* L)
{
    VisTypedEngineObject_cl* pObject =
        Script::CheckObject(L, 1, VisTypedEngineObject_cl::GetClassTypeId(),
                            "Expected native object of type VisTypedEngineObject_cl*");
    const int iEventID = Script::CheckInt(L, 2);
    // The component is what gets registered, not the object, so removal has to find the same
    // component and use the same event id.
    auto* pComponent = pObject->GetComponentOfType<Nimbral::EventHandlerComponent>();
    if (!pComponent)
        return 0;
    Nimbral::EventListeners& events = GameFramework::Instance().GetEventHandler();
    if (ADD)
        events.AddEventListener(pComponent, iEventID);
    else
        events.RemoveEventListener(pComponent, iEventID);
    return 0;
}

int GameLibDoEvent(lua_State* L)
{
    const int iEventID = Script::CheckInt(L, 1);
    GameFramework::Instance().GetEventHandler().DoEvent(iEventID);
    return 0;
}

int GameLibIsInMultiplayerGame(lua_State* L)
{
    const NetworkPeer* pPeer = SteamManager::ms_instance.GetNetworkPeer();
    // No peer, or a peer whose game is not running, answers false.
    lua_pushboolean(L, pPeer && pPeer->IsGameRunning());
    return 1;
}

int GameLibIsInEditor(lua_State* L)
{
    const Nimbral::Framework* pFramework = Nimbral::Framework::GetInstance();
    // The editor is recognised by the framework's reduced mode; with no framework the answer is
    // false.
    lua_pushboolean(L, pFramework && pFramework->IsReducedMode());
    return 1;
}

int GameLibSetDrawFootprints(lua_State* L)
{
    BuilderManager::sm_singleton.SetDrawFootprints(Script::CheckBool(L, 1));
    lua_pushnil(L);
    return 1;
}

// GameLib.TraceLineFromMouse(): the ground or building under the mouse, then nil.
int GameLibTraceLineFromMouse(lua_State* L)
{
    // Only the position is passed on, so the script does not learn what the trace met.
    LUA_CreateVector3(L, GameFramework::Instance().TraceLineFromMouse(true).m_vPosition);
    lua_pushnil(L);
    return 2;
}
} // namespace

const luaL_Reg GameLib_SystemEntries[] = {
    {"SecondsToTicks", &GameLibSecondsToTicks},
    {"TicksToSeconds", &GameLibTicksToSeconds},
    {"SetResolution", &GameLibSetResolution},
    {"GetAdapterModeCount", &GameLibGetAdapterModeCount},
    {"GetAdapterMode", &GameLibGetAdapterMode},
    {"GetCurrentAdapterModeIndex", &GameLibGetCurrentAdapterModeIndex},
    {"SetGameSpeed", &GameLibSetGameSpeed},
    {"GetGameSpeed", &GameLibGetGameSpeed},
    {"AddEventListener", &GameLibEventListener<true>},
    {"RemoveEventListener", &GameLibEventListener<false>},
    {"DoEvent", &GameLibDoEvent},
    {"IsInMultiplayerGame", &GameLibIsInMultiplayerGame},
    {"IsInEditor", &GameLibIsInEditor},
    {"SetDrawFootprints", &GameLibSetDrawFootprints},
    {"TraceLineFromMouse", &GameLibTraceLineFromMouse},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
