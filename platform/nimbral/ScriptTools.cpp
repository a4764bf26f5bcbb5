#include "nimbral/ScriptTools.h"

#include "nimbral/FileManager.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Nimbral
{
namespace
{
bool ListsEvent(const char* szEvents, const char* szEvent)
{
    if (!szEvents)
        return false;
    const size_t iLength = std::strlen(szEvent);
    const char* p = szEvents;
    while (*p)
    {
        const char* pEnd = std::strchr(p, '|');
        const size_t iItem = pEnd ? static_cast<size_t>(pEnd - p) : std::strlen(p);
        if (iItem == iLength && std::strncmp(p, szEvent, iLength) == 0)
            return true;
        if (!pEnd)
            break;
        p = pEnd + 1;
    }
    return false;
}

// A script file compiled once and shared by every instance made from it until the cache is
// cleared (a new world, a closed state): loading a game makes thousands of entity scripts from a
// handful of files, and finding, reading and compiling each file again was most of the load.
// Keyed by the name as the data gives it, so its path is resolved once too.
struct CompiledScript_s
{
    int m_iChunkRef = -1;
    uint32_t m_iGeneration = 0;
    bool m_bRunning = false; // a main chunk that makes an instance of its own file
    int m_iGlobals = -1;     // the globals its first run left; -1 before it ran
};

std::map<std::string, CompiledScript_s>& CompiledScripts()
{
    static std::map<std::string, CompiledScript_s> s_compiled;
    return s_compiled;
}

// The compiled chunk of a file, compiled now if needed; null when the file does not exist or
// does not compile. sResolved receives the real path on a compile ("" when refused).
CompiledScript_s* FindCompiled(const char* szFile, std::string& sResolved)
{
    const uint32_t iGeneration = VScriptResourceManager::Instance().GetStateGeneration();
    auto& compiled = CompiledScripts();
    auto it = compiled.find(szFile);
    if (it != compiled.end() && it->second.m_iGeneration == iGeneration)
        return &it->second;
    if (it != compiled.end())
        compiled.erase(it); // its state is closed: the reference went with it
    sResolved = FileManager::Instance().ResolveAbsolutePath(szFile);
    std::string sSource;
    if (sResolved.empty() || !FileManager::Instance().ReadFile(sResolved.c_str(), sSource))
        return nullptr;
    const int iChunkRef = VScriptInstance::CompileScript(szFile, sSource.data(), sSource.size());
    if (iChunkRef < 0)
        return nullptr;
    CompiledScript_s& entry = compiled[szFile];
    entry.m_iChunkRef = iChunkRef;
    entry.m_iGeneration = iGeneration;
    return &entry;
}

// Loads a script file into a new instance. sResolved receives the real path when the file was
// looked up now ("" when refused).
VSmartPtr<VScriptInstance> LoadInstance(const char* szFile, std::string& sResolved)
{
    sResolved.clear();
    CompiledScript_s* pCompiled = FindCompiled(szFile, sResolved);
    if (!pCompiled)
        return nullptr;
    VSmartPtr<VScriptInstance> pInstance = new VScriptInstance();
    if (pCompiled->m_bRunning)
    {
        // Running the chunk again inside itself would hand its own environment over: compile a
        // copy for this one.
        std::string sSource;
        const std::string sPath = FileManager::Instance().ResolveAbsolutePath(szFile);
        if (sPath.empty() || !FileManager::Instance().ReadFile(sPath.c_str(), sSource) ||
            !pInstance->LoadScript(szFile, sSource.data(), sSource.size()))
            return nullptr;
        return pInstance;
    }
    const std::string sKey = szFile;
    pCompiled->m_bRunning = true;
    const bool bLoaded =
        pInstance->RunCompiledScript(szFile, pCompiled->m_iChunkRef, std::max(pCompiled->m_iGlobals, 0));
    // The chunk may have cleared the cache while it ran (it loaded a world): look the entry up again.
    auto it = CompiledScripts().find(sKey);
    if (it != CompiledScripts().end())
    {
        it->second.m_bRunning = false;
        if (bLoaded && it->second.m_iGlobals < 0)
            it->second.m_iGlobals = pInstance->CountGlobals();
    }
    return bLoaded ? pInstance : nullptr;
}
} // namespace

std::map<std::string, VSmartPtr<VScriptInstance>>& ScriptTools::FileInstances()
{
    static std::map<std::string, VSmartPtr<VScriptInstance>> s_instances;
    return s_instances;
}

VSmartPtr<VScriptInstance> ScriptTools::CreateScriptInstance(const char* szFile)
{
    if (!szFile || !*szFile)
        return nullptr;
    std::string sResolved;
    return LoadInstance(szFile, sResolved);
}

VScriptComponent* ScriptTools::BindScriptToObject(VisTypedEngineObject_cl* pObject, const char* szFile,
                                                  const char* szEvents)
{
    if (!pObject)
        return nullptr;
    VSmartPtr<VScriptInstance> pInstance = CreateScriptInstance(szFile);
    if (!pInstance)
        return nullptr;
    VScriptComponent* pComponent = VScriptResourceManager::GetScriptComponent(pObject);
    if (!pComponent)
    {
        VSmartPtr<VScriptComponent> pNew = new VScriptComponent();
        if (!pObject->AddComponent(pNew))
            return nullptr;
        pComponent = pNew; // the object holds it now
    }
    pComponent->SetScriptEvents(szEvents);
    pComponent->SetScriptInstance(pInstance);
    if (ListsEvent(szEvents, "OnConstruct") && pInstance->HasFunction("OnConstruct"))
        pInstance->CallFunction("OnConstruct", "*");
    return pComponent;
}

VScriptInstance* ScriptTools::GetScriptInstance(VisTypedEngineObject_cl* pObject, const char* szCaller,
                                                bool bWarnIfMissing)
{
    VScriptComponent* pComponent = VScriptResourceManager::GetScriptComponent(pObject);
    VScriptInstance* pInstance = pComponent ? pComponent->GetScriptInstance() : nullptr;
    if (!pInstance && bWarnIfMissing)
        Vision::Error.Warning("%s : The object has no script instance", szCaller ? szCaller : "ScriptTools");
    return pInstance;
}

bool ScriptTools::RunLuaScriptV(const char* szFile, const char* szFunction, bool bFresh, const char* szFormat,
                                const VScriptArg* pArgs, size_t iCount)
{
    const bool bHasFunction = szFunction && *szFunction;
    if (!szFile || !*szFile)
        return bHasFunction && VScriptInstance::CallGlobalFunctionV(szFunction, szFormat, pArgs, iCount);

    const std::string sResolved = FileManager::Instance().ResolveAbsolutePath(szFile);
    if (sResolved.empty())
        return false;
    auto& instances = FileInstances();
    auto it = instances.find(sResolved);
    VSmartPtr<VScriptInstance> pInstance;
    if (it != instances.end() && it->second->IsAlive() && !bFresh && bHasFunction)
        pInstance = it->second;
    else
    {
        std::string sIgnored;
        pInstance = LoadInstance(szFile, sIgnored);
        if (!pInstance)
            return false;
        instances[sResolved] = pInstance;
    }
    if (!bHasFunction || !pInstance->HasFunction(szFunction))
        return true;
    return pInstance->CallFunctionV(szFunction, szFormat, pArgs, iCount);
}

bool ScriptTools::DoGlobalLuaString(const char* szCode)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    if (!L || !szCode)
        return false;
    const int iBase = lua_gettop(L);
    int iStatus = VScriptResourceManager::LoadText(L, szCode, std::strlen(szCode), "=DoGlobalLuaString");
    if (iStatus == 0)
    {
        VScriptResourceManager::ScopedGuardedCall guard;
        iStatus = lua_pcall(L, 0, 0, 0);
    }
    if (iStatus != 0)
        Vision::Error.Warning("ScriptTools::DoGlobalLuaString : %s",
                              VScriptResourceManager::DescribeError(L, iStatus).c_str());
    lua_settop(L, iBase);
    return iStatus == 0;
}

