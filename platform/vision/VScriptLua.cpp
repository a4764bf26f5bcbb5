#include "vision/VScriptLua.h"

#include "vision/VScriptComponent.h"
#include "vision/VWorldWrites.h"
#include "vision/VisTypedEngineObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

// Every C function below is called from Lua, whose errors unwind with longjmp: they read and
// check their arguments into plain values first and construct no object with a destructor.

NativeClassInfo VisTypedEngineObject_info = {"VisTypedEngineObject_cl", nullptr, nullptr};
NativeClassInfo IVObjectComponent_info = {"IVObjectComponent", &VisTypedEngineObject_info, nullptr};
NativeClassInfo VisObject3D_info = {"VisObject3D_cl", &VisTypedEngineObject_info, nullptr};

namespace
{
// Registry keys.
const char* const PROXY_CACHE = "VScriptProxyCache";
const char* const CLASS_PREFIX = "VScriptClass:";
const char* const PROXY_PREFIX = "VScriptProxy:";
// A proxy metatable holds the address of s_ProxyMark at index 1: slot 1 of the table's array
// part, the cheapest lookup there is, and a light userdata, which scripts can neither make nor
// reach. A script's own userdata (newproxy(true) gives one with a metatable the script may
// fill) can therefore never pass for a proxy, whose memory would then be read past its end.
constexpr int PROXY_MARK = 1;
const char s_ProxyMark = 0;

// A proxy reads its object through the object's weak-reference block. The plug-in keeps a
// reference to the block for every proxy (see ProxyBlocks_s), so a plain proxy needs no
// finaliser and the collector frees it in the cycle that finds it unreachable. A held proxy
// also owns a reference of its own and has a finaliser, which ends the hold and lets its own
// reference go: it must find its object even after the plug-in's reference is gone.
struct Proxy_s
{
    VWeakRefBlock* m_pBlock; // first: LUA_ProxyBlock reads it
    bool m_bHeld;
};
static_assert(std::is_standard_layout_v<Proxy_s> && offsetof(Proxy_s, m_pBlock) == 0);

// The two proxy metatables of a class: a plain proxy's, and a held proxy's, which adds the
// finaliser. Alike in everything else (the same __index, __eq, __tostring and __metatable
// values), so a proxy keeps its methods and comparisons when a hold begins.
struct ProxyMetatables_s
{
    int m_iPlain = LUA_NOREF;
    int m_iHeld = LUA_NOREF;
};

// Per master state: the proxy metatable reference of each class name with a class table, and
// of each type record already resolved (lookups only, never iterated).
struct PluginState_s
{
    lua_State* m_pState = nullptr;
    std::map<std::string, ProxyMetatables_s> m_ClassMetatables;
    std::map<const VType*, ProxyMetatables_s> m_TypeMetatables;
    int m_iCacheRef = LUA_NOREF;
    // The type resolved last and its metatable: objects of one class are pushed in runs.
    const VType* m_pLastType = nullptr;
    ProxyMetatables_s m_LastTypeRefs;
    // Registry references of value-type metatables by the address of the name asked for: the
    // type test runs on every argument, and an integer lookup beats hashing the name each time.
    struct TypeRef_s
    {
        const char* m_szName;
        int m_iRef;
    };
    TypeRef_s m_TypeRefs[16] = {};
    int m_iTypeRefCount = 0;
    // The registry slot of the newest proxy (see RetireNewest).
    int m_iNewestRef = LUA_NOREF;
    // The pinned proxy and its registry slot (see ToProxy).
    int m_iPinnedRef = LUA_NOREF;
    Proxy_s* m_pPinned = nullptr;
    // The state's registry: every thread of one state shares it.
    const void* m_pRegistry = nullptr;
    // Set by the canary's finaliser (see ProxyBlocks_s); the first new proxy sets a canary.
    bool m_bCycleEnded = true;
    int m_iCanaryMetatableRef = LUA_NOREF;
};
// At namespace scope rather than made on first use: it is read several times in every push and
// argument test, and the test of a first use cost more than the read.
PluginState_s s_plugin;
PluginState_s& Plugin()
{
    return s_plugin;
}

// Objects whose script hold ended, in the order the holds ended. A hold can still end after the
// last frame took them (a scan let go while the world is torn down): the process lets go of
// those blocks as it ends, leaving their objects to whoever still owns them.
struct ReleasedHolds_s
{
    std::vector<VWeakRefBlock*> m_Blocks;
    ~ReleasedHolds_s()
    {
        for (VWeakRefBlock* pBlock : m_Blocks)
            pBlock->Release();
    }
};

std::vector<VWeakRefBlock*>& ReleasedHolds()
{
    static ReleasedHolds_s s_released;
    return s_released.m_Blocks;
}

// The plug-in's reference to the block of every proxy made since the state opened, one entry a
// proxy. An entry is let go once its block's proxy is gone from the proxy cache (the collector
// clears a value of the weak cache only when nothing else reaches it), and with the last entry of
// a block its place in the cache (see PushProxyCache) goes back to the free places. The entries
// are swept once per collection cycle: a canary, a userdata nothing reaches, has a finaliser that
// the collector runs in the cycle that finds it unreachable, after it has cleared the cache's
// entries of unreachable proxies; the next new proxy then sweeps and sets a new canary (a flag
// read in passing, where a canary kept in the cache took a lookup for every new proxy). Two
// entries of one block (a proxy collected, a new one made before the sweep) both stay until the
// live proxy goes. Whatever is left goes when the state closes or the process ends.
constexpr size_t MIN_PROXY_BLOCKS = 64;
struct ProxyBlocks_s
{
    std::vector<VWeakRefBlock*> m_Blocks;
    // The block of the newest proxy, which is in no cache (see RetireNewest), and the proxy,
    // kept alive by its registry slot.
    VWeakRefBlock* m_pNewest = nullptr;
    Proxy_s* m_pNewestProxy = nullptr;
    // Places of the proxy cache: the next never given, and those given back.
    int32_t m_iNextSlot = 1;
    std::vector<int32_t> m_FreeSlots;
    int32_t TakeSlot()
    {
        if (m_FreeSlots.empty())
            return m_iNextSlot++;
        const int32_t iSlot = m_FreeSlots.back();
        m_FreeSlots.pop_back();
        return iSlot;
    }
    // The places of a cache that is gone: every block forgets its own.
    void ForgetSlots()
    {
        for (VWeakRefBlock* pBlock : m_Blocks)
            pBlock->m_iProxySlot = 0;
        if (m_pNewest)
            m_pNewest->m_iProxySlot = 0;
        m_iNextSlot = 1;
        m_FreeSlots.clear();
    }
    void ReleaseAll()
    {
        ForgetSlots();
        for (VWeakRefBlock* pBlock : m_Blocks)
            pBlock->Release();
        m_Blocks.clear();
        if (m_pNewest)
            m_pNewest->Release();
        m_pNewest = nullptr;
        m_pNewestProxy = nullptr;
    }
    ~ProxyBlocks_s() { ReleaseAll(); }
};

ProxyBlocks_s& ProxyBlocks()
{
    static ProxyBlocks_s s_blocks;
    return s_blocks;
}

void PushProxy(lua_State* L, VisTypedEngineObject_cl* pObject, bool bScriptHold, int iCacheIndex);

void EndHold(VisTypedEngineObject_cl* pObject)
{
    if (!pObject || !pObject->HasScriptHold())
        return;
    pObject->SetScriptHold(false);
    VWeakRefBlock* pBlock = pObject->GetWeakRefBlock();
    pBlock->AddRef();
    ReleasedHolds().push_back(pBlock);
}

int AbsoluteIndex(lua_State* L, int iIndex)
{
    return (iIndex < 0 && iIndex > LUA_REGISTRYINDEX) ? lua_gettop(L) + iIndex + 1 : iIndex;
}

// Holds a plain proxy in the pinned slot, in place of the one pinned before.
void Pin(lua_State* L, int iIndex, Proxy_s* pProxy)
{
    PluginState_s& plugin = Plugin();
    if (plugin.m_pState != L && lua_topointer(L, LUA_REGISTRYINDEX) != plugin.m_pRegistry)
        return; // a state the plug-in does not serve (yet): nothing of it is kept
    lua_pushvalue(L, iIndex);
    if (plugin.m_iPinnedRef == LUA_NOREF)
        plugin.m_iPinnedRef = luaL_ref(L, LUA_REGISTRYINDEX);
    else
        lua_rawseti(L, LUA_REGISTRYINDEX, plugin.m_iPinnedRef);
    plugin.m_pPinned = pProxy;
}

// Lets go of the pinned proxy (it is about to become a held one).
void Unpin(lua_State* L)
{
    PluginState_s& plugin = Plugin();
    plugin.m_pPinned = nullptr;
    lua_pushboolean(L, 0);
    lua_rawseti(L, LUA_REGISTRYINDEX, plugin.m_iPinnedRef);
}

// The proxy at a stack position, or null. The proxy found here last is pinned: kept in a
// registry slot of its own, so that the collector cannot free it and no other value can take
// its memory while it stays there, and its address alone then tells it apart. A binding most
// often gets the object it got last (a unit's script calls one binding after another on its own
// unit, which is also the self of every call into that script; see LUA_PushObjectProxy), and
// the test of the metatable costs more than the rest of the lookup. Only full userdata have
// addresses in the script state's memory: no light userdata reaches scripts but the mark below,
// which lives in a static. A held proxy is never pinned: the collector must stay free to find
// it unreachable and end its hold.
Proxy_s* ToProxy(lua_State* L, int iIndex)
{
    void* pMemory = lua_touserdata(L, iIndex);
    if (!pMemory)
        return nullptr;
    if (pMemory == Plugin().m_pPinned)
        return static_cast<Proxy_s*>(pMemory);
    if (lua_type(L, iIndex) != LUA_TUSERDATA || !lua_getmetatable(L, iIndex))
        return nullptr;
    lua_rawgeti(L, -1, PROXY_MARK);
    // Only the light userdata of the mark has its address: a full userdata lives in the script
    // state's memory, never at a static's.
    const bool bProxy = lua_touserdata(L, -1) == &s_ProxyMark;
    lua_settop(L, -3);
    if (!bProxy)
        return nullptr;
    auto* pProxy = static_cast<Proxy_s*>(pMemory);
    if (!pProxy->m_bHeld)
        Pin(L, iIndex, pProxy);
    return pProxy;
}

VisTypedEngineObject_cl* ProxyObject(const Proxy_s* pProxy)
{
    if (!pProxy || !pProxy->m_pBlock || !pProxy->m_pBlock->m_pObject)
        return nullptr;
    return static_cast<VisTypedEngineObject_cl*>(pProxy->m_pBlock->m_pObject);
}

int ProxyGc(lua_State* L)
{
    // Only the collector calls this, and only on a held proxy: it is the __gc of held proxy
    // metatables alone, which scripts cannot reach (__metatable hides them and the debug library is not
    // opened), so the proxy test of every other reader is spared here.
    auto* pProxy = lua_type(L, 1) == LUA_TUSERDATA ? static_cast<Proxy_s*>(lua_touserdata(L, 1)) : nullptr;
    if (!pProxy || !pProxy->m_pBlock)
        return 0;
    // Letting go may free the object, which work computed ahead may hold.
    VWorldWrites::Note();
    if (pProxy->m_bHeld)
        EndHold(ProxyObject(pProxy));
    // The held proxy's own reference; it reads no object should it ever be reached again.
    pProxy->m_pBlock->Release();
    pProxy->m_pBlock = nullptr;
    return 0;
}

// One proxy per object makes raw equality the rule; this covers proxies of dead objects, which
// are equal to nothing.
int ProxyEq(lua_State* L)
{
    VisTypedEngineObject_cl* pA = ProxyObject(ToProxy(L, 1));
    VisTypedEngineObject_cl* pB = ProxyObject(ToProxy(L, 2));
    lua_pushboolean(L, pA != nullptr && pA == pB);
    return 1;
}

int ProxyToString(lua_State* L)
{
    VisTypedEngineObject_cl* pObject = ProxyObject(ToProxy(L, 1));
    if (pObject)
        lua_pushfstring(L, "%s: %p", pObject->GetClassName(), static_cast<void*>(pObject));
    else
        lua_pushliteral(L, "[dead native object]");
    return 1;
}

void ChangePluginState(lua_State* L)
{
    PluginState_s& plugin = Plugin();
    // A binding called from a coroutine gets the coroutine's thread: the same state, whose
    // proxies and tables stay as they are.
    const void* pRegistry = L ? lua_topointer(L, LUA_REGISTRYINDEX) : nullptr;
    if (pRegistry && pRegistry == plugin.m_pRegistry)
        return;
    plugin.m_pState = L;
    plugin.m_pRegistry = pRegistry;
    plugin.m_ClassMetatables.clear();
    plugin.m_TypeMetatables.clear();
    plugin.m_pLastType = nullptr;
    plugin.m_iCacheRef = LUA_NOREF;
    plugin.m_iTypeRefCount = 0;
    plugin.m_iNewestRef = LUA_NOREF;
    plugin.m_iPinnedRef = LUA_NOREF;
    plugin.m_pPinned = nullptr;
    plugin.m_bCycleEnded = true;
    plugin.m_iCanaryMetatableRef = LUA_NOREF;
    // The newest proxy is left to the other state like every other: its block joins theirs. Their
    // places were in the other state's cache.
    ProxyBlocks_s& blocks = ProxyBlocks();
    blocks.ForgetSlots();
    if (blocks.m_pNewest)
    {
        blocks.m_Blocks.push_back(blocks.m_pNewest);
        blocks.m_pNewest = nullptr;
        blocks.m_pNewestProxy = nullptr;
    }
}

void CheckPluginState(lua_State* L)
{
    if (Plugin().m_pState != L)
        ChangePluginState(L);
}

// Pushes the registry metatable of a value type (nil when there is none).
void PushTypeMetatable(lua_State* L, const char* szName)
{
    CheckPluginState(L);
    PluginState_s& plugin = Plugin();
    for (int i = 0; i < plugin.m_iTypeRefCount; ++i)
    {
        if (plugin.m_TypeRefs[i].m_szName == szName)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, plugin.m_TypeRefs[i].m_iRef);
            return;
        }
    }
    lua_getfield(L, LUA_REGISTRYINDEX, szName);
    if (lua_istable(L, -1) && plugin.m_iTypeRefCount < static_cast<int>(std::size(plugin.m_TypeRefs)))
    {
        lua_pushvalue(L, -1);
        plugin.m_TypeRefs[plugin.m_iTypeRefCount++] = {szName, luaL_ref(L, LUA_REGISTRYINDEX)};
    }
}

