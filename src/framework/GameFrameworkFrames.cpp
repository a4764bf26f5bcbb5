// GameFramework's frames: once a frame the input, the scene's thinking, the cameras (free look
// among them) and what is drawn over the scene; and the window procedure that keeps the input
// focus in step with the window.

#include "framework/GameFramework.h"

#include "assets/PoseManager.h"
#include "entities/EntitySelectionManager.h"
#include "environment/FullMapView.h"
#include "environment/MiniMap.h"
#include "environment/NightShroud.h"
#include "environment/WeatherManager.h"
#include "input/InputUtils.h"
#include "input/MouseDialog.h"
#include "input/ScriptedInput.h"
#include "input/trInputDefinitions.h"
#include "nimbral/GameManager.h"
#include "nimbral/InputManager.h"
#include "nimbral/SoundUtils.h"
#include "placement/BuilderManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VScriptLua.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
namespace
{
bool IsActive(int iInput)
{
    return Nimbral::InputManager::Instance().GetState(iInput, false);
}
} // namespace

// Runs one frame in a fixed order: input, engine scene work, pre-think, cameras, physics, think,
// then the pre-render callbacks. While the game manager's first state flag is set, only the timer,
// callbacks, message queue, entity freeing and update loop go on. A pause stops pre-think,
// physics, think, lights and the minimap, but input, cameras and weather still run.
void GameFramework::OnUpdateScene()
{
    Vision::Timer.Update();
    const float dt = Vision::Timer.GetTimeDifference();
    ++Vision::Game.m_iFrameCount;
    // Read once, so a flag that changes during the frame alters none of the later steps here until
    // the next frame.
    const bool gameWork = !Nimbral::GameManager::Instance().GetFirstStateFlag();

    if (gameWork)
        InputStep(dt);
    Vision::TraceStep("OnFrameStart");
    Vision::Callbacks.OnFrameStart.TriggerCallbacks();
    if (gameWork)
        Vision::RunSceneManager(dt);
    // Queued messages are handled before removed entities are freed, so an entity removed this
    // frame still exists while they are delivered.
    Vision::ProcessMessageQueue();
    Vision::FreeRemovedEntities();
    // Objects scripts let go of since the last frame, deleted outside the collector.
    LUA_ProcessReleasedHolds();

    if (!IsPaused())
    {
        if (gameWork)
        {
            Vision::TraceStep("PoseManager::Update");
            // The engine's animation step runs with the simulation ticks (see OnSimulationTick):
            // hand-overs whose blend has ended are finished here.
            PoseManager::Instance().Update();
            RunPreThink(dt);
        }
        // A second pass, so messages queued during pre-think are handled before the cameras and
        // think instead of waiting for the next frame.
        Vision::ProcessMessageQueue();
    }

    if (gameWork)
    {
        Vision::TraceStep("Cameras");
        // Moves the free-look controller before the main camera's own Update below, so the camera
        // can follow this frame's movement without a frame's delay.
        if (m_bFreelookMode)
            UpdateFreelook(dt);
        PlayerManager& players = PlayerManager::sm_singleton;
        for (uint32_t i = 0; i < players.GetCount(); ++i)
        {
            Player* player = players.GetPlayerByIndex(i);
            // Players whose camera is not the main one are passed over; without a main camera no
            // player's camera is updated.
            if (player && m_spMainCamera && player->GetCamera() == m_spMainCamera.GetPtr())
                player->UpdateCamera();
        }
        if (m_spMainCamera)
            m_spMainCamera->Update(dt);
    }

    // The pause is asked for again, not kept from above: one set during pre-think or the camera
    // step already stops physics and think in this frame.
    if (!IsPaused() && gameWork)
    {
        if (!IsEditorOutsidePlayMode())
            RunPhysics(dt);
        RunThink(dt);
        // Inside the editor, lights are handled in modes 1 to 3 only (0 or 4 skips them); outside
        // the editor the mode does not matter.
        const bool lightEditorMode = Vision::Editor.IsInEditor() && (Vision::Editor.GetMode() < 1 || Vision::Editor.GetMode() > 3);
        if (!lightEditorMode)
            Vision::HandleAllLightSources(dt);
    }

    RunUpdateLoop();
    Vision::ResetUpdatedEntitiesList();

    if (gameWork)
    {
        if (!IsPaused() && m_pMiniMap && m_bMinimapEnabled)
        {
            Vision::TraceStep("MiniMap::Update");
            m_pMiniMap->Update(dt);
        }
        // Not under the pause test, unlike the minimap above, so the weather gets its frame update
        // during a pause too.
        if (Weather* weather = WeatherManager::ms_instance.GetCurrentWeather())
            weather->UpdateFrame(dt);
        if (Vision::Game.m_iSceneNodeCount > 0)
            Vision::HandleAllNodeTransitions();
    }

    Vision::UpdateInternalStatusPreRender();
    Vision::TraceStep("OnFrameUpdatePreRender");
    Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
}

