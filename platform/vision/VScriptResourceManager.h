#pragma once
// The engine's script manager: owner of the one master Lua 5.1 state on which every game
// script runs. Libraries are registered on it once; each script instance is an environment
// table on it, not a state of its own, so native objects and registered tables are shared.
//
// It also holds the two routines that carry native objects across the script boundary. The
// default ones are the script plug-in's class proxies (VScriptLua.h: one weak proxy per live
// object, so a script that keeps an object past its death reads no object, never a dangling
// pointer); tests may swap them through SetObjectProxyFunctions.

#include "vision/VisVector.h"

#include <cstdint>

struct lua_State;
class VisTypedEngineObject_cl;
class VScriptComponent;

class VScriptResourceManager
{
public:
    // Pushes the script value of an object (nil for null); must leave exactly one value.
    using PushObjectFunc = void (*)(lua_State* pState, VisTypedEngineObject_cl* pObject);
    // The native object behind the script value at a stack position, or null for any other
    // value. Must not raise a script error.
    using GetObjectFunc = VisTypedEngineObject_cl* (*)(lua_State* pState, int iIndex);

    static VScriptResourceManager& Instance();

    // The master state, made with its standard libraries on first request.
    lua_State* GetMasterState();
    bool HasMasterState() const { return m_pState != nullptr; }
    // Bumped whenever the master state is closed: an instance made on an older state is dead.
    uint32_t GetStateGeneration() const { return m_iGeneration; }

    // The script component of an object, or null.
    static VScriptComponent* GetScriptComponent(VisTypedEngineObject_cl* pObject);

    void SetObjectProxyFunctions(PushObjectFunc pfnPush, GetObjectFunc pfnGet);
    void PushObject(lua_State* pState, VisTypedEngineObject_cl* pObject) const
    {
        m_pfnPushObject(pState, pObject);
    }
    VisTypedEngineObject_cl* GetNativeObject(lua_State* pState, int iIndex) const
    {
        return m_pfnGetObject(pState, iIndex);
    }

    // Vectors cross as the plug-in's "vector3" values (numbers through float). GetVector is
    // false, and leaves the output alone, for other values.
    static void PushVector(lua_State* pState, const VisVector_cl& v);
    static bool GetVector(lua_State* pState, int iIndex, VisVector_cl& v);

    // While one of these lives the script state's garbage collector does not run: loading a
    // game makes thousands of script instances that all stay, so collecting meanwhile only
    // walks the growing state again and again. The collector resumes (and catches up on its
    // own pace) when the last one goes.
    class ScopedCollectorPause
    {
    public:
        ScopedCollectorPause();
        ~ScopedCollectorPause();
        ScopedCollectorPause(const ScopedCollectorPause&) = delete;
        ScopedCollectorPause& operator=(const ScopedCollectorPause&) = delete;
    };

    // Closes the master state (every instance on it dies) and restores the default proxies.
    void Reset();

private:
    VScriptResourceManager();

    void OpenLibraries();

    lua_State* m_pState = nullptr;
    uint32_t m_iGeneration = 1;
    int m_iCollectorPauses = 0;
    PushObjectFunc m_pfnPushObject;
    GetObjectFunc m_pfnGetObject;
};

namespace Vision
{
// The engine's script manager; the stand-in always has one.
VScriptResourceManager* GetScriptManager();
} // namespace Vision
