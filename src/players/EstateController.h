#pragma once
// A scripted controller of an estate: its script's "Update" answers after how many ticks it
// wants to be asked again; an answer of 0 or below switches it off for good. Nothing in the
// library makes or enables one (the game's executable does, or a save game brings it). A saved
// controller keeps its enabled flag and due tick, so a loaded game asks it on the ticks the
// straight run does; one from a version 1 record comes back switched off.

#include "vision/VArchive.h"
#include "vision/VScriptInstance.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>

namespace TorvaneBase
{
class Estate;

class EstateController : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(EstateController)

public:
    static constexpr int32_t ARCHIVE_VERSION = 2;

    EstateController() = default;

    virtual void Update();

    Estate* GetEstate() const { return m_pEstate; }
    void SetEstate(Estate* pEstate) { m_pEstate = pEstate; }
    VScriptInstance* GetScriptInstance() const { return m_spScript; }
    void SetScriptInstance(VScriptInstance* pScript) { m_spScript = pScript; }
    bool IsEnabled() const { return m_bEnabled; }
    // Due at once when enabled.
    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    uint32_t GetNextTick() const { return m_iNextTick; }

    // Record (after the base object's): int32 version (2); Estate reference; the script's file
    // name (a string, empty for none); from version 2 bool enabled and uint32 next tick (version
    // 1: read as disabled, next tick 0); when named, the script's state as the script instance
    // saves it. Reading does not check the version.
    void Serialize(VArchive& ar) override;

private:
    Estate* m_pEstate = nullptr;
    VSmartPtr<VScriptInstance> m_spScript;
    bool m_bEnabled = false;
    uint32_t m_iNextTick = 0;
};

VArchive& operator>>(VArchive& ar, EstateController*& pController);
} // namespace TorvaneBase