// The input manager is updated first because every query below reads its state for this frame.
// Selection, builders, scripted input and the full map follow, and the input-mode script is called
// last, so its handlers see all of them up to date.
void GameFramework::InputStep(float fDeltaTime)
{
    Vision::TraceStep("InputStep");
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    input.Update(fDeltaTime);

    BuilderManager& builders = BuilderManager::sm_singleton;
    // One call does one thing at most: a running build is stopped, and only a later call that
    // finds nothing being built sets a non-zero mode back to 0.
    if (IsActive(INP_QUIT))
    {
        if (builders.IsBuilding())
            builders.StopBuilding();
        else if (builders.GetMode() != 0)
            builders.SetMode(0);
    }

    EntitySelectionManager& selection = EntitySelectionManager::Instance();
    selection.Update();
    builders.Update();
    ScriptedInput::Update();
    if (FullMapView* view = GetFullMapView())
        view->Update();

    if (m_spInputModeScript)
    {
        const int button = Nimbral::InputManager::INPUT_MOUSE_LEFT;
        // A release is judged by where its press began: a button pressed on the GUI and let go
        // over the world raises no "OnMouseUpOffGUI".
        if (input.WasReleasedThisFrame(button) && !input.WasPressedOverGUI(button))
            m_spInputModeScript->CallFunction("OnMouseUpOffGUI", "");
        if (input.WasPressedThisFrame(button) && input.WasPressedOverGUI(button))
            m_spInputModeScript->CallFunction("OnMouseDownOnGUI", "");
        if (selection.HasSelectionChanged())
            m_spInputModeScript->CallFunction("OnEntitySelectionChanged", "");
        if (selection.HasMouseOverObjectChanged())
            m_spInputModeScript->CallFunction("OnMouseOverObjectChanged", "");
        if (InputUtils::IsScriptedInputMode())
            m_spInputModeScript->CallFunction("OnScriptedInputModeUpdate", "");
    }

    // Input runs before the camera step, so a switch made here already decides whether
    // UpdateFreelook runs in this frame.
    if (!IsReducedMode() && IsActive(INP_TOGGLE_FREELOOK_CAM) && IsActive(Nimbral::InputManager::INPUT_ALT))
        SetFreelookMode(!m_bFreelookMode);

    if (IsActive(INP_DEBUG_STATS))
    {
        m_bStatisticsDisplay = !m_bStatisticsDisplay;
        // These two displays are set from the flag, while the frame rate below is toggled from
        // whatever state it has.
        Vision::Profiling.ShowObjectTriangleCounts(m_bStatisticsDisplay);
        Vision::Profiling.ShowPerformanceCounters(m_bStatisticsDisplay);
        Vision::Profiling.ToggleFrameRate();
    }
}

