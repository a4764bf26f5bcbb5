/*
 * Owns the build tools by name and drives the current one from the mouse, frame by frame.
 * StartBuilding chooses a tool, Update passes it the point under the mouse, the wheel and the
 * buttons, and a right click or StopBuilding ends it. Changes of tool and mode are reported to the
 * interface script, which also answers the questions about resources. m_pCurrentBuilder is a bare
 * pointer into m_Builders, so a tool has to be stopped before its entry is replaced or destroyed.
 * While sm_bBuilderLocked is set, Update handles no input.
 */
#include "placement/BuilderManager.h"

#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "framework/GameFramework.h"
#include "nimbral/Camera.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/InputManager.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/StringUtils.h"
#include "placement/ActorBuilder.h"
#include "placement/BaseBuilder.h"
#include "placement/BridgeBuilder.h"
#include "placement/GenericBuilder.h"
#include "placement/ScriptedBuilder.h"
#include "placement/WallBuilder.h"
#include "terrain/TerrainManager.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
BuilderManager BuilderManager::sm_singleton;
bool BuilderManager::sm_bBuilderLocked = false;

namespace
{
// For script functions that take no arguments and whose result does not matter here.
void CallScript(const char* szFunction)
{
    Nimbral::ScriptTools::RunLuaScript(BuilderManager::SCRIPT_PATH, szFunction, false, "");
}

// The definitions that only one builder can lay, whatever builder the caller named.
const char* RoutedBuilder(const char* szDefinition)
{
    if (!szDefinition)
        return nullptr;
    for (const char* szWall : {"StoneWall", "StoneCurtainWall", "WoodenWall"})
        if (Nimbral::StringUtils::EqualsNoCase(szDefinition, szWall))
            return "Wall";
    for (const char* szBridge : {"StoneBridge", "WoodBridge"})
        if (Nimbral::StringUtils::EqualsNoCase(szDefinition, szBridge))
            return "Bridge";
    return nullptr;
}
} // namespace

// The callbacks registered here are taken back in DeInit, so the two calls must be paired. The
// builders are all in the map before the first one is initialised.
bool BuilderManager::Init()
{
    Nimbral::FrameworkCallbacks::OnReset.RegisterCallback(this);
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
    m_Builders.clear();
    m_Builders["Actor"] = std::make_unique<ActorBuilder>();
    m_Builders["Bridge"] = std::make_unique<BridgeBuilder>();
    m_Builders["GameEntity"] = std::make_unique<GenericBuilder>();
    m_Builders["Scripted"] = std::make_unique<ScriptedBuilder>();
    m_Builders["Wall"] = std::make_unique<WallBuilder>();
    sm_bBuilderLocked = false;
    for (auto& [sName, pBuilder] : m_Builders)
        pBuilder->Init();
    return true;
}

// Needs a current builder: the pointer is used without a test, so callers check it first. Mode and
// pointer are cleared before the builder stops and the script runs, so code called from either
// already finds no tool active.
void BuilderManager::StopCurrent()
{
    m_eMode = MODE_NONE;
    BaseBuilder* pBuilder = m_pCurrentBuilder;
    m_pCurrentBuilder = nullptr;
    pBuilder->Stop();
    CallScript("OnStopBuilding");
}

bool BuilderManager::DeInit()
{
    // Has to come before the map is cleared, which destroys the builder that m_pCurrentBuilder
    // points at.
    if (m_pCurrentBuilder)
        StopCurrent();
    OnBuilderChanged.TriggerCallbacks();
    Nimbral::FrameworkCallbacks::OnReset.DeregisterCallback(this);
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    for (auto& [sName, pBuilder] : m_Builders)
        pBuilder->DeInit();
    m_Builders.clear();
    return true;
}