// Makes the class table and proxy metatables of a description (parents first); leaves the stack.
ProxyMetatables_s MakeClass(lua_State* L, const NativeClassInfo* pInfo)
{
    PluginState_s& plugin = Plugin();
    auto it = plugin.m_ClassMetatables.find(pInfo->m_szClassName);
    if (it != plugin.m_ClassMetatables.end())
        return it->second;
    if (pInfo->m_pParent)
        MakeClass(L, pInfo->m_pParent);

    const std::string sClassKey = std::string(CLASS_PREFIX) + pInfo->m_szClassName;
    lua_newtable(L); // the class table: methods
    if (pInfo->m_pMethods)
        LUA_RegisterNoted(L, pInfo->m_pMethods);
    if (pInfo->m_pParent)
    {
        lua_createtable(L, 0, 2);
        lua_getfield(L, LUA_REGISTRYINDEX,
                     (std::string(CLASS_PREFIX) + pInfo->m_pParent->m_szClassName).c_str());
        lua_setfield(L, -2, "__index");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_setmetatable(L, -2);
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, sClassKey.c_str());

    lua_createtable(L, 1, 4); // the plain proxy metatable
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &ProxyEq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, &ProxyToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushstring(L, pInfo->m_szClassName);
    lua_setfield(L, -2, "__metatable");
    lua_pushlightuserdata(L, const_cast<char*>(&s_ProxyMark));
    lua_rawseti(L, -2, PROXY_MARK);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, (std::string(PROXY_PREFIX) + pInfo->m_szClassName).c_str());

    lua_createtable(L, 1, 5); // the held proxy metatable: the plain one's entries and __gc
    for (const char* szKey : {"__index", "__eq", "__tostring", "__metatable"})
    {
        lua_getfield(L, -2, szKey);
        lua_setfield(L, -2, szKey);
    }
    lua_rawgeti(L, -2, PROXY_MARK);
    lua_rawseti(L, -2, PROXY_MARK);
    lua_pushcfunction(L, &ProxyGc);
    lua_setfield(L, -2, "__gc");

    ProxyMetatables_s refs;
    refs.m_iHeld = luaL_ref(L, LUA_REGISTRYINDEX);
    refs.m_iPlain = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    plugin.m_ClassMetatables.emplace(pInfo->m_szClassName, refs);
    return refs;
}

