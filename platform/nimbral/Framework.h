#pragma once
// The framework's application base. The host fills FrameworkParams, calls Init once, Run once
// per frame until it returns false, and DeInit at the end. The base's Init fires the start-up
// callback (a handler may stop the start-up), loads the user settings and fires the plug-in
// callback; a fatal engine error during that ends the start-up. Run calls the per-frame
// operations in order and runs the simulation ticks the frame's time makes due.

#include "vision/VisCallback.h"
#include "vision/VString.h"

#include <cstdint>
#include <vector>

class VArchive;

namespace Nimbral
{
using WindowProc = intptr_t (*)(void* hWnd, unsigned int iMessage, uintptr_t wParam, intptr_t lParam);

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

    // The save-game data of the game, written and read by GameManager::Save and loading.
    virtual void OnSerializeGameData(VArchive& ar) { (void)ar; }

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
    void SetReducedMode(bool bReduced) { m_bReducedMode = bReduced; }
    bool IsPaused() const { return m_bPaused; }
    void SetPaused(bool bPaused) { m_bPaused = bPaused; }
    const VString& GetVersionText() const { return m_sVersionText; }
    void SetVersionText(const char* szText) { m_sVersionText = szText; }
    void Quit() { m_bQuit = true; }
    bool WantsToQuit() const { return m_bQuit; }
    bool IsInitialized() const { return m_bInitialized; }
    const FrameworkParams* GetParams() const { return m_pParams; }

private:
    static Framework* s_pInstance;
    const FrameworkParams* m_pParams = nullptr;
    VString m_sVersionText;
    bool m_bReducedMode = false;
    bool m_bPaused = false;
    bool m_bQuit = false;
    bool m_bInitialized = false;
};
} // namespace Nimbral
