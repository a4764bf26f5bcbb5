#pragma once
// Plays a numbered taunt on every machine: "OnTaunt" ("i") of "scripts/multiplayer/taunts.lua".
//
// Packed payload: int32 taunt ID. Archive, after the base's: int32 version (1); int32 taunt ID.

#include "commands/Action.h"

namespace TorvaneBase
{
class TauntAction : public Action
{
    V_DECLARE_DYNCREATE(TauntAction)

public:
    static constexpr int16_t TYPE_ID = 12;
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr const char* SCRIPT_PATH = "scripts/multiplayer/taunts.lua";

    TauntAction() = default;
    explicit TauntAction(int32_t iTauntID) : m_iTauntID(iTauntID) {}

    void Execute() override;
    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override;

    int32_t GetTauntID() const { return m_iTauntID; }

private:
    int32_t m_iTauntID = 0;
};
} // namespace TorvaneBase
