#pragma once
// Owns the build tools, knows which one is active and keeps the player's build mode (building,
// deleting, repairing); turns the mouse into builder calls once per frame.
//
// The model: the builders exist while a world is loaded (Init creates them, DeInit deletes them),
// kept in a map sorted by name, so every walk over them (render, reset, init) has one order on
// every machine. At most one is current. Each frame, after the selection manager, Update traces
// the mouse to the ground, hands the point to the current builder, then the wheel and the left
// button; the right button stops building. A placement that sends a command sets the input
// lock, and the mouse reaches no builder until the command executes on its tick (the build and
// wall commands release it), so a second command cannot be issued on a world that does not yet
// show the first.
//
// Every start, stop, mode change, click in the delete and repair modes, resource question and
// placement outcome is announced to the interface script "scripts/interface/cb_builder_manager.lua";
// the script answers the resource questions. A missing function is not called, and a resource
// question nobody answers counts as refused, so nothing is built for free by accident.

#include "vision/VisCallback.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace TorvaneBase
{
class BaseBuilder;
class Estate;

class BuilderManager : public IVisCallbackHandler_cl
{
public:
    // The script table BuilderModes.
    enum BuilderModes_e
    {
        MODE_NONE = 0,
        MODE_BUILDING = 1,
        MODE_DELETING = 2,
        MODE_REPAIRING = 3
    };

    // The engine's render-hook stage at which the builders render and footprints are drawn.
    static constexpr int RENDER_HOOK_ENTRY = 0x8000;

    static BuilderManager sm_singleton;

    // Fired, without data, whenever building starts or stops, and at shutdown.
    VisCallback_cl OnBuilderChanged;

    // Per world: registers on the reset and render-hook callbacks, creates the builders under
    // their names ("Actor", "Bridge", "GameEntity", "Scripted", "Wall"), clears the input lock and
    // initialises them in name order. Returns true.
    bool Init();
    // Stops building, deregisters, de-initialises and deletes the builders. Returns true.
    bool DeInit();

    // Once per frame: the mouse step of the current builder.
    void Update();
    // Makes a builder current and starts it; the wall and bridge definitions go to their
    // builders whatever builder is named. The mode becomes BUILDING even when no builder is
    // found.
    void StartBuilding(const char* szBuilder, const char* szDefinition, int iCount, Estate* pEstate);
    // Stops the current builder, if any (mode back to none, "OnStopBuilding"); the change
    // callback fires always.
    void StopBuilding();

    BaseBuilder* GetBuilder(const char* szName) const;
    // Adds a tool under its name (replacing one of that name) and initialises it; every start by
    // that name reaches it.
    void RegisterBuilder(const char* szName, std::unique_ptr<BaseBuilder> pBuilder);
    BuilderModes_e GetMode() const { return m_eMode; }
    // The stop call of the old mode and the start call of the new one (both, even for the same
    // mode). A value outside the four modes is refused.
    void SetMode(int iMode);
    BaseBuilder* GetCurrentBuilder() const { return m_pCurrentBuilder; }
    // Makes the builder current without starting it (tests, and tools outside the map).
    void SetCurrentBuilder(BaseBuilder* pBuilder) { m_pCurrentBuilder = pBuilder; }
    bool IsBuilding() const { return m_pCurrentBuilder != nullptr; }
    bool GetDrawFootprints() const { return m_bDrawFootprints; }
    void SetDrawFootprints(bool bDraw) { m_bDrawFootprints = bDraw; }

    // The render hook and the framework's reset callback.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // The script's "CheckSufficientResources" ("isf>i"): whether the player can afford the
    // definition times the factor.
    static bool CheckSufficientResources(uint32_t iPlayerID, const char* szDefinition, float fFactor);
    // The builder script: "DeductResourceCost" ("isf>i") charges the player for a definition
    // times the factor; true when it answered non-zero. A script without the function charges
    // nothing and refuses, so nothing is built for free by accident.
    static bool DeductResourceCost(uint32_t iPlayerID, const char* szDefinition, float fFactor);
    // The builder script's "OnEntityPlaced" ("is>").
    static void SetEntityPlaceCompleted(uint32_t iPlayerID, const char* szDefinition);
    // "OnEntityPlacedLocal" ("s>").
    static void SetEntityPlaceLocal(const char* szDefinition);
    // "OnEntityPlaceFailed".
    static void SetEntityPlaceFailed();
    // "OnEntityRemoved" ("is>").
    static void SetEntityRemoveCompleted(uint32_t iPlayerID, const char* szDefinition);

    // The builder lock: set by the placement tools when they submit a build or wall command
    // and by scripts, released when the command executes, so the player cannot place again
    // before the world shows the last placement.
    static void SetBuilderLocked(bool bLocked) { sm_bBuilderLocked = bLocked; }
    static bool IsBuilderLocked() { return sm_bBuilderLocked; }

    // The ground (and, when asked, the collision planes) under the mouse: the nearest hit of the
    // view's ray through the cursor. False without a hit.
    static bool TraceLineFromMouse(bool bCollisionPlanes, VisVector_cl& vHit);

    // Back to the state at load (tests): no builders, mode none, footprints drawn, unlocked.
    void Reset();

    static constexpr const char* SCRIPT_PATH = "scripts/interface/cb_builder_manager.lua";

private:
    // Stops the current builder with the mode set to none without script calls.
    void StopCurrent();

    static bool sm_bBuilderLocked;
    std::map<std::string, std::unique_ptr<BaseBuilder>> m_Builders;
    BaseBuilder* m_pCurrentBuilder = nullptr;
    bool m_bDrawFootprints = true;
    BuilderModes_e m_eMode = MODE_NONE;
    // The frame clock at the last Update: a second call within one frame traces nothing.
    double m_fLastTime = -1.0;
    // Where the main camera stood at the last Update (a moved view moves the ground under a
    // still cursor).
    VisVector_cl m_vLastCameraPosition;
    VisVector_cl m_vLastCameraDirection;
};
} // namespace TorvaneBase
