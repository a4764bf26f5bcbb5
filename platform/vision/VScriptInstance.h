#pragma once
// A loaded script: one script file run in an environment table of its own on the master
// state. Globals the script writes stay in that table, so two instances of one file never
// share them; globals it only reads (libraries, registered tables) come from the master
// state's globals. Reference counted: a script component, a chore or a manager keeps it alive.
//
// Functions are called by name with a signature string: argument kinds before ">" and result
// kinds after it, i integer, f float, b bool, s string, o object, v vector; a leading "*"
// passes the instance's own object (its owner, nil when it has none) as the first argument,
// the script's self. A missing function is not called and reports failure without a message;
// a script error is logged as a warning with the script's message and reports failure;
// results are written only when the call succeeded, so callers' presets survive a failure.
//
// Numbers cross through float: the game's script engine computed in single precision, so an
// integer is exact only up to 2^24 and every value a script sees is the one the game saw.
//
// The calls are in VScriptInstance.cpp, the loading of the environment in VScriptInstanceLoad.cpp
// and the state in a save game in VScriptInstanceState.cpp.

#include "vision/VScriptArg.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisTypedEngineObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

struct lua_State;
class VScriptPureFunction;

// The name of a function called very often (a chore's "DoChore" on every run and removal, a
// unit's "Actor.IsVisibleToPlayer"), made once as a static: the script string of each segment of
// the name is kept in the registry on first use, so a lookup pushes them by reference instead of
// finding the strings by their text. A name with an empty segment, or more than MAX_SEGMENTS, is
// looked up by its text as usual. The function itself is read on every call, so a script that
// redefines or removes it is seen at once.
class VScriptFunctionName
{
public:
    static constexpr int MAX_SEGMENTS = 4;

    explicit VScriptFunctionName(const char* szName) : m_szName(szName) {}
    VScriptFunctionName(const VScriptFunctionName&) = delete;
    VScriptFunctionName& operator=(const VScriptFunctionName&) = delete;
    const char* GetName() const { return m_szName; }

private:
    friend class VScriptInstance;
    const char* m_szName;
    mutable int m_iRefs[MAX_SEGMENTS] = {-1, -1, -1, -1};
    mutable int m_iSegments = 0;        // 0: looked up by its text
    mutable uint32_t m_iGeneration = 0; // the master state generation of m_iRefs; 0: none yet
};

class VScriptInstance : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNAMIC(VScriptInstance)

