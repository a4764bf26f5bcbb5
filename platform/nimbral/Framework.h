#pragma once
// The framework's application base. The host fills FrameworkParams, calls Init once, Run once
// per frame until it returns false, and DeInit at the end. The base's Init fires the start-up
// callback (a handler may stop the start-up), loads the user settings and fires the plug-in
// callback; a fatal engine error during that ends the start-up. Run calls the per-frame
// operations in order and runs the simulation ticks the frame's time makes due.

#include "nimbral/EventListeners.h"
#include "vision/VString.h"
#include "vision/VisCallback.h"

#include <cstdint>
#include <string>
#include <vector>

class VArchive;

namespace Nimbral
{
using WindowProc = intptr_t (*)(void* hWnd, unsigned int iMessage, uintptr_t wParam, intptr_t lParam);

// The data of the save-game hooks: the archive being written or read (none when absent).
class GameDataObject : public IVisCallbackDataObject_cl
{
public:
    GameDataObject(VisCallback_cl* pSender, VArchive* pArchive) : IVisCallbackDataObject_cl(pSender), m_pArchive(pArchive) {}
    VArchive* m_pArchive;
};

struct FrameworkParams
{
    int m_iArgc = 0;
    wchar_t** m_ppArgv = nullptr;
    WindowProc m_pfnWindowProc = nullptr;
};

class Framework : public IVisCallbackHandler_cl
{
public:
    Framework();
    ~Framework() override;

    // The framework object of the process (the last one constructed), or null.
    static Framework* GetInstance() { return s_pInstance; }
    // The real path of a side file of the current map ("world.tok"): an entry inside the map's
    // archive, which the file manager reads. Without a current map, a data name as it stands.
    static std::string ResolveAbsolutePath(const char* szName);

    virtual bool Init(FrameworkParams& params);
    virtual void DeInit();
    // One frame: OnUpdateScene, the simulation ticks due for the frame time, OnUpdateSceneFinished,
    // OnPhysicsUpdate, OnRenderScene. False once the application wants to quit.
    virtual bool Run();

    virtual void OnUpdateScene() {}
    virtual void OnRenderScene() {}
    virtual void OnUpdateSceneFinished() {}
    virtual void OnPhysicsUpdate() {}
    virtual void LoadUserSettings() {}
    // The profiler's elements; called by Init after the user settings.
    virtual void InitProfiling() {}

    // The world and game load hooks, called by the game manager around each step of loading
    // and unloading (GameManager says in which order). The base's hooks fire the framework's
    // game-loaded and game-unloaded callbacks; subclasses call them where their own work says.
    virtual void OnBeforeWorldLoaded(IVisCallbackDataObject_cl* pData) { (void)pData; }
    virtual void OnAfterWorldLoaded(IVisCallbackDataObject_cl* pData) { (void)pData; }
    virtual void OnBeforeWorldUnloaded(IVisCallbackDataObject_cl* pData) { (void)pData; }
    virtual void OnAfterWorldUnloaded(IVisCallbackDataObject_cl* pData) { (void)pData; }
    virtual void OnBeforeLevelLoaded(IVisCallbackDataObject_cl* pData) { (void)pData; }
    virtual void OnAfterLevelLoaded(IVisCallbackDataObject_cl* pData) { (void)pData; }
    virtual void OnBeforeGameLoaded(IVisCallbackDataObject_cl* pData) { (void)pData; }
    virtual void OnAfterGameLoaded(IVisCallbackDataObject_cl* pData);
    virtual void OnBeforeGameUnloaded(IVisCallbackDataObject_cl* pData) { (void)pData; }
    virtual void OnAfterGameUnloaded(IVisCallbackDataObject_cl* pData);
    // The game's part of a save game; the archive travels in a GameDataObject.
    virtual void OnSerializeGameData(IVisCallbackDataObject_cl* pData) { (void)pData; }
    virtual void OnDeserializeGameData(IVisCallbackDataObject_cl* pData) { (void)pData; }

    // The base's own handling of the callbacks the game joins (it has none of its own yet).
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override
    {
        (void)pCallback;
        return 0;
    }

    // The frame's update steps of the engine application.
    virtual void RunPreThink(float fDeltaTime);
    virtual void RunThink(float fDeltaTime);
    virtual void RunPhysics(float fDeltaTime);
    virtual void RunUpdateLoop();

    bool IsReducedMode() const { return m_bReducedMode; }
    // The running framework's reduced mode, asked where no framework is at hand: false without one.
    static bool InReducedMode() { return s_pInstance && s_pInstance->m_bReducedMode; }
    void SetReducedMode(bool bReduced) { m_bReducedMode = bReduced; }
    bool IsPaused() const { return m_bPaused; }
    void SetPaused(bool bPaused) { m_bPaused = bPaused; }
    const VString& GetVersionText() const { return m_sVersionText; }
    void SetVersionText(const char* szText) { m_sVersionText = szText; }
    void Quit() { m_bQuit = true; }
    bool WantsToQuit() const { return m_bQuit; }
    bool IsInitialized() const { return m_bInitialized; }
    const FrameworkParams* GetParams() const { return m_pParams; }

    // The framework's event handler: events of the game as a whole, heard by whoever listens.
    // Emptied by DeInit.
    EventListeners& GetEventHandler() { return m_EventHandler; }

private:
    static Framework* s_pInstance;
    const FrameworkParams* m_pParams = nullptr;
    VString m_sVersionText;
    bool m_bReducedMode = false;
    bool m_bPaused = false;
    bool m_bQuit = false;
    bool m_bInitialized = false;
    EventListeners m_EventHandler;
};
} // namespace Nimbral
