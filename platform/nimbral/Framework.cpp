#include "nimbral/Framework.h"

#include "nimbral/FileManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

namespace Nimbral
{
Framework* Framework::s_pInstance = nullptr;

Framework::Framework()
{
    s_pInstance = this;
}

Framework::~Framework()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

bool Framework::Init(FrameworkParams& params)
{
    m_pParams = &params;
    m_bQuit = false;
    // A new start reads the script files again (the data folder may be another one now).
    ScriptTools::ClearCompiledScripts();

    StartupDataObject startup(&FrameworkCallbacks::OnStartup);
    FrameworkCallbacks::OnStartup.TriggerCallbacks(&startup);
    if (!startup.m_bContinue)
        return false;

    LoadUserSettings();
    InitProfiling();

    // A fatal engine error (a plug-in that cannot load) ends the start-up here.
    const int fatalBefore = Vision::Error.GetFatalErrorCount();
    FrameworkCallbacks::OnLoadPlugins.TriggerCallbacks();
    if (Vision::Error.GetFatalErrorCount() != fatalBefore)
        return false;

    m_bInitialized = true;
    return true;
}

void Framework::DeInit()
{
    m_bInitialized = false;
    m_EventHandler.Clear();
}

void Framework::OnAfterGameLoaded(IVisCallbackDataObject_cl*)
{
    FrameworkCallbacks::OnGameLoaded.TriggerCallbacks();
}

void Framework::OnAfterGameUnloaded(IVisCallbackDataObject_cl*)
{
    FrameworkCallbacks::OnGameUnloaded.TriggerCallbacks();
}

void Framework::RunPreThink(float)
{
    Vision::TraceStep("RunPreThink");
}

void Framework::RunThink(float)
{
    Vision::TraceStep("RunThink");
}

void Framework::RunPhysics(float)
{
    Vision::TraceStep("RunPhysics");
}

void Framework::RunUpdateLoop()
{
    Vision::TraceStep("RunUpdateLoop");
}

bool Framework::Run()
{
    if (m_bQuit)
        return false;
    // OnUpdateScene measures the frame (it updates the engine timer); the ticks that frame time
    // makes due run right after it, before the frame is finished and rendered.
    OnUpdateScene();
    SimulationManager::Instance().Advance(Vision::Timer.GetTimeDifference());
    OnUpdateSceneFinished();
    OnPhysicsUpdate();
    OnRenderScene();
    return !m_bQuit;
}

std::string Framework::ResolveAbsolutePath(const char* szName)
{
    const std::string sName = szName ? szName : "";
    const VString& mapName = GameManager::Instance().GetCurrentMapName();
    if (sName.empty() || mapName.IsEmpty())
        return FileManager::Instance().ResolveAbsolutePath(sName.c_str());
    const std::string sMap =
        FileManager::Instance().ResolveAbsolutePath(MapArchive::GetMapFileName(mapName.AsChar()).c_str());
    return sMap.empty() ? std::string() : sMap + "/" + sName;
}
} // namespace Nimbral