public:
    VScriptInstance() = default;
    ~VScriptInstance() override;

    // Runs the script text in a new environment of this instance. szFileName names the script
    // in messages. False, with a warning naming the file and the script's message, when the text
    // does not compile or its main chunk raises an error; the instance is then unusable.
    bool LoadScript(const char* szFileName, const char* pSource, size_t iLength);

    // A script compiled once and run by many instances: CompileScript keeps the compiled main
    // chunk in the registry (its reference, or -1 with the load warning), RunCompiledScript runs
    // it as this instance's script in a new environment (the functions the chunk defines take
    // that environment when they are made), ReleaseCompiledScript lets it go. A chunk must not
    // be run by a second instance while it is still running for the first. iGlobals, when known,
    // is how many globals the chunk leaves (CountGlobals of an earlier run): the environment is
    // made that size at once instead of growing step by step as the chunk fills it (scripts
    // cannot walk their environment, so its size is theirs to see only through what it holds).
    static int CompileScript(const char* szFileName, const char* pSource, size_t iLength);
    bool RunCompiledScript(const char* szFileName, int iChunkRef, int iGlobals = 0);
    int CountGlobals() const;
    static void ReleaseCompiledScript(int iChunkRef);

    const std::string& GetFileName() const { return m_sFileName; }
    // Loaded and its master state still open. The second form takes the script manager a caller
    // already holds (a call into the script reads it once for everything it needs).
    bool IsAlive() const { return IsAlive(VScriptResourceManager::Instance()); }
    bool IsAlive(const VScriptResourceManager& manager) const
    {
        return m_iEnvRef >= 0 && manager.HasMasterState() && m_iGeneration == manager.GetStateGeneration();
    }

    // The object the script belongs to (its self); null when unbound or once it has died.
    VisTypedEngineObject_cl* GetOwner() const { return m_pOwner.Get(); }
    void SetOwner(VisTypedEngineObject_cl* pOwner) { m_pOwner = pOwner; }

    // Whether the script defines a function of that name. A dotted name ("Actor.OnInit") is a
    // path of tables from the script's globals.
    bool HasFunction(const char* szFunction) const;
    bool HasFunction(const VScriptFunctionName& name) const;

    template <class... A> bool CallFunction(const char* szFunction, const char* szFormat, A&&... args)
    {
        const std::array<VScriptArg, sizeof...(A)> list{VScriptArg(std::forward<A>(args))...};
        return CallFunctionV(szFunction, szFormat, list.data(), list.size());
    }
    template <class... A>
    bool CallFunction(const VScriptFunctionName& name, const char* szFormat, A&&... args)
    {
        const std::array<VScriptArg, sizeof...(A)> list{VScriptArg(std::forward<A>(args))...};
        return CallFunctionV(name.GetName(), szFormat, list.data(), list.size(), &name);
    }
    bool CallFunctionV(const char* szFunction, const char* szFormat, const VScriptArg* pArgs, size_t iCount,
                       const VScriptFunctionName* pName = nullptr);

    // Calls made one after another with one signature and the instance's own self (a scan's
    // callback for each entity it found). Each call does what CallFunction does, in the same
    // order, with the same warnings and results: the instance is asked whether it is alive, the
    // values are checked against the signature, the function is looked up anew, the budget
    // starts afresh. What cannot change between the calls of a run is pushed once, on its first
    // call, and stays on the stack below the calls until the run ends: the proxy cache, the
    // environment, the kept name's script string and the self's proxy. Each call confirms what
    // it reads of them (the same state, the same environment, the same owner) and otherwise
    // makes the plain call; so does every call of a run that cannot keep them (a signature not
    // kept, objects crossing by other routines, a stack too near its limit to hold them).
    // A run holds the instance for its life. Its calls may nest other calls and runs: those
    // work above it and leave the stack as they found it.
    class CallRun
    {
    public:
        CallRun(VScriptInstance& instance, const char* szFormat);
        ~CallRun();
        CallRun(const CallRun&) = delete;
        CallRun& operator=(const CallRun&) = delete;

        // pName, when given, is the kept form of szFunction.
        template <class... A> bool Call(const char* szFunction, const VScriptFunctionName* pName, A&&... args)
        {
            const std::array<VScriptArg, sizeof...(A)> list{VScriptArg(std::forward<A>(args))...};
            return CallV(szFunction, pName, list.data(), list.size());
        }
        bool CallV(const char* szFunction, const VScriptFunctionName* pName, const VScriptArg* pArgs,
                   size_t iCount);

    private:
        enum Mode_e
        {
            MODE_FRESH, // nothing pushed yet
            MODE_KEPT,  // the kept values are on the stack
            MODE_PLAIN  // every call is a plain one
        };
        void Start(lua_State* pState, const VScriptResourceManager& manager,
                   const VScriptFunctionName* pName);
        bool StillKept(lua_State* pState, const VScriptResourceManager& manager) const;

        VScriptInstance& m_Instance;
        VSmartPtr<VScriptInstance> m_spKeep;
        const char* m_szFormat;
        const void* m_pSignature; // the kept signature, null when it is not kept
        Mode_e m_eMode = MODE_FRESH;
        lua_State* m_pState = nullptr;
        uint32_t m_iGeneration = 0; // of the state the kept values live on
        uint32_t m_iEnvSerial = 0;  // of the environment kept
        int m_iBase = 0;            // the stack top before the run
        int m_iTop = 0;             // the stack top with the kept values
        int m_iCache = 0;           // stack positions of the kept values; 0: not kept
        int m_iEnv = 0;
        int m_iKey = 0;
        int m_iSelf = 0;
        const VScriptFunctionName* m_pKeyName = nullptr; // the name m_iKey is the script string of
        VisTypedEngineObject_cl* m_pSelf = nullptr;      // the owner m_iSelf is the proxy of
        VWeakRefBlock* m_pSelfBlock = nullptr;           // and its weak-reference block
    };

    // The same call on a function of the master state's globals ("HUD.Messages.Add"); "*" passes
    // nil there.
    static bool CallGlobalFunctionV(const char* szFunction, const char* szFormat, const VScriptArg* pArgs,
                                    size_t iCount);

    // The script's own state in a save game: its globals whose values are numbers, strings,
    // booleans or tables of those (functions, userdata and threads are left out, as are keys
    // that are neither numbers nor strings). Record: int32 version (1), then a table body:
    // uint32 count and the entries, numbers before strings, numbers ascending, strings by their
    // bytes, each entry a key value and a value value; a value is uint8 kind (1 number as a
    // double, 2 string, 3 bool, 4 table body). Tables nest at most MAX_STATE_DEPTH deep; a
    // table met again on its own path (a cycle) is left out, and one shared by two entries is
    // saved, and restored, as two copies.
    // Loading sets each saved global; a saved table read over a table the script already holds
    // fills that table in place, so functions the script's main chunk put there stay. A dead
    // instance writes no globals and reads past the record.
    void ScriptSerialize(VArchive& ar);
    static constexpr int32_t STATE_ARCHIVE_VERSION = 1;
    static constexpr int MAX_STATE_DEPTH = 16;
    // The largest environment made at its final size up front: a script that leaves more globals
    // than this grows its environment as before past it.
    static constexpr int MAX_PRESIZED_GLOBALS = 256;

    // Pushes the instance's environment table (nil when not alive); for the script bindings.
    void PushEnvironment(lua_State* pState) const;

    // A call may be answered without running the interpreter (VScriptPureFunction.h) once the
    // instance has met its function this many times (see the list below).
    static constexpr uint8_t READ_AT_MEETING = 8;

