/*
 * Holds the engine's process-wide services as global objects and carries out the message queue,
 * the step trace, the plug-in lists and the console's action lookup. PostMessage collects work
 * that ProcessMessageQueue later takes out and runs in the order of posting. The per-frame steps
 * report to a shared trace through TraceStep, which records them only while tracing is on;
 * FreeRemovedEntities also hands the call on to the entity manager. A console line goes from
 * Execute through FindAction to a fresh action object, and modules must be registered before their
 * actions can be found.
 */
#include "vision/VisionEngine.h"

#include "vision/VAction.h"

#include <memory>

#include "vision/VType.h"
#include "nimbral/EntityManager.h"

#include <algorithm>
#include <strings.h>

namespace Vision
{
VisCallbackManager_cl Callbacks;
VActionManager ActionManager;
VisEngineSettings_cl Settings;
VisProfiling_cl Profiling;
VisVideo_cl Video;
VisGame_cl Game;
VisTimer_cl Timer;
VisConsole_cl Console;
VisEditorManager_cl Editor;
VisPluginManager_cl Plugins;
VisMessage_cl Message;

namespace
{
std::vector<std::function<void()>>& MessageQueue()
{
    // Built on the first call, so work can be posted during static initialisation, whatever order
    // the globals are built in.
    static std::vector<std::function<void()>> s_queue;
    return s_queue;
}
} // namespace

void PostMessage(std::function<void()> fnMessage)
{
    MessageQueue().push_back(std::move(fnMessage));
}

namespace
{
bool g_bFrameTrace = false;
}

void SetStepTraceEnabled(bool bEnabled)
{
    g_bFrameTrace = bEnabled;
    // Switching off empties the trace just as switching on does, so the steps must be read first.
    GetStepTrace().clear();
}

void TraceStep(const char* szStep)
{
    // Switched on for a run's whole length it would grow without end: keep the newest steps.
    constexpr size_t MAX_STEPS = 1 << 16;
    if (g_bFrameTrace)
        VAppendRecord(GetStepTrace(), std::string(szStep), MAX_STEPS);
}

std::vector<std::string>& GetStepTrace()
{
    static std::vector<std::string> s_trace;
    return s_trace;
}

void RunSceneManager(float)
{
    TraceStep("SceneManager");
}

void FreeRemovedEntities()
{
    TraceStep("FreeRemovedEntities");
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
}

void HandleAllLightSources(float)
{
    TraceStep("HandleAllLightSources");
}

void ResetUpdatedEntitiesList()
{
    TraceStep("ResetUpdatedEntitiesList");
}

void HandleAllNodeTransitions()
{
    TraceStep("HandleAllNodeTransitions");
}

void UpdateInternalStatusPreRender()
{
    TraceStep("UpdateInternalStatusPreRender");
}

void ProcessMessageQueue()
{
    TraceStep("ProcessMessageQueue");
    // Messages posted while processing wait for the next call.
    std::vector<std::function<void()>> messages = std::move(MessageQueue());
    // The queue has to be empty before the first message runs: a message may post another, which
    // then lands here and not in the list being looped over.
    MessageQueue().clear();
    for (auto& message : messages)
        message();
}
} // namespace Vision

bool VisPluginManager_cl::LoadEnginePlugin(const char* szName)
{
    const std::string name = szName ? szName : "";
    // Tested before the loaded list, so a plug-in marked unavailable after loading fails here
    // although IsPluginLoaded still reports it.
    if (name.empty() || std::find(m_Unavailable.begin(), m_Unavailable.end(), name) != m_Unavailable.end())
        return false;
    if (!IsPluginLoaded(szName))
        m_Loaded.push_back(name);
    return true;
}

bool VisPluginManager_cl::IsPluginLoaded(const char* szName) const
{
    return szName && std::find(m_Loaded.begin(), m_Loaded.end(), szName) != m_Loaded.end();
}

void VisPluginManager_cl::SetPluginUnavailable(const char* szName, bool bUnavailable)
{
    // Taking the name out first keeps it in the list at most once.
    std::erase(m_Unavailable, std::string(szName));
    if (bUnavailable)
        m_Unavailable.push_back(szName);
}

void VisPluginManager_cl::Reset()
{
    m_Loaded.clear();
    m_Unavailable.clear();
}

bool VActionManager::RegisterModule(VModule* pModule)
{
    if (!pModule || IsModuleRegistered(pModule))
        return false;
    // The list keeps bare pointers, so a module must be unregistered before it is destroyed.
    m_Modules.push_back(pModule);
    return true;
}

bool VActionManager::UnregisterModule(VModule* pModule)
{
    const size_t before = m_Modules.size();
    std::erase(m_Modules, pModule);
    return m_Modules.size() != before;
}

bool VActionManager::IsModuleRegistered(const VModule* pModule) const
{
    return std::find(m_Modules.begin(), m_Modules.end(), pModule) != m_Modules.end();
}

VScriptActionRecord* VActionManager::FindAction(const char* szName) const
{
    if (!szName)
        return nullptr;
    // Modules are searched in the order of registration, so the earlier one wins when two have an
    // action of the same name.
    for (VModule* module : m_Modules)
        for (VScriptActionRecord* action = module->GetFirstScriptAction(); action; action = action->m_pNext)
            if (strcasecmp(action->m_szName, szName) == 0)
                return action;
    return nullptr;
}

intptr_t VisionWndProc(void* hWnd, unsigned int iMessage, uintptr_t wParam, intptr_t lParam)
{
    (void)hWnd;
    (void)iMessage;
    (void)wParam;
    (void)lParam;
    return 0;
}

int VActionManager::Execute(const std::string& sLine) const
{
    std::vector<std::string> words;
    size_t at = 0;
    // Splits at runs of blanks: "  give  gold 5" becomes "give", "gold" and "5". After a word that
    // ends the line, at is npos and the next search ends the loop.
    while ((at = sLine.find_first_not_of(" \t", at)) != std::string::npos)
    {
        const size_t end = sLine.find_first_of(" \t", at);
        words.push_back(sLine.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    VScriptActionRecord* pRecord = words.empty() ? nullptr : FindAction(words[0].c_str());
    if (!pRecord || !pRecord->m_pActionType)
        return -1;
    // The action lives for this one call. A type whose object is no VAction gives 0, not -1,
    // because the command itself was found.
    std::unique_ptr<VTypedObject> pObject(pRecord->m_pActionType->CreateInstance());
    auto* pAction = dynamic_cast<VAction*>(pObject.get());
    return pAction ? pAction->Do(VArgList(std::vector<std::string>(words.begin() + 1, words.end()))) : 0;
}
