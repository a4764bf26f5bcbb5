#pragma once
// Sets a named number in the script of an estate or a game entity (the script's
// "SetParameter", "*sf"). The target is named by class and ID: an estate by its ID, a game
// entity by its GUID; any other object travels as its class name alone and arrives without
// target. A command read from a packet or an archive keeps the estate ID or GUID it names and
// looks the target up when it runs.
//
// Packed payload: string parameter name; float value; string the target's class name; then
// int32 estate ID for an estate, or int64 GUID for a game entity (or a subclass), or nothing.
// Archive, after the base's: int32 version (1); string parameter name; float value; the target
// as in the packed form; another version reads nothing more.

#include "commands/Action.h"

#include <string>

namespace TorvaneBase
{
class ScriptParameterAction : public Action
{
    V_DECLARE_DYNCREATE(ScriptParameterAction)

public:
    static constexpr int16_t TYPE_ID = 6;
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr size_t MAX_NAME_LENGTH = 255;

    ScriptParameterAction() = default;
    ScriptParameterAction(VisTypedEngineObject_cl* pTarget, const char* szName, float fValue);

    void Execute() override;
    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override;

    // The target now: the estate or entity it names, the other object while it lives, or none.
    VisTypedEngineObject_cl* GetTarget() const;
    const std::string& GetParameterName() const { return m_sName; }
    float GetValue() const { return m_fValue; }

private:
    enum TargetKind_e
    {
        TARGET_NONE,
        TARGET_ESTATE,
        TARGET_ENTITY,
        TARGET_OTHER
    };
    void SetTarget(VisTypedEngineObject_cl* pTarget);

    std::string m_sName;
    float m_fValue = 0.0f;
    std::string m_sTargetClass;
    TargetKind_e m_eTargetKind = TARGET_NONE;
    int64_t m_iTargetID = 0;
    // Only for a target that is neither estate nor entity; never sent.
    VWeakPtr<VisTypedEngineObject_cl> m_wpOther;
};
} // namespace TorvaneBase