private:
    // pInstance: the instance called (its owner the self of a call that passes one), or null
    // for a global function.
    static bool Call(lua_State* pState, VScriptInstance* pInstance, int iEnvRef, const char* szScriptName,
                     const char* szFunction, const char* szFormat, const VScriptArg* pArgs, size_t iCount,
                     const VScriptFunctionName* pName = nullptr);
    // Pushes the function of a plain name from the environment, above one more slot (the
    // environment; nil for a dotted name), or nothing (false).
    static bool PushNamedFunction(lua_State* pState, int iEnvRef, const VScriptFunctionName& name);
    // The same with the master state generation already read (a call reads it once).
    static bool PushNamedFunction(lua_State* pState, int iEnvRef, const VScriptFunctionName& name,
                                  uint32_t iGeneration);

    // Calls answered without running the interpreter (VScriptPureFunction.h). The functions of
    // this script met lately. A function's code is read once it has been met READ_AT_MEETING
    // times, so the functions called a few times as a game loads and goes cost nothing, while
    // one called on every tick is read within a fifth of a second; read, it has its code to
    // follow, or none when it always runs. One with code is held by a registry reference while
    // it is listed, so that no other function comes to its address meanwhile; one without may
    // be gone and its address taken by another, which then is only met or run.
    static constexpr int KNOWN_FUNCTIONS = 8;
    // The code of the function on the top of the stack, or null.
    const VScriptPureFunction* KnownFunction(lua_State* pState);
    void MeetFunction(lua_State* pState, const void* pFunction);
    const VScriptPureFunction* ReadFunction(lua_State* pState, int iSlot);
    // Lets the listed functions go (with the state still open) before a new environment or death.
    void ForgetFunctions();

    std::string m_sFileName;
    int m_iEnvRef = -1;         // registry reference of the environment table
    uint32_t m_iGeneration = 0; // master state generation the environment lives on
    // Counts the environments the instance was given: a new one may get the registry reference
    // the old one had, so a run of calls tells them apart by this.
    uint32_t m_iEnvSerial = 0;
    // Whether any function is listed below: an instance never called does not touch the list
    // when it goes.
    bool m_bKnowsFunctions = false;
    uint8_t m_iNextKnown = 0;
    VWeakPtr<VisTypedEngineObject_cl> m_pOwner;
    const void* m_pKnownFunctions[KNOWN_FUNCTIONS] = {};
    const VScriptPureFunction* m_pKnownCode[KNOWN_FUNCTIONS] = {};
    int m_iKnownRefs[KNOWN_FUNCTIONS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint8_t m_iKnownMeetings[KNOWN_FUNCTIONS] = {}; // up to READ_AT_MEETING
};
