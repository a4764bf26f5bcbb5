#pragma once
// The engine's script plug-in: what the game's bindings use to turn script values into engine
// values and native objects into script proxies, and to register value types and class tables.
//
// Proxies. A native object reaches scripts as one proxy per live object: a full userdata holding
// a weak reference, kept in a weak-valued cache (the one made last waits in a slot of its own
// until the next is made), so one object always gives the same value (a usable table key) and a script that
// keeps it past the object's death holds a dead proxy that every read reports as "no object", never a
// dangling pointer. The proxy's metatable is that of the most derived class with a class table; methods of
// the class and its parents answer on it. Only a held proxy (below) has a finaliser: the collector frees
// every other one outright.
//
// Script holds. An object a script factory makes is held for the script outside its reference
// count, so counts read elsewhere stay what they were. The hold ends when the proxy is collected
// or the script destroys the object; an object then unreferenced is deleted at the next frame
// step (ProcessReleasedHolds), in the order the holds ended, never inside the collector.
//
// Metatables. Every metatable given to scripts (a proxy's, a value type's, a class table's) has a
// __metatable field: getmetatable answers that, and setmetatable is refused. So no script can
// put a finaliser (__gc) on any value: the interpreter runs finalisers at whichever later
// allocation starts a collection, outside any protected call (an error there ends the process)
// and with the count hook off (a loop there never meets the instruction budget). The only
// finalisers are the plug-in's own, which neither raise nor loop.
//
// Numbers. Scripts see the game's single-precision numbers: every number read or pushed goes
// through float. Readers never use Lua's coercions: "3" is no int and 3 is no string.

#include "vision/VColor.h"
#include "vision/VRefCounter.h"
#include "vision/VisBoundingBox.h"
#include "vision/VisVector.h"

#include <lua.hpp>

#include <cstdint>

class VisTypedEngineObject_cl;
class VScriptComponent;
struct VType;

// Script description of one native class: its name (the native class's own), its parent
// description and its methods (a luaL_Reg list ended by a null name, or null for none).
struct NativeClassInfo
{
    const char* m_szClassName;
    NativeClassInfo* m_pParent;
    const luaL_Reg* m_pMethods;
};

// A value type: the metatable stored in the registry under its name with the entries, and a
// global constructor.
struct VLUATypeInfo
{
    const char* m_szMetatableName;
    const luaL_Reg* m_pEntries;
    const char* m_szConstructorName;
    lua_CFunction m_pfnConstructor;
};

// The engine's own class descriptions, parents of the game's class tables.
extern NativeClassInfo VisTypedEngineObject_info;
extern NativeClassInfo IVObjectComponent_info;
extern NativeClassInfo VisObject3D_info;

// Registry names of the engine's script vector and box.
inline constexpr const char* LUA_VECTOR3_METATABLE = "vector3";
inline constexpr const char* LUA_BOUNDINGBOX_METATABLE = "boundingbox";

// luaL_register(L, nullptr, pEntries) for native functions that may write the world: each is
// set into the table at the top of the stack behind a step that notes a world write
// (VWorldWrites) before it runs, so work computed ahead knows a script may have changed what it
// read. Every function the game hands scripts is registered so.
void LUA_RegisterNoted(lua_State* L, const luaL_Reg* pEntries);

// Registers the vector and box types (metatables and the globals Vector3 and BoundingBox) and
// the proxy tables. Run by the script manager when it opens the master state.
void LUA_OpenPlugin(lua_State* L);

// Stores the type's metatable in the registry and its constructor as a global. The accessor is
// the engine's user-data hook; the game passes none.
void LUA_OpenLibrary(lua_State* L, const VLUATypeInfo* pInfo, void* pAccessor = nullptr);
// Makes the global class table of the description (and the tables of parents not made yet,
// engine classes only in the registry); objects of the class then get proxies whose methods are
// the class's and its parents'.
void LUA_CreateWrapperClass(lua_State* L, const NativeClassInfo* pInfo);
// Pushes the class table of a class name made by LUA_CreateWrapperClass, or nil.
void LUA_PushClassTable(lua_State* L, const char* szClassName);

