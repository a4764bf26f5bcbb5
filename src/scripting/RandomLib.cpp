// RandomLib: scripts' random numbers. Six functions draw from the synchronised "Gameplay"
// generator, which every peer reseeds from the tick each simulation tick, so they belong inside
// ticks (the generator's own guard warns outside one); LocalRand draws from the "Local"
// generator, for presentation only.

#include "framework/GameFramework.h"
#include "nimbral/RandomMath.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
namespace
{
Nimbral::MTRandGenerator& Gameplay()
{
    return GameFramework::Instance().GetGameplayRNG();
}

int GetNormalizedRand(lua_State* L)
{
    Script::PushFloat(L, Gameplay().GetRandomFloat());
    return 1;
}

int GetNormalizedRandNeg(lua_State* L)
{
    Script::PushFloat(L, Gameplay().GetRandomFloat() * 2.0f - 1.0f);
    return 1;
}

// Equal bounds give the bound without a draw; reversed bounds follow the generator's own rule.
int GetRandRange(lua_State* L)
{
    const int iLow = Script::CheckInt(L, 1);
    const int iHigh = Script::CheckInt(L, 2);
    Script::PushInt(L, iLow == iHigh ? iLow : Gameplay().GetRandomInt(iLow, iHigh));
    return 1;
}

int GetRandFloatRange(lua_State* L)
{
    const float fLow = Script::CheckFloat(L, 1);
    const float fHigh = Script::CheckFloat(L, 2);
    Script::PushFloat(L, fLow == fHigh ? fLow : Gameplay().GetRandomFloat(fLow, fHigh));
    return 1;
}

int GetGaussianRand(lua_State* L)
{
    Script::PushFloat(L, Nimbral::Math::GaussianRand(Gameplay()));
    return 1;
}

int GetRandomPointOnArc(lua_State* L)
{
    const VisVector_cl vCentre = Script::CheckVector(L, 1);
    const float fA = Script::CheckFloat(L, 2);
    const float fB = Script::CheckFloat(L, 3);
    const float fC = Script::CheckFloat(L, 4);
    LUA_CreateVector3(L, Nimbral::Math::GetRandomPointOnArc(vCentre, fA, fB, fC, Gameplay()));
    return 1;
}

// No arguments: a unit draw; n: 1 to n (1 itself without a draw); a, b: a to b (a without a draw
// when equal); more: 1. Every argument must be a number.
int LocalRand(lua_State* L)
{
    const int iCount = lua_gettop(L);
    for (int i = 1; i <= iCount; ++i)
    {
        if (lua_type(L, i) != LUA_TNUMBER)
        {
            Vision::Error.SystemMessage("%s: Invalid parameters given (must be no parameters or 1 or 2 ints)",
                                        "LocalRand");
            return 0;
        }
    }
    Nimbral::MTRandGenerator& local = GameFramework::Instance().GetLocalRNG();
    if (iCount == 0)
    {
        Script::PushFloat(L, local.GetRandomFloat());
        return 1;
    }
    if (iCount == 1)
    {
        const int n = Script::CheckInt(L, 1);
        Script::PushInt(L, n == 1 ? 1 : local.GetRandomInt(1, n));
        return 1;
    }
    if (iCount == 2)
    {
        const int a = Script::CheckInt(L, 1);
        const int b = Script::CheckInt(L, 2);
        Script::PushInt(L, a == b ? a : local.GetRandomInt(a, b));
        return 1;
    }
    Script::PushInt(L, 1);
    return 1;
}
} // namespace

const luaL_Reg RandomLib_Entries[] = {
    {"GetNormalizedRand", &GetNormalizedRand},
    {"GetNormalizedRandNeg", &GetNormalizedRandNeg},
    {"GetRandRange", &GetRandRange},
    {"GetRandFloatRange", &GetRandFloatRange},
    {"GetGaussianRand", &GetGaussianRand},
    {"GetRandomPointOnArc", &GetRandomPointOnArc},
    {"LocalRand", &LocalRand},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