// An empty map means that Init has not run or DeInit already has, so there is nothing to
// deregister. The remaining lines restore the starting values, and the time of -1 differs from any
// real time, so the first Update may move a preview.
void BuilderManager::Reset()
{
    if (!m_Builders.empty())
        DeInit();
    m_pCurrentBuilder = nullptr;
    m_bDrawFootprints = true;
    m_eMode = MODE_NONE;
    m_fLastTime = -1.0;
    m_vLastCameraPosition = VisVector_cl();
    m_vLastCameraDirection = VisVector_cl();
    sm_bBuilderLocked = false;
}

// Takes ownership of the builder and initialises it; an existing one of that name is destroyed by
// the assignment.
void BuilderManager::RegisterBuilder(const char* szName, std::unique_ptr<BaseBuilder> pBuilder)
{
    if (!szName || !pBuilder)
        return;
    auto& slot = m_Builders[szName];
    // For a new name the slot is null and equals a null m_pCurrentBuilder, so the second test is
    // needed to keep StopCurrent from using a null pointer.
    if (slot.get() == m_pCurrentBuilder && m_pCurrentBuilder)
        StopCurrent();
    slot = std::move(pBuilder);
    slot->Init();
}

BaseBuilder* BuilderManager::GetBuilder(const char* szName) const
{
    if (!szName)
        return nullptr;
    auto it = m_Builders.find(szName);
    return it == m_Builders.end() ? nullptr : it->second.get();
}

void BuilderManager::StartBuilding(const char* szBuilder, const char* szDefinition, int iCount,
                                   Estate* pEstate)
{
    if (m_pCurrentBuilder)
        StopCurrent();
    OnBuilderChanged.TriggerCallbacks();
    BaseBuilder* pBuilder = GetBuilder(szBuilder);
    // The definition overrides the named builder: "StoneBridge" asked for with "GameEntity" still
    // starts the bridge tool.
    if (const char* szRouted = RoutedBuilder(szDefinition))
        pBuilder = GetBuilder(szRouted);
    if (pBuilder)
    {
        m_pCurrentBuilder = pBuilder;
        pBuilder->Start(szDefinition ? szDefinition : "", iCount, pEstate);
        CallScript("OnStartBuilding");
    }
    // Set even when no builder was found, so that Update can report a failed placement on the next
    // new click. It comes after StopCurrent, which resets the mode, and after the start script.
    m_eMode = MODE_BUILDING;
    OnBuilderChanged.TriggerCallbacks();
}

void BuilderManager::StopBuilding()
{
    if (m_pCurrentBuilder)
        StopCurrent();
    OnBuilderChanged.TriggerCallbacks();
}

void BuilderManager::SetMode(int iMode)
{
    // Only the four modes exist; anything else would leave the interface script guessing.
    if (iMode < MODE_NONE || iMode > MODE_REPAIRING)
        return;
    // The old mode's stop script runs while m_eMode still holds that mode, the new one's start
    // script once it has changed. Going from deleting to repairing runs OnStopDeleting, then
    // OnStartRepairing; setting the same mode again runs both its scripts.
    if (m_eMode == MODE_DELETING)
        CallScript("OnStopDeleting");
    else if (m_eMode == MODE_REPAIRING)
        CallScript("OnStopRepairing");
    m_eMode = static_cast<BuilderModes_e>(iMode);
    if (m_eMode == MODE_DELETING)
        CallScript("OnStartDeleting");
    else if (m_eMode == MODE_REPAIRING)
        CallScript("OnStartRepairing");
}