// The proxy metatable references for an object's class: its nearest class with a class table.
ProxyMetatables_s MetatablesFor(lua_State* L, const VType* pType)
{
    PluginState_s& plugin = Plugin();
    if (pType && pType == plugin.m_pLastType)
        return plugin.m_LastTypeRefs;
    auto it = plugin.m_TypeMetatables.find(pType);
    if (it != plugin.m_TypeMetatables.end())
    {
        plugin.m_pLastType = pType;
        plugin.m_LastTypeRefs = it->second;
        return it->second;
    }
    ProxyMetatables_s refs;
    for (const VType* p = pType; p && refs.m_iPlain == LUA_NOREF; p = p->m_pBaseClass)
    {
        auto found = plugin.m_ClassMetatables.find(p->m_lpszClassName);
        if (found != plugin.m_ClassMetatables.end())
            refs = found->second;
    }
    if (refs.m_iPlain == LUA_NOREF)
        refs = MakeClass(L, &VisTypedEngineObject_info);
    plugin.m_TypeMetatables.emplace(pType, refs);
    plugin.m_pLastType = pType;
    plugin.m_LastTypeRefs = refs;
    return refs;
}

int CanaryGc(lua_State* L)
{
    (void)L;
    Plugin().m_bCycleEnded = true;
    return 0;
}

