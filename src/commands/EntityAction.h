#pragma once
// Hands a numbered command to an entity's script: the script's "OnAction" receives the command
// and reads the ID and the entity from it.
//
// Packed payload: int64 GUID; int32 command ID. Archive, after the base's: int32 version (1);
// int64 GUID; int32 command ID. Any version above 0 reads both.

#include "commands/Action.h"

namespace TorvaneBase
{
class EntityAction : public Action
{
    V_DECLARE_DYNCREATE(EntityAction)

public:
    static constexpr int16_t TYPE_ID = 5;
    static constexpr int32_t ARCHIVE_VERSION = 1;

    EntityAction() = default;
    EntityAction(int64_t iGUID, int32_t iCommandID) : m_iGUID(iGUID), m_iCommandID(iCommandID) {}

    void Execute() override;
    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override;

    int64_t GetGUID() const { return m_iGUID; }
    int32_t GetCommandID() const { return m_iCommandID; }
    // The entity the command is for, or none when it is gone.
    GameEntity* GetEntity() const { return FindGameEntity(m_iGUID); }

private:
    int64_t m_iGUID = 0;
    int32_t m_iCommandID = 0;
};
} // namespace TorvaneBase
