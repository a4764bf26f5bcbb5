// The small class tables of an entity's attachments: the placement preview (GameEntityProxy),
// the fading colour highlight (HighlightComponent) and the flag on its pole (FlagComponent).
//
// A component's proxy is weak like an entity's, and a component that has left its owner reads
// as missing too: the tables act on components that are part of an entity.

#include "entities/FlagComponent.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityProxy.h"
#include "entities/HighlightComponent.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
// Lets scripts drive placement previews, highlights and flags. The highlight and flag functions
// fetch their object through CheckComponent, which refuses one without an owner, while the preview
// is checked for its type alone. Further arguments are read before the component is touched, so a
// bad one leaves it unchanged. Flag actions without arguments share one template, and the tables
// at the end give the functions their script names.
constexpr const char* PROXY_MESSAGE = "Expected native object of type GameEntityProxy *";
constexpr const char* HIGHLIGHT_MESSAGE = "Expected native object of type HighlightComponent *";
constexpr const char* FLAG_MESSAGE = "Expected native object of type FlagComponent*";

// The component at position 1, reported as missing when it has no owner.
template <class T> T* CheckComponent(lua_State* L, const char* szMessage)
{
    T* pComponent = Script::CheckObject<T>(L, 1, szMessage);
    // The object can still exist after it has left its entity, so the type check above is not
    // enough. ArgError does not come back, and the return below is reached with an owned
    // component.
    if (!pComponent->GetOwner())
        Script::ArgError(L, 1, szMessage);
    return pComponent;
}

int ProxySetDefinition(lua_State* L)
{
    GameEntityProxy* pProxy = Script::CheckObject<GameEntityProxy>(L, 1, PROXY_MESSAGE);
    const char* szName = Script::CheckString(L, 2);
    // Scripts name the definition by text; the manager turns the name into the definition, and its
    // result goes to the proxy as it is.
    pProxy->SetDefinition(GameEntityManager::sm_singleton.GetDefinition(szName));
    return 0;
}

HighlightComponent* Highlight(lua_State* L)
{
    return CheckComponent<HighlightComponent>(L, HIGHLIGHT_MESSAGE);
}

int HighlightSetActive(lua_State* L)
{
    HighlightComponent* pHighlight = Highlight(L);
    const bool bActive = Script::CheckBool(L, 2);
    pHighlight->SetActive(bActive);
    return 0;
}

int HighlightSetColor(lua_State* L)
{
    HighlightComponent* pHighlight = Highlight(L);
    // The colour is read by hand with LUA_GetValue, which answers false when the value is no
    // colour. The highlight is changed after that test, so it keeps its old colour on an error.
    VColorRef colour;
    if (!LUA_GetValue(L, 2, colour))
        Script::ArgError(L, 3, "Expected VColorRef");
    pHighlight->SetColor(colour);
    return 0;
}

int HighlightSetExponent(lua_State* L)
{
    HighlightComponent* pHighlight = Highlight(L);
    const float fExponent = Script::CheckFloat(L, 2);
    pHighlight->SetExponent(fExponent);
    return 0;
}

FlagComponent* Flag(lua_State* L)
{
    return CheckComponent<FlagComponent>(L, FLAG_MESSAGE);
}

int FlagSetPoints(lua_State* L)
{
    FlagComponent* pFlag = Flag(L);
    // The order matters: the lowered point comes first, the raised one second, and both are plain
    // vectors, so swapping them raises no error. Both are read before SetPoints, so the flag never
    // gets one new point and one old.
    const VisVector_cl vLowered = Script::CheckVector(L, 2);
    const VisVector_cl vRaised = Script::CheckVector(L, 3);
    pFlag->SetPoints(vLowered, vRaised);
    return 0;
}

// Each action named as the template argument yields its own function with the signature Lua needs,
// so five rows of the table need no wrapper of their own. It fits members that take nothing and
// return nothing; IsRaised and IsLowered have a result to push and are written out below.
template <void (FlagComponent::*ACTION)()> int FlagAction(lua_State* L)
{
    (Flag(L)->*ACTION)();
    return 0;
}

int FlagIsRaised(lua_State* L)
{
    lua_pushboolean(L, Flag(L)->IsRaised());
    return 1;
}

int FlagIsLowered(lua_State* L)
{
    lua_pushboolean(L, Flag(L)->IsLowered());
    return 1;
}

// Answers a single number, not a vector, and SetPosition takes the same kind of value. The vectors
// at the two ends are set through SetPoints.
int FlagGetPosition(lua_State* L)
{
    Script::PushFloat(L, Flag(L)->GetPosition());
    return 1;
}

int FlagSetPosition(lua_State* L)
{
    FlagComponent* pFlag = Flag(L);
    const float fPosition = Script::CheckFloat(L, 2);
    pFlag->SetPosition(fPosition);
    return 0;
}

int FlagSetTransitionTime(lua_State* L)
{
    FlagComponent* pFlag = Flag(L);
    const float fSeconds = Script::CheckFloat(L, 2);
    pFlag->SetTransitionTime(fSeconds);
    return 0;
}
} // namespace

const luaL_Reg GameEntityProxy_Entries[] = {
    {"SetDefinition", &ProxySetDefinition},
    {nullptr, nullptr},
};

const luaL_Reg HighlightComponent_Entries[] = {
    {"SetActive", &HighlightSetActive},
    {"SetColor", &HighlightSetColor},
    {"SetExponent", &HighlightSetExponent},
    {nullptr, nullptr},
};

const luaL_Reg FlagComponent_Entries[] = {
    {"SetPoints", &FlagSetPoints},
    {"StartRaising", &FlagAction<&FlagComponent::StartRaising>},
    {"StartLowering", &FlagAction<&FlagComponent::StartLowering>},
    {"SetAsRaised", &FlagAction<&FlagComponent::SetAsRaised>},
    {"SetAsLowered", &FlagAction<&FlagComponent::SetAsLowered>},
    {"Pause", &FlagAction<&FlagComponent::Pause>},
    {"IsRaised", &FlagIsRaised},
    {"IsLowered", &FlagIsLowered},
    {"GetPosition", &FlagGetPosition},
    {"SetPosition", &FlagSetPosition},
    {"SetTransitionTime", &FlagSetTransitionTime},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
