#pragma once
// The engine's process-wide services that the game logic calls: the callback manager, the
// frame timer, the editor state, the plug-in manager, on-screen messages and the message
// queue. Nothing is drawn; what would be shown is kept so tests and the runner can read it.

#include "vision/VRecordList.h"
#include "vision/VString.h"
#include "vision/VisCallback.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The engine's named callbacks (triggered with no data unless noted).
struct VisCallbackManager_cl
{
    VisCallback_cl OnRenderHook;           // once per rendered frame, while rendering
    VisCallback_cl OnFrameStart;           // right after the frame's input step
    VisCallback_cl OnFrameUpdatePreRender; // at the end of the frame's update ("per-frame")
    VisCallback_cl OnAfterSceneLoaded;     // a scene finished loading
    VisCallback_cl OnBeforeSceneUnloaded;
    VisCallback_cl OnWorldInit;
    VisCallback_cl OnWorldDeInit;
    VisCallback_cl OnVideoChanged;         // the video system came up (again)
    VisCallback_cl OnVideoDeInitialized;   // the video system is going down
    VisCallback_cl OnRendererNodeSwitched; // VisRendererNodeDataObject_cl: a node starts rendering
};

// The frame clock. The host gives it time (a virtual clock in the runner and the tests);
// Update turns that into the frame time.
class VisTimer_cl
{
public:
    // Adds seconds to the clock; the next Update reports them as the frame time.
    void AdvanceTime(float fSeconds) { m_fPending += fSeconds; }
    void Update()
    {
        m_fTimeDifference = m_fPending;
        m_fTime += m_fPending;
        m_fPending = 0.0f;
    }
    float GetTimeDifference() const { return m_fTimeDifference; }
    double GetTime() const { return m_fTime; }
    void Reset() { *this = VisTimer_cl(); }
    // The game speed: how fast game time runs against the frame clock (1 normal, 0 stopped).
    void SetSlowMotionTimeScale(float fScale) { m_fSlowMotionTimeScale = fScale; }
    float GetSlowMotionTimeScale() const { return m_fSlowMotionTimeScale; }
    void SetSlowMotion(bool bOn) { m_bSlowMotion = bOn; }
    bool GetSlowMotion() const { return m_bSlowMotion; }

private:
    float m_fSlowMotionTimeScale = 1.0f;
    bool m_bSlowMotion = false;
    float m_fPending = 0.0f;
    float m_fTimeDifference = 0.0f;
    double m_fTime = 0.0;
};

// Whether the engine runs inside its editor, and the editor's mode (3 = play).
class VisEditorManager_cl
{
public:
    static constexpr int EDITORMODE_NONE = 0;
    static constexpr int EDITORMODE_PLAYING_IN_GAME = 3;

    bool IsInEditor() const { return m_bInEditor; }
    int GetMode() const { return m_iMode; }
    void SetInEditor(bool bIn, int iMode)
    {
        m_bInEditor = bIn;
        m_iMode = iMode;
    }

private:
    bool m_bInEditor = false;
    int m_iMode = EDITORMODE_NONE;
};

// Loads engine plug-ins by name. Hosts and tests can make a named plug-in fail.
class VisPluginManager_cl
{
public:
    bool LoadEnginePlugin(const char* szName);
    bool IsPluginLoaded(const char* szName) const;
    const std::vector<std::string>& GetLoadedPlugins() const { return m_Loaded; }
    void SetPluginUnavailable(const char* szName, bool bUnavailable);
    void Reset();

private:
    std::vector<std::string> m_Loaded;
    std::vector<std::string> m_Unavailable;
};

// On-screen messages: kept, not shown; the newest MAX_PRINTED (the version text is printed
// every frame).
class VisMessage_cl
{
public:
    static constexpr size_t MAX_PRINTED = 256;
    void SetDuration(float fSeconds) { m_fDuration = fSeconds; }
    float GetDuration() const { return m_fDuration; }
    void Print(int x, int y, const char* szText)
    {
        VAppendRecord(m_Printed, Printed{x, y, szText ? szText : ""}, MAX_PRINTED);
    }
    struct Printed
    {
        int m_iX, m_iY;
        std::string m_sText;
    };
    const std::vector<Printed>& GetPrinted() const { return m_Printed; }
    void ClearPrinted() { m_Printed.clear(); }

private:
    float m_fDuration = 0.0f;
    std::vector<Printed> m_Printed;
};

// Engine-wide switches the game sets at start-up: the collision toolkit's trace-line setting
// and whether light sources cast shadows.
struct VisEngineSettings_cl
{
    int m_iTraceLineSettings = 0;
    bool m_bLightsCastShadows = true;
};