// Once the canary has gone: sets a new one and, with the cache at the top of the stack, lets go
// of the entries whose proxy is gone too.
void SweepProxyBlocks(lua_State* L)
{
    PluginState_s& plugin = Plugin();
    if (!plugin.m_bCycleEnded)
        return;
    lua_newuserdata(L, 1);
    if (plugin.m_iCanaryMetatableRef == LUA_NOREF)
    {
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, &CanaryGc);
        lua_setfield(L, -2, "__gc");
        plugin.m_iCanaryMetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, plugin.m_iCanaryMetatableRef);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    // Only now: a memory error above leaves the flag set, and the next new proxy tries again.
    plugin.m_bCycleEnded = false;
    ProxyBlocks_s& blocks = ProxyBlocks();
    size_t iKept = 0;
    for (VWeakRefBlock* pBlock : blocks.m_Blocks)
    {
        const Proxy_s* pProxy = nullptr;
        if (pBlock->m_iProxySlot != 0)
        {
            lua_rawgeti(L, -1, pBlock->m_iProxySlot);
            pProxy = static_cast<const Proxy_s*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
        }
        if (pProxy && pProxy->m_pBlock == pBlock)
        {
            blocks.m_Blocks[iKept++] = pBlock;
            continue;
        }
        // A second entry of the block (see above) finds its place given back already. The
        // newest proxy may be the block's too: it takes a place of its own when it enters.
        if (pBlock->m_iProxySlot != 0)
        {
            blocks.m_FreeSlots.push_back(pBlock->m_iProxySlot);
            pBlock->m_iProxySlot = 0;
        }
        pBlock->Release();
    }
    blocks.m_Blocks.resize(iKept);
}

// The proxy cache: a weak-valued table of the proxies of live objects, each at the place its
// block keeps (an index of the table's array part, the cheapest lookup there is). A place stays
// with its block while the plug-in holds the block, and a proxy found there is still checked to
// be the block's: the collector may have cleared it.
void PushProxyCache(lua_State* L)
{
    PluginState_s& plugin = Plugin();
    if (plugin.m_iCacheRef == LUA_NOREF)
    {
        LUA_NewWeakValuedRegistryTable(L, PROXY_CACHE);
        plugin.m_iCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, plugin.m_iCacheRef);
}

// Room for one more entry, made before anything that may raise a script error is done.
void ReserveProxyBlock()
{
    ProxyBlocks_s& blocks = ProxyBlocks();
    if (blocks.m_Blocks.size() == blocks.m_Blocks.capacity())
        blocks.m_Blocks.reserve(std::max(MIN_PROXY_BLOCKS, 2 * blocks.m_Blocks.capacity()));
}

// The newest proxy. Most proxies are of objects a script is shown once and drops (a chore in
// the clean-up call as it leaves its stack, an entity among search results): entering each in
// the weak cache, and sweeping its block out again once the collector has cleared it, cost more
// than the proxy itself. So the plain proxy made last waits in a registry slot of its own,
// with the plug-in's reference to its block, and moves on only when the next new proxy takes
// the slot: into the weak cache while its object lives (it may be pushed again), or, its
// object dead, nowhere, since nothing can look it up again: it lets go of the block and reads
// "no object" from then on, as every proxy of a dead object does. The caller has made room for
// one entry of ProxyBlocks, and empties the slot unless it fills it at once.
void RetireNewest(lua_State* L, bool bEmptySlot)
{
    PluginState_s& plugin = Plugin();
    ProxyBlocks_s& blocks = ProxyBlocks();
    VWeakRefBlock* pBlock = blocks.m_pNewest;
    if (!pBlock)
        return;
    Proxy_s* pProxy = blocks.m_pNewestProxy;
    if (pBlock->m_pObject)
    {
        // The block keeps its place from an earlier proxy when the plug-in still holds it.
        if (pBlock->m_iProxySlot == 0)
            pBlock->m_iProxySlot = blocks.TakeSlot();
        PushProxyCache(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, plugin.m_iNewestRef);
        // A memory error here leaves the proxy in its slot, as if nothing had been done (the
        // block keeps the place it was given, for the next try).
        lua_rawseti(L, -2, pBlock->m_iProxySlot);
        lua_pop(L, 1);
        blocks.m_Blocks.push_back(pBlock);
    }
    else
    {
        pProxy->m_pBlock = nullptr;
        pBlock->Release();
    }
    blocks.m_pNewest = nullptr;
    blocks.m_pNewestProxy = nullptr;
    if (bEmptySlot)
    {
        lua_pushboolean(L, 0);
        lua_rawseti(L, LUA_REGISTRYINDEX, plugin.m_iNewestRef);
    }
}