// Gives the hit nearest to the start of the mouse ray, on the terrain or, if asked, on an entity's
// collision planes. On false, vHit is left unchanged.
bool BuilderManager::TraceLineFromMouse(bool bCollisionPlanes, VisVector_cl& vHit)
{
    const Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    VisVector_cl vStart, vEnd;
    EntitySelectionManager::GetMouseRay(input.GetMouseX(), input.GetMouseY(), vStart, vEnd);
    bool bHit = false;
    float fBest = 0.0f;
    VisVector_cl vGround, vNormal;
    if (TerrainManager::sm_singleton.TraceLine(vStart, vEnd, vGround, vNormal))
    {
        bHit = true;
        vHit = vGround;
        // Squared lengths order the hits just as real ones would, without the roots. With the
        // ground 400 away and a plane 300 away, 90000 is below 160000 and the plane wins.
        fBest = (vGround - vStart).GetLengthSquared();
    }
    if (!bCollisionPlanes)
        return bHit;
    // The planes of the entities that have them, in GUID order; the nearer hit wins, the first
    // on a tie.
    std::vector<GameEntity*> entities;
    GameEntityTest test;
    test.m_bCollisionPlanesOnly = true;
    GameEntityManager::sm_singleton.GetEntities(entities, "GameEntity", test, GameEntityManager::ALL);
    for (const GameEntity* pEntity : entities)
    {
        VisVector_cl vPlane;
        if (!pEntity->TraceCollisionPlanes(vStart, vEnd, vPlane))
            continue;
        const float fDistance = (vPlane - vStart).GetLengthSquared();
        // Without a terrain hit fBest means nothing yet, so the first plane hit is taken whatever
        // its distance.
        if (!bHit || fDistance < fBest)
        {
            bHit = true;
            fBest = fDistance;
            vHit = vPlane;
        }
    }
    return bHit;
}

void BuilderManager::Update()
{
    const double fTime = Vision::Timer.GetTime();
    const double fLastTime = m_fLastTime;
    // Stored before any early return, so the comparison further down is with the previous call
    // even if that one was locked or idle.
    m_fLastTime = fTime;
    if (sm_bBuilderLocked)
        return;

    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    // A camera move shifts the ground point under a resting mouse, so it has to update the preview
    // as well.
    bool bCameraMoved = false;
    if (const Nimbral::Camera* pCamera = GameFramework::Instance().GetMainCamera())
    {
        const VisVector_cl vDirection = pCamera->GetDirection();
        bCameraMoved =
            pCamera->GetPosition() != m_vLastCameraPosition || vDirection != m_vLastCameraDirection;
        m_vLastCameraPosition = pCamera->GetPosition();
        m_vLastCameraDirection = vDirection;
    }
    // Ends the whole call, so the wheel and button handling below is skipped too.
    if (!input.HasMouseChanged() && !bCameraMoved)
        return;

    // While the timer stands still the preview does not move, but wheel and buttons are still
    // handled. If the ray hits nothing, the builder keeps its last position.
    if (fTime != fLastTime && m_pCurrentBuilder)
    {
        VisVector_cl vHit;
        if (TraceLineFromMouse(m_pCurrentBuilder->TraceCollisionPlanes(), vHit))
            m_pCurrentBuilder->Update(vHit);
    }
    // Tested again because the builder's update has run since the first test and the lock may have
    // been set meanwhile.
    if (sm_bBuilderLocked)
        return;

    const float fWheel = input.GetMouseWheelDelta();
    if (fWheel != 0.0f && m_pCurrentBuilder)
        m_pCurrentBuilder->OnMouseWheel(static_cast<int>(fWheel));

    const int iLeft = Nimbral::InputManager::INPUT_MOUSE_LEFT;
    if (input.GetMouseInputIsPressed(iLeft))
    {
        // Place is called while the button is held, not just on the press; bNewClick lets a
        // builder tell the two apart.
        const bool bNewClick = input.WasPressedThisFrame(iLeft);
        if (m_pCurrentBuilder)
            m_pCurrentBuilder->Place(bNewClick);
        else if (bNewClick && m_eMode == MODE_BUILDING)
            SetEntityPlaceFailed(); // building was asked for, but no builder took it
        // Deleting and repairing are carried out by the script, which is called for as long as the
        // button is held.
        if (m_eMode == MODE_DELETING || m_eMode == MODE_REPAIRING)
            Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, "OnCommand", false, "b", true);
    }
    else if (m_pCurrentBuilder)
    {
        m_pCurrentBuilder->OnButtonNotHeld(iLeft);
    }

    if (input.WasPressedThisFrame(Nimbral::InputManager::INPUT_MOUSE_RIGHT))
    {
        // Stopping a builder already sets MODE_NONE, so SetMode then runs no script. Without a
        // builder, SetMode is what ends deleting or repairing.
        if (m_pCurrentBuilder)
            StopBuilding();
        SetMode(MODE_NONE);
    }
}

