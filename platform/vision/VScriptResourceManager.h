#pragma once
// The engine's script manager: owner of the one master Lua 5.1 state on which every game
// script runs. Libraries are registered on it once; each script instance is an environment
// table on it, not a state of its own, so native objects and registered tables are shared.
//
// It also holds the two routines that carry native objects across the script boundary. The
// default ones are the script plug-in's class proxies (VScriptLua.h: one weak proxy per live
// object, so a script that keeps an object past its death reads no object, never a dangling
// pointer); tests may swap them through SetObjectProxyFunctions.

#include "vision/VScriptMemoryPool.h"
#include "vision/VisVector.h"

#include <cstddef>
#include <cstdint>
#include <string>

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

    // Inline: every call into a script and many bindings ask for it. Made on the first request
    // and alive to the end of the process, as a function's static would be.
    static VScriptResourceManager& Instance()
    {
        VScriptResourceManager* pInstance = sm_pInstance;
        return pInstance ? *pInstance : MakeInstance();
    }

    // The master state, made with its standard libraries on first request.
    lua_State* GetMasterState();
    bool HasMasterState() const { return m_pState != nullptr; }
    // The master state when it is open, without making it: null otherwise.
    lua_State* GetOpenState() const { return m_pState; }
    // Bumped whenever the master state is closed: an instance made on an older state is dead.
    uint32_t GetStateGeneration() const { return m_iGeneration; }

    // The script component of an object, or null.
    static VScriptComponent* GetScriptComponent(VisTypedEngineObject_cl* pObject);

    void SetObjectProxyFunctions(PushObjectFunc pfnPush, GetObjectFunc pfnGet);
    // Whether objects cross as the plug-in's class proxies (no routine swapped in): a call into a
    // script may then push several of them with one read of the proxy cache.
    bool HasPluginProxies() const { return m_bPluginProxies; }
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

    // A full collection now, unless a pause holds the collector. Unloading a game calls it: its
    // script instances are all garbage then, and with the collector paused through each load a
    // player loading game after game without play between them would pile them up until the
    // memory ceiling refused the next load.
    void CollectGarbage();

    // Compiles script source text as luaL_loadbuffer does, but refuses precompiled chunks:
    // scripts arrive with maps from other players, and the interpreter does not check the
    // bytecode it is given, so a crafted chunk could read and write the process's memory. Every
    // compile of the game goes through here (and so do the scripts' own loadstring and load).
    static int LoadText(lua_State* pState, const char* pText, size_t iLength, const char* szChunkName);

    // Limits on what a script can take. A call from the game into the scripts (a script run,
    // a function call, a text run) is one guarded call; calls it makes back into the scripts
    // share its budget.
    //   Instruction budget: the interpreter instructions one guarded call may execute; the
    //   next one raises a script error ("... ran past its budget of N instructions") that
    //   ends the call. Instructions, not time, are counted, so every peer of a lockstep game
    //   stops a runaway script at the same instruction. 0: no budget.
    //   Memory ceiling: the bytes the whole script state may hold; an allocation past it
    //   fails inside a guarded call as the interpreter's own out-of-memory error (the call
    //   ends, the state stays sound). Outside guarded calls the game's own work on the state
    //   is never refused, since an error there could not be caught. 0: no ceiling.
    // Both are far above what the game's scripts need (the sample game's busiest call runs
    // fewer than 1,000 instructions, its scripts hold less than 1 MiB), while a budget spent
    // takes the interpreter about a tenth of a second: only a runaway script meets them, and
    // it costs the game a stutter, not its run. Peers of one game must use the same budget.
    static constexpr uint64_t DEFAULT_INSTRUCTION_BUDGET = 10'000'000;
    static constexpr size_t DEFAULT_MEMORY_CEILING = size_t(512) << 20;
    void SetInstructionBudget(uint64_t iInstructions);
    uint64_t GetInstructionBudget() const { return m_iInstructionBudget; }
    void SetMemoryCeiling(size_t iBytes) { m_iMemoryCeiling = iBytes; }
    size_t GetMemoryCeiling() const { return m_iMemoryCeiling; }
    // Bytes the master state holds now.
    size_t GetMemoryInUse() const { return m_iMemoryInUse; }
    // The state's allocator (lua_Alloc; the user data is the manager), which keeps the count
    // and holds the ceiling. Blocks come from the manager's VScriptMemoryPool.
    static void* Allocate(void* pUserData, void* pBlock, size_t iOldSize, size_t iNewSize);

    // One guarded call: lives around every lua_pcall the game makes. The outermost one starts
    // a fresh instruction budget.
    // Inline: the game makes thousands of calls into the scripts a tick, each under one of these.
    class ScopedGuardedCall
    {
    public:
        ScopedGuardedCall() : m_Manager(Instance()), m_bOutermost(m_Manager.m_iGuardDepth++ == 0)
        {
            if (m_bOutermost)
                m_Manager.StartBudget();
        }
        ~ScopedGuardedCall() { --m_Manager.m_iGuardDepth; }
        ScopedGuardedCall(const ScopedGuardedCall&) = delete;
        ScopedGuardedCall& operator=(const ScopedGuardedCall&) = delete;
        // The next of several calls the game makes into the scripts under this one guard (one
        // protected call running them in turn): each gets the budget a guard of its own would
        // give it, a fresh one when this guard is the outermost.
        // Inline and with the budget's start worked out beforehand: the lobby browser makes one
        // such call per listed lobby on every refresh.
        void StartNextCall()
        {
            if (m_bOutermost)
                m_Manager.StartBudget();
        }

    private:
        VScriptResourceManager& m_Manager;
        bool m_bOutermost;
    };
    // Work done in C on a script's behalf (the pattern matcher, VScriptPattern.h), counted as
    // that many instructions of the guarded call in progress; once its budget is spent, the
    // budget's script error is raised here (naming the script line that called), as the count
    // hook raises it. Nothing is counted outside guarded calls or without a budget.
    void SpendInstructions(lua_State* pState, int64_t iCount);
    // Whether a call into the scripts may be answered without running the interpreter
    // (VScriptPureFunction.h): nothing could tell the run's absence, as the call is the outermost
    // (a nested one spends its caller's budget) and the budget lets the longest run followed
    // there end.
    bool MayAnswerWithoutRunning() const { return m_iGuardDepth == 0 && m_bBudgetAllowsAnswers; }

    // The message of a failed guarded call (the error value on the top of the stack): the
    // script's own message, or which limit ended the call when it met the memory ceiling.
    static std::string DescribeError(lua_State* pState, int iStatus);

    // Closes the master state (every instance on it dies) and restores the default proxies and
    // the default limits.
    void Reset();