// Makes and pushes the plain proxy of an object that has none, as the newest proxy.
Proxy_s* PushNewProxy(lua_State* L, VisTypedEngineObject_cl* pObject, VWeakRefBlock* pBlock)
{
    PluginState_s& plugin = Plugin();
    const int iMetatable = MetatablesFor(L, pObject->GetTypeId()).m_iPlain;
    if (plugin.m_bCycleEnded)
    {
        PushProxyCache(L);
        SweepProxyBlocks(L);
        lua_pop(L, 1);
    }
    if (plugin.m_iNewestRef == LUA_NOREF)
    {
        lua_pushboolean(L, 0);
        plugin.m_iNewestRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ReserveProxyBlock();
    // The userdata is complete before the reference is taken: an allocation error leaks nothing.
    auto* pProxy = static_cast<Proxy_s*>(lua_newuserdata(L, sizeof(Proxy_s)));
    pProxy->m_pBlock = nullptr;
    pProxy->m_bHeld = false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, iMetatable);
    lua_setmetatable(L, -2);
    RetireNewest(L, false);
    pBlock->AddRef();
    pProxy->m_pBlock = pBlock;
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, plugin.m_iNewestRef);
    ProxyBlocks().m_pNewest = pBlock;
    ProxyBlocks().m_pNewestProxy = pProxy;
    return pProxy;
}

// ---------------------------------------------------------------------------------------------
// vector3 and box

VisVector_cl* ToVector(lua_State* L, int iIndex)
{
    return static_cast<VisVector_cl*>(LUA_TestUserData(L, iIndex, LUA_VECTOR3_METATABLE));
}

// Reads a number argument of the vector type's own entries.
float VectorNumber(lua_State* L, int iIndex)
{
    if (lua_type(L, iIndex) != LUA_TNUMBER)
        luaL_typerror(L, iIndex, "number");
    return LUA_ToFloat(lua_tonumber(L, iIndex));
}

VisVector_cl CheckVector(lua_State* L, int iIndex)
{
    const VisVector_cl* pVector = ToVector(L, iIndex);
    if (!pVector)
        luaL_typerror(L, iIndex, LUA_VECTOR3_METATABLE);
    return *pVector;
}

int VectorIndex(lua_State* L)
{
    const VisVector_cl v = CheckVector(L, 1);
    const char* szKey = lua_tostring(L, 2);
    if (lua_type(L, 2) == LUA_TSTRING && szKey[0] != '\0' && szKey[1] == '\0')
    {
        switch (szKey[0])
        {
        case 'x':
            LUA_PushFloat(L, v.x);
            return 1;
        case 'y':
            LUA_PushFloat(L, v.y);
            return 1;
        case 'z':
            LUA_PushFloat(L, v.z);
            return 1;
        default:
            break;
        }
    }
    LUA_GetFunction(L);
    return 1;
}

int VectorNewIndex(lua_State* L)
{
    VisVector_cl* pVector = ToVector(L, 1);
    if (!pVector)
        luaL_typerror(L, 1, LUA_VECTOR3_METATABLE);
    const char* szKey = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    const float fValue = VectorNumber(L, 3);
    if (std::strcmp(szKey, "x") == 0)
        pVector->x = fValue;
    else if (std::strcmp(szKey, "y") == 0)
        pVector->y = fValue;
    else if (std::strcmp(szKey, "z") == 0)
        pVector->z = fValue;
    else
        luaL_argerror(L, 2, "x, y or z expected");
    return 0;
}

int VectorEq(lua_State* L)
{
    const VisVector_cl* pA = ToVector(L, 1);
    const VisVector_cl* pB = ToVector(L, 2);
    lua_pushboolean(L, pA && pB && *pA == *pB);
    return 1;
}

int VectorAdd(lua_State* L)
{
    const VisVector_cl a = CheckVector(L, 1);
    const VisVector_cl b = CheckVector(L, 2);
    LUA_CreateVector3(L, a + b);
    return 1;
}

int VectorSub(lua_State* L)
{
    const VisVector_cl a = CheckVector(L, 1);
    const VisVector_cl b = CheckVector(L, 2);
    LUA_CreateVector3(L, a - b);
    return 1;
}

int VectorUnm(lua_State* L)
{
    LUA_CreateVector3(L, -CheckVector(L, 1));
    return 1;
}

// vector * number or number * vector.
int VectorMul(lua_State* L)
{
    const bool bVectorFirst = ToVector(L, 1) != nullptr;
    const VisVector_cl v = CheckVector(L, bVectorFirst ? 1 : 2);
    const float f = VectorNumber(L, bVectorFirst ? 2 : 1);
    LUA_CreateVector3(L, v * f);
    return 1;
}

