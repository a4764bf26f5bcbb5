#pragma once
// Pays for and commits a set of wall changes drawn with the wall tool, for an estate, and
// releases the builder lock whoever issued it.
//
// Packed payload: the change set (WallChanges::Write); uint32 estate ID (NO_ESTATE_ID for a
// command without estate, so the first estate, ID 0, builds its walls); string wall definition.
// Archive, after the base's: int32 version (3); int32 estate ID (-1 for none); string wall
// definition name; uint32 byte count and the change set in its packed form.
// Version 2: the estate as an object reference (null for none), then the wall definition name;
// version 1: nothing more. Neither carried a change set, so a command read from them commits an
// empty edit; a replay needs the edit to build the same walls, hence version 3.

#include "commands/Action.h"
#include "players/Estate.h"
#include "walls/WallChanges.h"

#include <string>

namespace TorvaneBase
{
class WallAction : public Action
{
    V_DECLARE_DYNCREATE(WallAction)

public:
    static constexpr int16_t TYPE_ID = 9;
    static constexpr int32_t ARCHIVE_VERSION = 3;
    static constexpr uint32_t NO_ESTATE_ID = 0xFFFFFFFFu;
    static constexpr size_t MAX_NAME_LENGTH = 255;

    WallAction() = default;
    WallAction(const WallChanges& changes, Estate* pEstate, const char* szWallDefinition);

    void Execute() override;
    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override;

    const WallChanges& GetChanges() const { return m_Changes; }
    Estate* GetEstate() const { return m_wpEstate.Get(); }
    const std::string& GetWallDefinitionName() const { return m_sWallDefinition; }

private:
    void ResolveEstate(uint32_t iEstateID);
    void ReadVersion2(VArchive& ar);

    std::string m_sWallDefinition;
    WallChanges m_Changes;
    VWeakPtr<Estate> m_wpEstate;
};
} // namespace TorvaneBase