void GameFramework::UpdateFreelook(float fDeltaTime)
{
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    Nimbral::FreelookCamController* look = m_spFreelookController;
    if (!look)
        return;
    // With a mouse delta of 0.01 on both axes and a frame of 0.02 s, yaw changes by -2 and pitch
    // by +2; only the horizontal axis is negated.
    look->Yaw(-input.GetAnalogState(Nimbral::InputManager::INPUT_MOUSE_DELTA_X) * 10000.0f * fDeltaTime);
    look->Pitch(input.GetAnalogState(Nimbral::InputManager::INPUT_MOUSE_DELTA_Y) * 10000.0f * fDeltaTime);

    // Units per second: 1000 plain, 10000 with Shift, 100 with Control, and 1000 again with both.
    float speed = IsActive(Nimbral::InputManager::INPUT_SHIFT) ? 10000.0f : 1000.0f;
    if (IsActive(Nimbral::InputManager::INPUT_CONTROL))
        speed /= 10.0f;
    // Opposite keys cancel out, and left and up are positive. Left with Shift in a frame of 0.02 s
    // moves by 10000 * 0.02 = 200.
    const float h = (IsActive(INP_VIEWPORT_LEFT) ? speed : 0.0f) - (IsActive(INP_VIEWPORT_RIGHT) ? speed : 0.0f);
    const float v = (IsActive(INP_VIEWPORT_UP) ? speed : 0.0f) - (IsActive(INP_VIEWPORT_DOWN) ? speed : 0.0f);
    if (h != 0.0f || v != 0.0f)
        look->Move(h * fDeltaTime, v * fDeltaTime);
}

void GameFramework::SetFreelookMode(bool bOn)
{
    // Without this, a repeated call would start the camera transition again and set up the mouse
    // anew.
    if (bOn == m_bFreelookMode)
        return;
    m_bFreelookMode = bOn;

    WeatherManager::ms_instance.SetSkyEnabled(bOn);

    if (bOn)
    {
        if (m_spMainCamera && m_spFreelookController)
        {
            // The free controller takes over the camera's place and angles before the transition
            // replaces the current controller, so free look starts from the present view. Without
            // a current controller it keeps its old angles.
            m_spFreelookController->SetPosition(m_spMainCamera->GetPosition());
            if (Nimbral::CameraController* current = m_spMainCamera->GetController())
                m_spFreelookController->SetOrientation(current->GetYaw(), current->GetPitch());
            m_spMainCamera->TransitionToController(m_spFreelookController, 1.0f);
        }
        InputUtils::SetMouseVisible(false);
        Nimbral::InputManager::Instance().InitMouse(true, true, false);
    }
    else
    {
        // The way back leads to the local player's controller, not to the one in use before free
        // look. Without a local player the camera keeps its controller, while the flag, sky,
        // cursor and mouse still change.
        Player* local = PlayerManager::sm_singleton.GetLocalPlayer();
        if (m_spMainCamera && local)
            m_spMainCamera->TransitionToController(local->GetCameraController(), 1.0f);
        InputUtils::SetMouseVisible(true);
        Nimbral::InputManager::Instance().InitMouse(true, false, false);
    }
}

void GameFramework::OnRenderScene()
{
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    if (input.IsCursorMarkerShown())
    {
        const Nimbral::CursorPosition cursor = Nimbral::GetCursorPosition();
        // A diagonal from the cursor, 60 pixels right and down: a cursor at (100, 200) gives a
        // line to (160, 260).
        Vision::Renderer.Record("DrawSingleLine2D", {float(cursor.m_iX), float(cursor.m_iY), float(cursor.m_iX + 60),
                                                     float(cursor.m_iY + 60), 0, 255, 0, 255, 2.0f});
    }
    if (m_bVersionTextOverlay)
    {
        // The text starts 13 pixels above the bottom edge, at 1067 for a height of 1080; without a
        // video mode the height counts as 0.
        const int height = Vision::Video.HasMode() ? Vision::Video.GetHeight() : 0;
        // Printed on every frame: joined, not formatted (a format costs ten times as much).
        const std::string text = std::string("Version: ") + GetVersionText().AsChar();
        Vision::Message.Print(0, height - 13, text.c_str());
    }
    if (ShroudPostProcess* shroud = m_spRenderer ? m_spRenderer->GetPostProcess<ShroudPostProcess>() : nullptr)
        shroud->Apply();
    // Recorded after everything drawn here, so the states these steps used do not carry over into
    // later drawing.
    Vision::Renderer.Record("ResetAllStates", {});
}

