#pragma once
// The framework's sound emitter: an entity placed in a map that plays a sound event at its
// position. Nothing is heard here: the event name, whether it plays and every parameter value
// it was sent are kept (the newest MAX_SENT), so tests can read back what the game asked for.

#include "nimbral/LightEntity.h"

#include <cstdint>
#include <string>
#include <vector>

class VisDebugRenderer_cl;

namespace Nimbral
{
class SoundEmitter : public LightEntity
{
    V_DECLARE_DYNCREATE(SoundEmitter)

public:
    static constexpr size_t MAX_SENT = 256;
    static constexpr int32_t ARCHIVE_VERSION = 1;

    struct Parameter_s
    {
        int m_iID;
        float m_fValue;
        bool operator==(const Parameter_s&) const = default;
    };

    SoundEmitter() = default;

    virtual void SetEventName(const char* szEventName) { m_sEventName = szEventName ? szEventName : ""; }
    const std::string& GetEventName() const { return m_sEventName; }
    // Plays the event (nothing without an event name).
    virtual void StartSound() { m_bPlaying = !m_sEventName.empty(); }
    void StopSound() { m_bPlaying = false; }
    bool IsPlaying() const { return m_bPlaying; }
    // Sends a value to a parameter of the playing (or next) event.
    void SetSoundParameter(int iID, float fValue);
    const std::vector<Parameter_s>& GetSentParameters() const { return m_Sent; }
    void ClearSentParameters() { m_Sent.clear(); }

    // Draws the event name and the text at the emitter's position.
    virtual void DebugRender(VisDebugRenderer_cl* pRenderer, const char* szText);

    // Record after the light entity's: int32 version (1); the event name; whether it plays.
    void Serialize(VArchive& ar) override;

private:
    std::string m_sEventName;
    bool m_bPlaying = false;
    std::vector<Parameter_s> m_Sent;
};
} // namespace Nimbral