// The live native object behind a proxy at a stack position; null for anything else (a dead
// proxy, another value, a missing argument).
VisTypedEngineObject_cl* LUA_GetNativeObject(lua_State* L, int iIndex);
// The same, only when the object is of the class or derived from it.
VisTypedEngineObject_cl* LUA_GetNativeObject(lua_State* L, int iIndex, const VType* pType);
template <class T> T* LUA_GetNativeObject(lua_State* L, int iIndex)
{
    return static_cast<T*>(LUA_GetNativeObject(L, iIndex, T::GetClassTypeId()));
}

// Readers: true and the value when the script value is of that kind; false otherwise, the output
// untouched. An int passes through float (saturating at its range) and is then truncated toward
// zero, saturating beyond 32 bits; NaN and infinity are no int. A string points into the script
// value, valid while that value is on the stack.
bool LUA_GetValue(lua_State* L, int iIndex, int& iValue);
bool LUA_GetValue(lua_State* L, int iIndex, bool& bValue);
bool LUA_GetValue(lua_State* L, int iIndex, float& fValue);
bool LUA_GetValue(lua_State* L, int iIndex, const char*& szValue);
bool LUA_GetValue(lua_State* L, int iIndex, VisVector_cl& vValue);
bool LUA_GetValue(lua_State* L, int iIndex, VisBoundingBox_cl& bbValue);
bool LUA_GetValue(lua_State* L, int iIndex, VColorRef& colorValue);
bool LUA_GetValue(lua_State* L, int iIndex, VisTypedEngineObject_cl*& pValue);

// The memory of a userdata whose metatable is the registry entry of that name; null otherwise.
// Never raises.
void* LUA_TestUserData(lua_State* L, int iIndex, const char* szMetatableName);
// Inside __index (value at 1, key at 2): pushes the entry of the key in the value's metatable.
void LUA_GetFunction(lua_State* L);
// Pushes a new table whose values are weak (the collector clears an entry whose value nothing
// else holds), kept in the registry under szKey as well: a cache that never keeps what it holds
// alive.
void LUA_NewWeakValuedRegistryTable(lua_State* L, const char* szKey);

// Pushes the proxy of the component's owner (nil without a component or owner).
void LUA_PushObjectProxy(lua_State* L, VScriptComponent* pComponent);
// Pushes the proxy of an object (nil for null). With bScriptHold the object is held for the
// script from now on (see above).
void LUA_PushObjectProxy(lua_State* L, VisTypedEngineObject_cl* pObject, bool bScriptHold = false);
// Several proxies pushed in a row (a call into a script: its self and its object arguments) read
// the proxy cache once: LUA_PushProxyCache pushes it, and LUA_PushObjectProxyFromCache pushes
// the proxy of an object (nil for null; no hold) as LUA_PushObjectProxy does, with the cache at
// that (absolute) stack position.
void LUA_PushProxyCache(lua_State* L);
void LUA_PushObjectProxyFromCache(lua_State* L, int iCacheIndex, VisTypedEngineObject_cl* pObject);
// A proxy's memory starts with the weak-reference block of its object: whoever finds a userdata
// at a block's place in the proxy cache tells by this whether it is that object's proxy.
inline VWeakRefBlock* LUA_ProxyBlock(const void* pProxy)
{
    return *static_cast<VWeakRefBlock* const*>(pProxy);
}
// Ends the script's hold of an object the script destroys; its proxy goes on reading "no object"
// once the object is gone.
void LUA_ReleaseScriptHold(VisTypedEngineObject_cl* pObject);
// Deletes the objects whose holds ended and that nothing else references. Once per frame.
void LUA_ProcessReleasedHolds();
// Forgets every hold and proxy class (the master state is closing).
void LUA_ResetPlugin();

void LUA_CreateVector3(lua_State* L, const VisVector_cl& v);
void LUA_CreateBoundingBox(lua_State* L, const VisBoundingBox_cl& bb);

// Numbers out, through float as the game's script engine held them.
void LUA_PushFloat(lua_State* L, double dValue);
// Saturating double to float: finite values beyond float's range become its largest value.
float LUA_ToFloat(double dValue);