private:
    VScriptResourceManager();
    static VScriptResourceManager& MakeInstance();
    static VScriptResourceManager* sm_pInstance;

    void OpenLibraries();
    static void CountHook(lua_State* pState, struct lua_Debug* pDebug);
    // Raises the spent budget's error, naming the script function at that call level; every
    // further instruction fails too.
    [[noreturn]] void RaiseBudgetSpent(lua_State* pState, int iLevel) const;
    // A fresh instruction budget: the count the hook keeps and the step it is first called after.
    void StartBudget();

    lua_State* m_pState = nullptr;
    // The state's blocks. Never destroyed: nothing closes the state at exit, and whatever
    // still lets go of script values while the process ends must find their memory there.
    VScriptMemoryPool& m_Pool = *new VScriptMemoryPool();
    uint64_t m_iInstructionBudget = DEFAULT_INSTRUCTION_BUDGET;
    // What a fresh budget starts from, worked out when the budget is set: the instructions left
    // and the hook's first step.
    int64_t m_iBudgetStart = 0;
    int m_iFirstStep = 0;
    bool m_bBudgetAllowsAnswers = true;
    size_t m_iMemoryCeiling = DEFAULT_MEMORY_CEILING;
    size_t m_iMemoryInUse = 0;
    // Guarded calls in progress (nested calls count too) and the instructions the outermost
    // one has left.
    int m_iGuardDepth = 0;
    int64_t m_iInstructionsLeft = 0;
    bool m_bCeilingMet = false;
    uint32_t m_iGeneration = 1;
    int m_iCollectorPauses = 0;
    PushObjectFunc m_pfnPushObject;
    GetObjectFunc m_pfnGetObject;
    bool m_bPluginProxies = true;
};

namespace Vision
{
// The engine's script manager; the stand-in always has one.
VScriptResourceManager* GetScriptManager();
} // namespace Vision
