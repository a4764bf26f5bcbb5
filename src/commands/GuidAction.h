#pragma once
// The common part of the commands that name one entity by its GUID (delete, repair): the field,
// its packed and archived forms and the debug line. Each command keeps its own class, type
// record and type ID, and the template takes the ID and the line's verb from it.
//
// Packed payload: int64 GUID. Archive, after the base's: int32 version (1); int64 GUID; any
// other version reads nothing more. Debug line: "<verb> object with GUID of '<low 32 bits as a
// signed number>'".

#include "commands/ActionFields.h"

#include <cstdint>

namespace TorvaneBase
{
template <class Command> class GuidAction : public Action
{
public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    GuidAction() = default;
    explicit GuidAction(int64_t iGUID) : m_iGUID(iGUID) {}

    bool Pack(PacketBuffer& buffer) const override
    {
        return ActionFields::PackRecord(*this, Command::TYPE_ID, buffer, m_iGUID);
    }
    bool Unpack(PacketBuffer& buffer) override { return ActionFields::UnpackRecord(*this, buffer, m_iGUID); }
    void Serialize(VArchive& ar) override
    {
        Action::Serialize(ar);
        ActionFields::SerializeFields(ar, ARCHIVE_VERSION, ActionFields::Versions_e::EXACTLY, m_iGUID);
    }
    VString GetDebugText() const override
    {
        return VString::Printf("%s object with GUID of '%i'", Command::DEBUG_VERB,
                               static_cast<int32_t>(static_cast<uint32_t>(m_iGUID)));
    }

    int64_t GetGUID() const { return m_iGUID; }

protected:
    int64_t m_iGUID = 0;
};
} // namespace TorvaneBase