bool ScriptTools::DoGlobalLuaStringArgs(const char* szFormat, ...)
{
    if (!szFormat)
        return false;
    va_list args;
    va_start(args, szFormat);
    va_list copy;
    va_copy(copy, args);
    const int iLength = std::vsnprintf(nullptr, 0, szFormat, copy);
    va_end(copy);
    std::vector<char> buffer(iLength > 0 ? static_cast<size_t>(iLength) + 1 : 1, '\0');
    if (iLength > 0)
        std::vsnprintf(buffer.data(), buffer.size(), szFormat, args);
    va_end(args);
    return DoGlobalLuaString(buffer.data());
}

void ScriptTools::RemoveAllFor(VScriptInstance* pInstance)
{
    if (!pInstance)
        return;
    auto& instances = FileInstances();
    for (auto it = instances.begin(); it != instances.end();)
    {
        if (it->second == pInstance)
            it = instances.erase(it);
        else
            ++it;
    }
}

void ScriptTools::ClearCompiledScripts()
{
    for (const auto& [name, compiled] : CompiledScripts())
        if (compiled.m_iGeneration == VScriptResourceManager::Instance().GetStateGeneration())
            VScriptInstance::ReleaseCompiledScript(compiled.m_iChunkRef);
    CompiledScripts().clear();
}

void ScriptTools::Reset()
{
    // Instances let go of their environments while the state is still open.
    FileInstances().clear();
    ClearCompiledScripts();
    VScriptResourceManager::Instance().Reset();
}
} // namespace Nimbral