int VectorToString(lua_State* L)
{
    const VisVector_cl v = CheckVector(L, 1);
    char szText[96];
    std::snprintf(szText, sizeof(szText), "(%g, %g, %g)", static_cast<double>(v.x), static_cast<double>(v.y),
                  static_cast<double>(v.z));
    lua_pushstring(L, szText);
    return 1;
}

int VectorGetLength(lua_State* L)
{
    LUA_PushFloat(L, CheckVector(L, 1).GetLength());
    return 1;
}

// Vector3([x [, y [, z]]]): missing components are 0.
int VectorNew(lua_State* L)
{
    VisVector_cl v;
    for (int i = 1; i <= 3; ++i)
    {
        if (lua_isnoneornil(L, i))
            continue;
        const float f = VectorNumber(L, i);
        (i == 1 ? v.x : i == 2 ? v.y : v.z) = f;
    }
    LUA_CreateVector3(L, v);
    return 1;
}

const luaL_Reg VECTOR_ENTRIES[] = {
    {"__index", &VectorIndex}, {"__newindex", &VectorNewIndex}, {"__eq", &VectorEq},
    {"__add", &VectorAdd},     {"__sub", &VectorSub},           {"__unm", &VectorUnm},
    {"__mul", &VectorMul},     {"__tostring", &VectorToString}, {"GetLength", &VectorGetLength},
    {nullptr, nullptr}};

VisBoundingBox_cl* ToBox(lua_State* L, int iIndex)
{
    return static_cast<VisBoundingBox_cl*>(LUA_TestUserData(L, iIndex, LUA_BOUNDINGBOX_METATABLE));
}

int BoxIndex(lua_State* L)
{
    const VisBoundingBox_cl* pBox = ToBox(L, 1);
    if (!pBox)
        luaL_typerror(L, 1, LUA_BOUNDINGBOX_METATABLE);
    const VisBoundingBox_cl box = *pBox;
    const char* szKey = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    if (std::strcmp(szKey, "min") == 0)
        LUA_CreateVector3(L, box.m_vMin);
    else if (std::strcmp(szKey, "max") == 0)
        LUA_CreateVector3(L, box.m_vMax);
    else
        lua_pushnil(L);
    return 1;
}

// BoundingBox(min, max).
int BoxNew(lua_State* L)
{
    const VisVector_cl vMin = CheckVector(L, 1);
    const VisVector_cl vMax = CheckVector(L, 2);
    LUA_CreateBoundingBox(L, VisBoundingBox_cl(vMin, vMax));
    return 1;
}

const luaL_Reg BOX_ENTRIES[] = {{"__index", &BoxIndex}, {nullptr, nullptr}};

const VLUATypeInfo VECTOR_TYPE = {LUA_VECTOR3_METATABLE, VECTOR_ENTRIES, "Vector3", &VectorNew};
const VLUATypeInfo BOX_TYPE = {LUA_BOUNDINGBOX_METATABLE, BOX_ENTRIES, "BoundingBox", &BoxNew};
} // namespace

// ---------------------------------------------------------------------------------------------

float LUA_ToFloat(double dValue)
{
    if (dValue > FLT_MAX)
        return std::isinf(dValue) ? INFINITY : FLT_MAX;
    if (dValue < -FLT_MAX)
        return std::isinf(dValue) ? -INFINITY : -FLT_MAX;
    return static_cast<float>(dValue);
}

void LUA_PushFloat(lua_State* L, double dValue)
{
    lua_pushnumber(L, LUA_ToFloat(dValue));
}

void LUA_OpenPlugin(lua_State* L)
{
    CheckPluginState(L);
    LUA_OpenLibrary(L, &VECTOR_TYPE);
    LUA_OpenLibrary(L, &BOX_TYPE);
    MakeClass(L, &VisTypedEngineObject_info);
    PushProxyCache(L);
    lua_pop(L, 1);
}

namespace
{
int NotedCall(lua_State* L)
{
    VWorldWrites::Note();
    const auto pfn = reinterpret_cast<lua_CFunction>(reinterpret_cast<uintptr_t>(lua_touserdata(L, lua_upvalueindex(1))));
    return pfn(L);
}
} // namespace

void LUA_RegisterNoted(lua_State* L, const luaL_Reg* pEntries)
{
    for (const luaL_Reg* pEntry = pEntries; pEntry && pEntry->name; ++pEntry)
    {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pEntry->func)));
        lua_pushcclosure(L, &NotedCall, 1);
        lua_setfield(L, -2, pEntry->name);
    }
}

void LUA_OpenLibrary(lua_State* L, const VLUATypeInfo* pInfo, void* pAccessor)
{
    (void)pAccessor;
    if (!L || !pInfo || !pInfo->m_szMetatableName)
        return;
    luaL_newmetatable(L, pInfo->m_szMetatableName);
    if (pInfo->m_pEntries)
        LUA_RegisterNoted(L, pInfo->m_pEntries);
    // Scripts see the type's name in place of its metatable, which they could otherwise change
    // for every value of the type (a __gc put there would run at a later collection, outside any
    // protected call and the instruction budget).
    lua_pushstring(L, pInfo->m_szMetatableName);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
    if (pInfo->m_szConstructorName && pInfo->m_pfnConstructor)
    {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pInfo->m_pfnConstructor)));
        lua_pushcclosure(L, &NotedCall, 1);
        lua_setglobal(L, pInfo->m_szConstructorName);
    }
}

