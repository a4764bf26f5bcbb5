#pragma once
// Owns the build tools, knows which one is active and keeps the player's build mode; turns the
// mouse into builder calls once per frame. So far the mode, the current builder (none until
// the builders exist) and the change callback; the builders arrive with the placement issue.

#include "vision/VisCallback.h"

#include <cstdint>

namespace TorvaneBase
{
class BaseBuilder;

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

    static BuilderManager sm_singleton;

    // Fired, without data, whenever building starts or stops, and at shutdown.
    VisCallback_cl OnBuilderChanged;

    // Per world. Both return true.
    bool Init() { return true; }
    bool DeInit();

    // Once per frame: the mouse step of the current builder (none yet).
    void Update() {}
    // Stops the current builder, if any (mode back to none); the change callback fires always.
    void StopBuilding();

    BuilderModes_e GetMode() const { return m_eMode; }
    void SetMode(int iMode);
    BaseBuilder* GetCurrentBuilder() const { return m_pCurrentBuilder; }
    // Makes the builder the current one; it stays its starter's to free.
    void SetCurrentBuilder(BaseBuilder* pBuilder) { m_pCurrentBuilder = pBuilder; }
    bool IsBuilding() const { return m_pCurrentBuilder != nullptr; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

    // The builder script: "DeductResourceCost" ("isf>i") charges the player for a definition
    // times the factor; true when it answered non-zero. A script without the function charges
    // nothing and refuses, so nothing is built for free by accident.
    static bool DeductResourceCost(uint32_t iPlayerID, const char* szDefinition, float fFactor);
    // The builder script's "OnEntityPlaced" ("is>").
    static void SetEntityPlaceCompleted(uint32_t iPlayerID, const char* szDefinition);

    // The builder lock: set by the placement tools when they submit a build or wall command
    // and by scripts, released when the command executes, so the player cannot place again
    // before the world shows the last placement.
    static void SetBuilderLocked(bool bLocked) { sm_bBuilderLocked = bLocked; }
    static bool IsBuilderLocked() { return sm_bBuilderLocked; }

    static constexpr const char* SCRIPT_PATH = "scripts/interface/cb_builder_manager.lua";

private:
    static bool sm_bBuilderLocked;
    BaseBuilder* m_pCurrentBuilder = nullptr;
    BuilderModes_e m_eMode = MODE_NONE;
};
} // namespace TorvaneBase
