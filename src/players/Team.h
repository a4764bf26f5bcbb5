#pragma once
// A named group of players; players sharing a team are allies. Membership is kept on both
// sides (the team's members, each member's teams), both holding counted references, so a team
// and its members keep each other alive until membership ends.

#include "players/MemberList.h"
#include "vision/VArchive.h"
#include "vision/VString.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>

namespace TorvaneBase
{
class Player;

class Team : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Team)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    Team();
    Team(uint32_t iID, const VString& sName);
    ~Team() override;

    uint32_t GetID() const { return m_iID; }
    const VString& GetName() const { return m_sName; }
    // Refused, with a warning, when another team (or this one, in any letter case) uses the name.
    bool SetName(const VString& sName);

    uint32_t GetMemberCount() const { return m_Members.GetCount(); }
    Player* GetMemberByIndex(uint32_t iIndex) const;
    bool IsMember(const Player* pPlayer) const;
    bool AddMember(Player* pPlayer);
    bool RemoveMember(Player* pPlayer);
    void RemoveAllMembers();

    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext&) override { return true; }
    void OnDeserializationFailed() override;

private:
    uint32_t m_iID = 0;
    VString m_sName;
    MemberList<Player> m_Members;
};

VArchive& operator>>(VArchive& ar, Team*& pTeam);
} // namespace TorvaneBase