// The engine profiler's display switches.
struct VisProfiling_cl
{
    void ShowObjectTriangleCounts(bool bShow) { m_bTriangleCounts = bShow; }
    void ShowPerformanceCounters(bool bShow) { m_bPerformanceCounters = bShow; }
    void ToggleFrameRate() { m_bFrameRate = !m_bFrameRate; }
    // A named group of profiling elements, kept for the profiler's display; nothing is timed.
    // A group registered again keeps its first registration. Returns the group's index.
    int RegisterGroup(const std::string& sName, const std::vector<std::string>& elements)
    {
        for (size_t i = 0; i < m_Groups.size(); ++i)
            if (m_Groups[i].first == sName)
                return int(i);
        m_Groups.emplace_back(sName, elements);
        return int(m_Groups.size() - 1);
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>>& GetGroups() const
    {
        return m_Groups;
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> m_Groups;

    // The profiler's element tree: nodes below 1000 are the engine's own (297 holds the
    // per-frame work); every group and element added gets a fresh id from 1000 on.
    static constexpr int FIRST_ELEMENT_ID = 1000;
    struct Element_s
    {
        int m_iID;
        int m_iParent; // 0 for a group at the top
        std::string m_sName;
    };
    int AddGroup(const std::string& sName) { return AddElement(sName, 0); }
    int AddElement(const std::string& sName, int iParent)
    {
        const int iID = FIRST_ELEMENT_ID + static_cast<int>(m_Elements.size());
        m_Elements.push_back({iID, iParent, sName});
        return iID;
    }
    const std::vector<Element_s>& GetElements() const { return m_Elements; }
    std::vector<Element_s> m_Elements;
    bool m_bTriangleCounts = false;
    bool m_bPerformanceCounters = false;
    bool m_bFrameRate = false;
};

// One display mode an adapter reports.
struct VVideoMode_s
{
    int m_iXRes = 0;
    int m_iYRes = 0;
    int m_iBpp = 0;
    int m_iFormat = 0;
    int m_iRefreshRate = 0;
};

// The video mode; no mode while nothing is shown (headless). The adapter's display modes are
// whatever the host lists (none headless).
struct VisVideo_cl
{
    bool HasMode() const { return m_iHeight > 0; }
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }
    void SetMode(int iWidth, int iHeight)
    {
        m_iWidth = iWidth;
        m_iHeight = iHeight;
    }
    // Switches to the size; a size that is not positive is refused with an error text. The
    // third value (the window or full-screen choice) is kept as given.
    bool ChangeScreenResolution(int iWidth, int iHeight, int iMode)
    {
        if (iWidth <= 0 || iHeight <= 0)
        {
            m_sLastError = "Invalid screen resolution";
            return false;
        }
        SetMode(iWidth, iHeight);
        m_iScreenMode = iMode;
        return true;
    }
    const std::string& GetLastError() const { return m_sLastError; }
    // The adapter's gamma ramp, per channel (1 at start).
    void SetGamma(float fRed, float fGreen, float fBlue)
    {
        m_fGamma[0] = fRed;
        m_fGamma[1] = fGreen;
        m_fGamma[2] = fBlue;
    }
    float m_fGamma[3] = {1.0f, 1.0f, 1.0f};
    // The adapter's modes of a colour depth, in the adapter's order.
    int GetAdapterModeCount(int iBpp) const
    {
        int iCount = 0;
        for (const VVideoMode_s& mode : m_AdapterModes)
            iCount += mode.m_iBpp == iBpp ? 1 : 0;
        return iCount;
    }
    std::vector<VVideoMode_s> EnumAdapterModes(int iBpp) const
    {
        std::vector<VVideoMode_s> modes;
        for (const VVideoMode_s& mode : m_AdapterModes)
            if (mode.m_iBpp == iBpp)
                modes.push_back(mode);
        return modes;
    }
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iScreenMode = 0;
    std::string m_sLastError;
    std::vector<VVideoMode_s> m_AdapterModes;
};

// The engine console: whether it is open (it then takes the keyboard).
struct VisConsole_cl
{
    bool IsActive() const { return m_bActive; }
    bool m_bActive = false;
};

// The engine's game object: its frame counter.
struct VisGame_cl
{
    uint64_t m_iFrameCount = 0;
    int m_iSceneNodeCount = 0; // the headless scene has no visibility nodes
};

class VModule;
struct VScriptActionRecord;

// The console's action manager: the script actions of the modules registered with it.
class VActionManager
{
public:
    bool RegisterModule(VModule* pModule);
    bool UnregisterModule(VModule* pModule);
    bool IsModuleRegistered(const VModule* pModule) const;
    // The action of that command name (compared without regard to case), or null.
    VScriptActionRecord* FindAction(const char* szName) const;
    // Runs a line typed on the console: the action's result (1 handled, 0 not), or -1 when no
    // command of that name exists.
    int Execute(const std::string& sLine) const;

private:
    std::vector<VModule*> m_Modules;
};

namespace Vision
{
extern VisCallbackManager_cl Callbacks;
extern VActionManager ActionManager;
extern VisEngineSettings_cl Settings;
extern VisTimer_cl Timer;
extern VisEditorManager_cl Editor;
extern VisPluginManager_cl Plugins;
extern VisMessage_cl Message;

extern VisProfiling_cl Profiling;
extern VisVideo_cl Video;
extern VisConsole_cl Console;
inline VisConsole_cl* GetConsoleManager()
{
    return &Console;
}
extern VisGame_cl Game;

// The engine's message queue and removed-entity list, run once per frame.
void ProcessMessageQueue();
// Work queued for the next ProcessMessageQueue (engine messages posted to objects).
void PostMessage(std::function<void()> fnMessage);

// The engine's own per-frame steps. The scene is headless: each step only notes that it ran,
// in the step trace.
//
// The step trace: a list of named steps that the engine, the framework and the game's start-up
// and shutdown append to while it is switched on. Off by default (then a step costs one test);
// tests and the runner switch it on to see the order of a frame or of a shutdown.
void RunSceneManager(float fDeltaTime);
void FreeRemovedEntities();
void HandleAllLightSources(float fDeltaTime);
void ResetUpdatedEntitiesList();
void HandleAllNodeTransitions();
void UpdateInternalStatusPreRender();

void SetStepTraceEnabled(bool bEnabled);
void TraceStep(const char* szStep);
std::vector<std::string>& GetStepTrace();
} // namespace Vision

// The engine's default window procedure: nothing to do without windows.
intptr_t VisionWndProc(void* hWnd, unsigned int iMessage, uintptr_t wParam, intptr_t lParam);