void GameFramework::OnUpdateSceneFinished()
{
    if (!IsEditorOutsidePlayMode() && !Nimbral::GameManager::Instance().GetFirstStateFlag())
        TerrainManager::sm_singleton.UpdateVisibleSectors(m_spMainCamera);
}

void GameFramework::OnPhysicsUpdate()
{
    if (m_spMainCamera)
        m_spMainCamera->OnPostPhysicsUpdate();
}

// Works only while a scrolling controller drives the main camera. With another kind the cast gives
// null, and the camera height and depth of field keep the values last set.
void GameFramework::UpdateCameraEffects()
{
    if (IsReducedMode() || !m_spMainCamera)
        return;
    auto* scrolling = dynamic_cast<Nimbral::ScrollingCamController*>(m_spMainCamera->GetController());
    if (!scrolling)
        return;
    // Height above the terrain's lowest point, times 1.5: a camera at z 3000 over a minimum of
    // 1000 gives 3000.
    if (VTimeOfDay* timeOfDay = Vision::Renderer.GetTimeOfDayHandler())
        timeOfDay->SetSetting("CameraHeight",
                              (m_spMainCamera->GetPosition().z - TerrainManager::sm_singleton.GetMinHeight()) * 1.5f);
    if (m_spRenderer)
    {
        VPostProcessDepthOfField* depthOfField = m_spRenderer->GetPostProcess<VPostProcessDepthOfField>();
        // An inactive effect is left alone; for an active one only the zoom distance varies from
        // call to call.
        if (depthOfField && depthOfField->IsActive())
            depthOfField->SetParams(scrolling->GetZoomDistance(), 6000.0f, 2.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Window procedure

intptr_t GameFramework::GameWindowProc(void* hWnd, unsigned int iMessage, uintptr_t wParam, intptr_t lParam)
{
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    // The activation and focus cases return at once and never reach the engine's procedure;
    // whatever leaves the switch by break does.
    switch (iMessage)
    {
    case WM_ACTIVATE:
        input.SetAppFocusEnabled(wParam != 0);
        Vision::Error.SystemMessage(wParam != 0 ? "WM_ACTIVATE: WA_INACTIVE=false" : "WM_ACTIVATE: WA_INACTIVE=true");
        return 0;
    case WM_SETFOCUS:
        input.SetAppFocusEnabled(true);
        Vision::Error.SystemMessage("WM_SETFOCUS");
        return 0;
    case WM_KILLFOCUS:
        input.SetAppFocusEnabled(false);
        Vision::Error.SystemMessage("WM_KILLFOCUS");
        return 0;
    case WM_MOUSEACTIVATE:
        input.SetAppFocusEnabled(true);
        Vision::Error.SystemMessage("WM_MOUSEACTIVATE");
        // The value of MA_ACTIVATE: the window is activated and the click that did it is still
        // delivered.
        return 1;
    case WM_SETCURSOR:
        if (!IsIconic(hWnd))
        {
            MouseDialog* dialog = MouseDialog::GetInstance();
            if (dialog && dialog->GetCurrentSystemCursor())
            {
                SetCursor(dialog->GetCurrentSystemCursor());
                // A non-zero answer ends the cursor handling; passing the message on could let the
                // default handling put another cursor in place of the dialog's.
                return 1;
            }
        }
        break;
    default:
        break;
    }
    return VisionWndProc(hWnd, iMessage, wParam, lParam);
}
} // namespace TorvaneBase
