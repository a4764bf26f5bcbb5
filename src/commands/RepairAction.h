#pragma once
// Buys back a third of an entity's maximum health; walls cost 1.5 times the definition's price, other
// buildings a third of it.
//
// Packed payload: int64 GUID. Archive, after the base's: int32 version (1); int64 GUID; any
// other version reads nothing more.

#include "commands/Action.h"

namespace TorvaneBase
{
class RepairAction : public Action
{
    V_DECLARE_DYNCREATE(RepairAction)

public:
    static constexpr int16_t TYPE_ID = 10;
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // A wall is charged as 900 units of wall length at the wall command's price per unit.
    static constexpr float WALL_REPAIR_LENGTH = 900.0f;
    static constexpr float WALL_COST_PER_LENGTH = 0.005f;

    RepairAction() = default;
    explicit RepairAction(int64_t iGUID) : m_iGUID(iGUID) {}

    void Execute() override;
    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override;

    int64_t GetGUID() const { return m_iGUID; }

private:
    int64_t m_iGUID = 0;
};
} // namespace TorvaneBase
