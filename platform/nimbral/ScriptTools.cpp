#include "nimbral/ScriptTools.h"

#include "nimbral/FileManager.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <lua.hpp>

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

// Loads a script file into a new instance. sResolved receives the real path ("" when refused).
VSmartPtr<VScriptInstance> LoadInstance(const char* szFile, std::string& sResolved)
{
    sResolved = FileManager::Instance().ResolveAbsolutePath(szFile);
    std::string sSource;
    if (sResolved.empty() || !FileManager::Instance().ReadFile(sResolved.c_str(), sSource))
        return nullptr;
    VSmartPtr<VScriptInstance> pInstance = new VScriptInstance();
    if (!pInstance->LoadScript(szFile, sSource.data(), sSource.size()))
        return nullptr;
    return pInstance;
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
    int iStatus = luaL_loadbuffer(L, szCode, std::strlen(szCode), "=DoGlobalLuaString");
    if (iStatus == 0)
        iStatus = lua_pcall(L, 0, 0, 0);
    if (iStatus != 0)
    {
        const char* szMessage = lua_tostring(L, -1);
        Vision::Error.Warning("ScriptTools::DoGlobalLuaString : %s",
                              szMessage ? szMessage : "(error object is not a string)");
    }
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

void ScriptTools::Reset()
{
    // Instances let go of their environments while the state is still open.
    FileInstances().clear();
    VScriptResourceManager::Instance().Reset();
}
} // namespace Nimbral
