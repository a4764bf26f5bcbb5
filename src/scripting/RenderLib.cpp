// RenderLib: the targeting scripts drive the projected ground cursor, and the time-of-day and
// cut-scene scripts the tone-mapping curve of the renderer's post-processing. The lobby browser's
// sort methods (LobbySortMethod) land in this table too, by the order of the registration.

#include "framework/GameFramework.h"
#include "input/ProjectedCursor.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VisError.h"
#include "vision/VisRenderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace TorvaneBase
{
namespace
{
// The value a script passes for a tone-mapping parameter it wants to keep.
constexpr float KEEP_VALUE = -99999.0f;

ProjectedCursor& Cursor()
{
    return ProjectedCursor::sm_instance;
}

// The curve of the tone-mapping post-process: its type, four parameters and the tint the result
// is multiplied by.
struct Tone_s
{
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    VColorRef tint{255, 255, 255, 255};
};

// The post-process keeps what it was told: the curve is that of its last "SetToneMapping" (type,
// a, b, c, the tint's four channels, d), or the one it was created with (type, a, b, c, d).
Tone_s CurrentTone(const VPostProcessToneMapping* pToneMapping)
{
    Tone_s tone;
    if (const VisRecordedState::Call* pSet = pToneMapping->FindCall("SetToneMapping");
        pSet && pSet->m_Values.size() == 9)
    {
        const std::vector<float>& v = pSet->m_Values;
        tone.a = v[1];
        tone.b = v[2];
        tone.c = v[3];
        tone.tint = VColorRef(static_cast<uint8_t>(v[4]), static_cast<uint8_t>(v[5]),
                              static_cast<uint8_t>(v[6]), static_cast<uint8_t>(v[7]));
        tone.d = v[8];
    }
    else if (const VisRecordedState::Call* pCreate = pToneMapping->FindCall("Create");
             pCreate && pCreate->m_Values.size() == 5)
    {
        tone.a = pCreate->m_Values[1];
        tone.b = pCreate->m_Values[2];
        tone.c = pCreate->m_Values[3];
        tone.d = pCreate->m_Values[4];
    }
    return tone;
}

// SetToneMapping of the post-process with the curve type 1.
void SetToneMapping(VPostProcessToneMapping* pToneMapping, const Tone_s& tone)
{
    pToneMapping->Record("SetToneMapping",
                         {1.0f, tone.a, tone.b, tone.c, float(tone.tint.r), float(tone.tint.g),
                          float(tone.tint.b), float(tone.tint.a), tone.d});
}

// The renderer's tone-mapping post-process, or null while the renderer is not set up or has none.
VPostProcessToneMapping* ToneMapping()
{
    const VDeferredRenderingSystem* pNode = GameFramework::Instance().GetDeferredSystem();
    return pNode ? pNode->GetPostProcess<VPostProcessToneMapping>() : nullptr;
}

int SetProjectedCursorEnabled(lua_State* L)
{
    const bool bOn = Script::CheckBool(L, 1);
    Vision::Error.SystemMessage("Setting Projected Cursor: %s", bOn ? "ON" : "OFF");
    Cursor().SetEnabled(bOn);
    return 0;
}

// A channel outside 0 to 255 is held at the nearer end rather than wrapped into another colour.
uint8_t Channel(int iValue)
{
    return static_cast<uint8_t>(std::clamp(iValue, 0, 255));
}

int SetProjectedCursorColor(lua_State* L)
{
    const int iRed = Script::CheckInt(L, 1);
    const int iGreen = Script::CheckInt(L, 2);
    const int iBlue = Script::CheckInt(L, 3);
    const int iAlpha = Script::OptInt(L, 4, 255);
    Vision::Error.SystemMessage("Setting Projected Cursor color: %d %d %d", iRed, iGreen, iBlue);
    Cursor().SetColour(VColorRef(Channel(iRed), Channel(iGreen), Channel(iBlue), Channel(iAlpha)));
    return 0;
}

int SetProjectedCursorLookat(lua_State* L)
{
    const bool bOn = Script::CheckBool(L, 1);
    const VisVector_cl vPoint = Script::CheckVector(L, 2);
    Vision::Error.SystemMessage("Setting Projected Cursor lookat");
    Cursor().SetLookAt(bOn, bOn ? vPoint : Cursor().GetLookAt());
    return 0;
}

int ProjectCursor(lua_State* L)
{
    (void)L;
    Vision::Error.SystemMessage("Projecting Cursor!");
    Cursor().Update();
    return 0;
}

// An optional parameter: the current value for a missing argument, one that is not a number
// (NaN included) and the keep value.
float ToneValue(lua_State* L, int iPosition, float fCurrent)
{
    float fValue = fCurrent;
    if (!LUA_GetValue(L, iPosition, fValue) || std::isnan(fValue) || fValue == KEEP_VALUE)
        return fCurrent;
    return fValue;
}

int SetToneMapParams(lua_State* L)
{
    VPostProcessToneMapping* pToneMapping = ToneMapping();
    if (!pToneMapping)
        return 0;
    Tone_s tone = CurrentTone(pToneMapping);
    tone.a = ToneValue(L, 1, tone.a);
    tone.b = ToneValue(L, 2, tone.b);
    tone.c = ToneValue(L, 3, tone.c);
    // The tint: nil keeps it; absent, or anything but a colour, is opaque white.
    if (!(lua_gettop(L) >= 4 && lua_isnil(L, 4)))
    {
        tone.tint = VColorRef(255, 255, 255, 255);
        LUA_GetValue(L, 4, tone.tint);
    }
    tone.d = ToneValue(L, 5, tone.d);
    SetToneMapping(pToneMapping, tone);
    return 0;
}

int GetToneMapParams(lua_State* L)
{
    const VPostProcessToneMapping* pToneMapping = ToneMapping();
    if (!pToneMapping)
    {
        lua_pushnil(L);
        return 1;
    }
    const Tone_s tone = CurrentTone(pToneMapping);
    Script::PushFloat(L, tone.a);
    Script::PushFloat(L, tone.b);
    Script::PushFloat(L, tone.c);
    Script::PushFloat(L, tone.d);
    return 4;
}
} // namespace

const luaL_Reg RenderLib_Entries[] = {
    {"SetProjectedCursorEnabled", &SetProjectedCursorEnabled},
    {"SetProjectedCursorColor", &SetProjectedCursorColor},
    {"GetProjectedCursorPosition", &GetProjectedCursorPosition},
    {"SetProjectedCursorLookat", &SetProjectedCursorLookat},
    {"ProjectCursor", &ProjectCursor},
    {"SetToneMapParams", &SetToneMapParams},
    {"GetToneMapParams", &GetToneMapParams},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
