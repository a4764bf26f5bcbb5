#pragma once
// The framework's script host: script instances made from the game's script files, bound to
// engine objects, and script functions called by name with a signature string (see
// VScriptInstance for the signature letters and the float rule).
//
// Script files keep the names the game data gives them ("scripts/game.lua") and are found
// through the FileManager. A script file that does not exist, and a function a script does not
// define, are skipped without a message: scripts are optional for most objects. A script that
// does not compile, or raises an error, is logged as a warning with the script's own message,
// and the call reports failure.

#include "vision/VScriptArg.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptInstance.h"

#include <array>
#include <map>
#include <string>
#include <utility>

class VisTypedEngineObject_cl;

namespace Nimbral
{
class ScriptTools
{
public:
    // A new instance of the script file, its main chunk run; null when the file does not exist
    // (silently), when its name is refused, or when it fails to load (a warning).
    static VSmartPtr<VScriptInstance> CreateScriptInstance(const char* szFile);

    // Gives the object the script file as its script component (replacing the instance of one it
    // already has), then calls the script's "OnConstruct" with "*" when szEvents lists it
    // ("OnConstruct|OnInit") and the script defines it. The other events listed are the owner's
    // to raise ("OnInit" comes from the object's own initialisation or after loading). Returns
    // the component; null when the object is null or the script cannot be made.
    static VScriptComponent* BindScriptToObject(VisTypedEngineObject_cl* pObject, const char* szFile,
                                                const char* szEvents);

    // The object's script instance, or null; with bWarnIfMissing a missing one is reported
    // under the caller's name.
    static VScriptInstance* GetScriptInstance(VisTypedEngineObject_cl* pObject, const char* szCaller,
                                              bool bWarnIfMissing);

    // Calls a function of a script file. Each file has one shared instance, made on first use,
    // whose globals persist between calls (the builder script keeps its state so). bFresh runs
    // the file anew first, in a new instance that becomes the file's shared one: definition
    // scripts use it so that every definition's "OnRegister" sees its file freshly run even when
    // several definitions share one file. Without a function the file is just run anew. Without
    // a file the function is one of the master state's globals ("HUD.Messages.AddChat"), and
    // text arguments reach it as string values, never as script source.
    // True when the file ran and the function, if defined, returned without error; a function the
    // script does not define is not called and is no failure (results keep their presets).
    template <class... A>
    static bool RunLuaScript(const char* szFile, const char* szFunction, bool bFresh, const char* szFormat,
                             A&&... args)
    {
        const std::array<VScriptArg, sizeof...(A)> list{VScriptArg(std::forward<A>(args))...};
        return RunLuaScriptV(szFile, szFunction, bFresh, szFormat, list.data(), list.size());
    }
    // The same on an instance: a missing instance or function is skipped silently (false).
    template <class... A>
    static bool RunLuaScript(VScriptInstance* pInstance, const char* szFunction, const char* szFormat,
                             A&&... args)
    {
        const std::array<VScriptArg, sizeof...(A)> list{VScriptArg(std::forward<A>(args))...};
        return pInstance && pInstance->CallFunctionV(szFunction, szFormat, list.data(), list.size());
    }
    static bool RunLuaScriptV(const char* szFile, const char* szFunction, bool bFresh, const char* szFormat,
                              const VScriptArg* pArgs, size_t iCount);

    // Runs script source in the master state's globals; false, with a warning, on an error.
    static bool DoGlobalLuaString(const char* szCode);
    // printf-style: only for numbers and fixed names. Text from players or files must go as an
    // argument of RunLuaScript, never spliced into source.
    static bool DoGlobalLuaStringArgs(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

    // Drops everything the host keeps for the instance (its place as a file's shared instance).
    static void RemoveAllFor(VScriptInstance* pInstance);

    // Script files are read and compiled once and shared by the instances made from them until
    // this is called: a world load calls it, so an edited script counts from the next game on.
    static void ClearCompiledScripts();

    // Drops the shared file instances and closes the master state: every instance dies.
    static void Reset();

private:
    static std::map<std::string, VSmartPtr<VScriptInstance>>& FileInstances();
};
} // namespace Nimbral