void LUA_CreateWrapperClass(lua_State* L, const NativeClassInfo* pInfo)
{
    if (!L || !pInfo || !pInfo->m_szClassName)
        return;
    CheckPluginState(L);
    MakeClass(L, pInfo);
    // A new class may be nearer to types already resolved.
    Plugin().m_TypeMetatables.clear();
    Plugin().m_pLastType = nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, (std::string(CLASS_PREFIX) + pInfo->m_szClassName).c_str());
    lua_setglobal(L, pInfo->m_szClassName);
}

void LUA_PushClassTable(lua_State* L, const char* szClassName)
{
    lua_getfield(L, LUA_REGISTRYINDEX,
                 (std::string(CLASS_PREFIX) + (szClassName ? szClassName : "")).c_str());
}

VisTypedEngineObject_cl* LUA_GetNativeObject(lua_State* L, int iIndex)
{
    return ProxyObject(ToProxy(L, iIndex));
}

VisTypedEngineObject_cl* LUA_GetNativeObject(lua_State* L, int iIndex, const VType* pType)
{
    VisTypedEngineObject_cl* pObject = LUA_GetNativeObject(L, iIndex);
    if (!pObject || !pType)
        return pObject;
    // Most bindings name the object's own class.
    const VType* pObjectType = pObject->GetTypeId();
    return pObjectType == pType || pObjectType->IsDerivedFrom(pType) ? pObject : nullptr;
}

bool LUA_GetValue(lua_State* L, int iIndex, int& iValue)
{
    if (lua_type(L, iIndex) != LUA_TNUMBER)
        return false;
    const float f = LUA_ToFloat(lua_tonumber(L, iIndex));
    if (!std::isfinite(f))
        return false;
    // 2^31 is exact in float; every float below it truncates into int's range.
    if (f >= 2147483648.0f)
        iValue = INT32_MAX;
    else if (f < -2147483648.0f)
        iValue = INT32_MIN;
    else
        iValue = static_cast<int>(f);
    return true;
}

bool LUA_GetValue(lua_State* L, int iIndex, bool& bValue)
{
    if (lua_type(L, iIndex) != LUA_TBOOLEAN)
        return false;
    bValue = lua_toboolean(L, iIndex) != 0;
    return true;
}

bool LUA_GetValue(lua_State* L, int iIndex, float& fValue)
{
    // NaN and the infinities are no value a binding can act on: every use converts or compares
    // them into nonsense (or undefined conversions), so they are refused as if no number came.
    if (lua_type(L, iIndex) != LUA_TNUMBER)
        return false;
    const float f = LUA_ToFloat(lua_tonumber(L, iIndex));
    if (!std::isfinite(f))
        return false;
    fValue = f;
    return true;
}

bool LUA_GetValue(lua_State* L, int iIndex, const char*& szValue)
{
    if (lua_type(L, iIndex) != LUA_TSTRING)
        return false;
    szValue = lua_tostring(L, iIndex);
    return true;
}

bool LUA_GetValue(lua_State* L, int iIndex, VisVector_cl& vValue)
{
    // A vector with a component that is no finite number is refused, as such a number is.
    const VisVector_cl* pVector = ToVector(L, iIndex);
    if (!pVector || !std::isfinite(pVector->x) || !std::isfinite(pVector->y) || !std::isfinite(pVector->z))
        return false;
    vValue = *pVector;
    return true;
}

bool LUA_GetValue(lua_State* L, int iIndex, VisBoundingBox_cl& bbValue)
{
    const VisBoundingBox_cl* pBox = ToBox(L, iIndex);
    if (!pBox)
        return false;
    bbValue = *pBox;
    return true;
}

// A colour is a table of channel numbers {r =, g =, b = [, a =]}, each 0 to 255.
bool LUA_GetValue(lua_State* L, int iIndex, VColorRef& colorValue)
{
    iIndex = AbsoluteIndex(L, iIndex);
    if (lua_type(L, iIndex) != LUA_TTABLE)
        return false;
    const char* const channels[] = {"r", "g", "b", "a"};
    int values[4] = {0, 0, 0, 255};
    for (int i = 0; i < 4; ++i)
    {
        lua_getfield(L, iIndex, channels[i]);
        const bool bAbsentAlpha = i == 3 && lua_isnil(L, -1);
        int iChannel = 0;
        const bool bRead = LUA_GetValue(L, -1, iChannel);
        lua_pop(L, 1);
        if (bAbsentAlpha)
            continue;
        if (!bRead || iChannel < 0 || iChannel > 255)
            return false;
        values[i] = iChannel;
    }
    colorValue = VColorRef(static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
                           static_cast<uint8_t>(values[2]), static_cast<uint8_t>(values[3]));
    return true;
}

bool LUA_GetValue(lua_State* L, int iIndex, VisTypedEngineObject_cl*& pValue)
{
    VisTypedEngineObject_cl* pObject = LUA_GetNativeObject(L, iIndex);
    if (!pObject)
        return false;
    pValue = pObject;
    return true;
}

void* LUA_TestUserData(lua_State* L, int iIndex, const char* szMetatableName)
{
    void* pMemory = lua_touserdata(L, iIndex);
    if (!pMemory || lua_islightuserdata(L, iIndex) || !lua_getmetatable(L, iIndex))
        return nullptr;
    PushTypeMetatable(L, szMetatableName);
    const bool bMatch = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return bMatch ? pMemory : nullptr;
}