// Serves two callbacks, told apart by their sender: the render hook draws, the framework reset
// resets the builders.
void BuilderManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    if (pData->m_pSender == &Vision::Callbacks.OnRenderHook)
    {
        // The hook is raised at several points of a frame; drawing at just one of them avoids
        // doing it repeatedly.
        if (static_cast<VisRenderHookDataObject_cl*>(pData)->m_iEntryConst != RENDER_HOOK_ENTRY)
            return;
        // Every builder gets its Render call, current or not; the footprints below need a current
        // one.
        for (auto& [sName, pBuilder] : m_Builders)
            pBuilder->Render();
        if (!m_bDrawFootprints || !m_pCurrentBuilder)
            return;
        BaseBuilder::DrawFootprints(nullptr, "GameEntity", VColorRef(40, 40, 40, 255));
        // The preview's footprint is green where it can be placed and red where it cannot. While
        // input is locked it takes the grey of the other footprints.
        if (GameEntity* pProxy = m_pCurrentBuilder->GetProxy())
        {
            VColorRef colour =
                m_pCurrentBuilder->GetCanPlace() ? VColorRef(0, 180, 0, 255) : VColorRef(140, 0, 0, 255);
            if (sm_bBuilderLocked)
                colour = VColorRef(40, 40, 40, 255);
            BaseBuilder::DrawFootprint(pProxy, colour);
        }
        return;
    }
    if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnReset)
        for (auto& [sName, pBuilder] : m_Builders)
            pBuilder->Reset();
}

// The format "isf>i" passes an int, a string and a float and reads one int back. False covers both
// a script call that failed and an answer of 0, so a broken script never makes something
// affordable.
bool BuilderManager::CheckSufficientResources(uint32_t iPlayerID, const char* szDefinition, float fFactor)
{
    int iAffordable = 0;
    if (!Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, "CheckSufficientResources", false, "isf>i",
                                            static_cast<int>(iPlayerID), szDefinition ? szDefinition : "",
                                            fFactor, &iAffordable))
        return false;
    return iAffordable != 0;
}

bool BuilderManager::DeductResourceCost(uint32_t iPlayerID, const char* szDefinition, float fFactor)
{
    // Starts at 0, so the cost counts as paid only if the script says so.
    int iPaid = 0;
    if (!Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, "DeductResourceCost", false, "isf>i",
                                            static_cast<int>(iPlayerID), szDefinition ? szDefinition : "",
                                            fFactor, &iPaid))
        return false;
    return iPaid != 0;
}

// Nothing follows the ">" in the format, so no result is read back; a null definition is passed as
// an empty string.
void BuilderManager::SetEntityPlaceCompleted(uint32_t iPlayerID, const char* szDefinition)
{
    Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, "OnEntityPlaced", false, "is>",
                                       static_cast<int>(iPlayerID), szDefinition ? szDefinition : "");
}

void BuilderManager::SetEntityPlaceLocal(const char* szDefinition)
{
    Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, "OnEntityPlacedLocal", false, "s>",
                                       szDefinition ? szDefinition : "");
}

void BuilderManager::SetEntityPlaceFailed()
{
    CallScript("OnEntityPlaceFailed");
}

void BuilderManager::SetEntityRemoveCompleted(uint32_t iPlayerID, const char* szDefinition)
{
    Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, "OnEntityRemoved", false, "is>",
                                       static_cast<int>(iPlayerID), szDefinition ? szDefinition : "");
}
} // namespace TorvaneBase
