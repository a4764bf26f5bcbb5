#pragma once
// Removes an entity named by its GUID, when the entity allows it: its "OnDelete" event first.
//
// Packed payload: int64 GUID. Archive, after the base's: int32 version (1); int64 GUID; any
// other version reads nothing more.

#include "commands/Action.h"

namespace TorvaneBase
{
class DeleteAction : public Action
{
    V_DECLARE_DYNCREATE(DeleteAction)

public:
    static constexpr int16_t TYPE_ID = 3;
    static constexpr int32_t ARCHIVE_VERSION = 1;

    DeleteAction() = default;
    explicit DeleteAction(int64_t iGUID) : m_iGUID(iGUID) {}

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