void LUA_GetFunction(lua_State* L)
{
    if (!lua_getmetatable(L, 1))
    {
        lua_pushnil(L);
        return;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void LUA_NewWeakValuedRegistryTable(lua_State* L, const char* szKey)
{
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, szKey);
}

void LUA_PushObjectProxy(lua_State* L, VScriptComponent* pComponent)
{
    LUA_PushObjectProxy(L, pComponent ? pComponent->GetOwner() : nullptr, false);
}

void LUA_PushObjectProxy(lua_State* L, VisTypedEngineObject_cl* pObject, bool bScriptHold)
{
    if (!pObject)
    {
        lua_pushnil(L);
        return;
    }
    CheckPluginState(L);
    PushProxy(L, pObject, bScriptHold, 0);
}

void LUA_PushProxyCache(lua_State* L)
{
    // Every call into a script with an object among its values comes here first.
    const PluginState_s& plugin = Plugin();
    if (plugin.m_pState == L && plugin.m_iCacheRef != LUA_NOREF) [[likely]]
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, plugin.m_iCacheRef);
        return;
    }
    CheckPluginState(L);
    PushProxyCache(L);
}

void LUA_PushObjectProxyFromCache(lua_State* L, int iCacheIndex, VisTypedEngineObject_cl* pObject)
{
    if (!pObject)
    {
        lua_pushnil(L);
        return;
    }
    // Straight from the object's place in the cache when its proxy is there: an object has one
    // proxy at a time, so the one found there is the one every other way would find too. Only
    // a proxy no longer there (collected, or not yet entered) is looked for the long way.
    VWeakRefBlock* pBlock = pObject->GetWeakRefBlock();
    if (pBlock->m_iProxySlot != 0)
    {
        lua_rawgeti(L, iCacheIndex, pBlock->m_iProxySlot);
        const auto* pProxy = static_cast<const Proxy_s*>(lua_touserdata(L, -1));
        if (pProxy && pProxy->m_pBlock == pBlock)
            return;
        lua_settop(L, -2);
    }
    PushProxy(L, pObject, false, iCacheIndex);
}

namespace
{
// iCacheIndex: where the proxy cache already is on the stack, or 0 to push it when it is needed.
void PushProxy(lua_State* L, VisTypedEngineObject_cl* pObject, bool bScriptHold, int iCacheIndex)
{
    PluginState_s& plugin = Plugin();
    VWeakRefBlock* pBlock = pObject->GetWeakRefBlock();
    Proxy_s* pProxy = nullptr;
    if (plugin.m_pPinned && plugin.m_pPinned->m_pBlock == pBlock)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, plugin.m_iPinnedRef);
        pProxy = plugin.m_pPinned;
    }
    else if (pBlock == ProxyBlocks().m_pNewest)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, plugin.m_iNewestRef);
        pProxy = static_cast<Proxy_s*>(lua_touserdata(L, -1));
    }
    else if (pBlock->m_iProxySlot != 0)
    {
        if (iCacheIndex == 0)
            PushProxyCache(L);
        lua_rawgeti(L, iCacheIndex == 0 ? -1 : iCacheIndex, pBlock->m_iProxySlot);
        pProxy = static_cast<Proxy_s*>(lua_touserdata(L, -1));
        if (pProxy && pProxy->m_pBlock != pBlock)
            pProxy = nullptr;
        if (iCacheIndex != 0)
        {
            if (!pProxy)
                lua_pop(L, 1);
        }
        else if (pProxy)
            lua_replace(L, -2);
        else
            lua_pop(L, 2);
    }
    if (!pProxy)
        pProxy = PushNewProxy(L, pObject, pBlock);
    if (bScriptHold && !pObject->HasScriptHold())
    {
        // The finaliser comes with the first hold, and the proxy's own reference to the block
        // with it (a hold ended by the script and given again finds both in place). The
        // collector must be free to find the proxy unreachable, so it leaves the newest slot.
        if (!pProxy->m_bHeld)
        {
            if (pProxy == plugin.m_pPinned)
                Unpin(L);
            if (pBlock == ProxyBlocks().m_pNewest)
            {
                ReserveProxyBlock();
                RetireNewest(L, true);
            }
            lua_rawgeti(L, LUA_REGISTRYINDEX, MetatablesFor(L, pObject->GetTypeId()).m_iHeld);
            lua_setmetatable(L, -2);
            pBlock->AddRef();
            pProxy->m_bHeld = true;
        }
        pObject->SetScriptHold(true);
    }
}

} // namespace

void LUA_ReleaseScriptHold(VisTypedEngineObject_cl* pObject)
{
    EndHold(pObject);
}

void LUA_ProcessReleasedHolds()
{
    std::vector<VWeakRefBlock*> released;
    released.swap(ReleasedHolds());
    for (VWeakRefBlock* pBlock : released)
    {
        VRefCounter* pObject = pBlock->m_pObject;
        if (pObject && pObject->GetRefCount() == 0 && !pObject->HasScriptHold())
        {
            // Counted once and let go: the ordinary way an unreferenced object is deleted.
            pObject->AddRef();
            pObject->Release();
        }
        pBlock->Release();
    }
}

void LUA_ResetPlugin()
{
    LUA_ProcessReleasedHolds();
    CheckPluginState(nullptr);
    // The proxies went with the state.
    ProxyBlocks().ReleaseAll();
}

void LUA_CreateVector3(lua_State* L, const VisVector_cl& v)
{
    new (lua_newuserdata(L, sizeof(VisVector_cl))) VisVector_cl(v);
    luaL_getmetatable(L, LUA_VECTOR3_METATABLE);
    lua_setmetatable(L, -2);
}

void LUA_CreateBoundingBox(lua_State* L, const VisBoundingBox_cl& bb)
{
    new (lua_newuserdata(L, sizeof(VisBoundingBox_cl))) VisBoundingBox_cl(bb);
    luaL_getmetatable(L, LUA_BOUNDINGBOX_METATABLE);
    lua_setmetatable(L, -2);
}
