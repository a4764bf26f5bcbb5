#pragma once
// What an interruption keeps of a unit: its gait and whether the gait's animation was playing,
// stored when the interruption starts and set back when it ends. It has a script of its own
// ("scripts/actors/actor_state.lua") and an event handler, so the unit's script can keep more in
// it and hear events through it.

#include "vision/VArchive.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>

namespace TorvaneBase
{
class ActorState : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(ActorState)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr const char* SCRIPT_FILE = "scripts/actors/actor_state.lua";

    // The archive factory's state: loading brings its components.
    ActorState() = default;
    // A state for an interruption: gait 0, not playing, its event handler and its script.
    static ActorState* Create();

    uint16_t GetGait() const { return m_iGait; }
    void SetGait(uint16_t iGait) { m_iGait = iGait; }
    bool WasPlayingGait() const { return m_bWasPlayingGait; }
    void SetWasPlayingGait(bool bPlaying) { m_bWasPlayingGait = bPlaying; }

    // Events go to the script's "OnEvent"; one it does not handle is reported.
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;

    // Record: the engine object's (its script with its state), then int32 version (1), uint16
    // gait, bool was playing gait. Another version reads nothing more.
    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext&) override { return true; }
    // The script hears "OnInit" again, as after its creation.
    void OnDeserializationCallback(const VSerializationContext& context) override;

private:
    uint16_t m_iGait = 0;
    bool m_bWasPlayingGait = false;
};
} // namespace TorvaneBase
