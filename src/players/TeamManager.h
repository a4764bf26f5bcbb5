#pragma once
// Every team of the running game by team ID (ascending), with names unique without regard to
// case. Team IDs count from 1 in every game: the framework sets the counter back to 0 around
// each world.

#include "players/Team.h"

#include <cstdint>
#include <map>

namespace TorvaneBase
{
class TeamManager
{
public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static TeamManager sm_singleton;

    // A new team under the next free ID. A name in use (or empty) is replaced by the default name.
    Team* CreateTeam(const VString& sName);
    // The team under that ID, or a new one with the ID; the counter does not move.
    Team* CreateTeam(uint32_t iID, const VString& sName);
    bool DestroyTeam(Team* pTeam);
    void DestroyAllTeams();

    Team* GetTeamByName(const VString& sName) const;
    Team* GetTeamByID(uint32_t iID) const;
    uint32_t GetCount() const { return static_cast<uint32_t>(m_Teams.size()); }
    bool IsNameInUse(const VString& sName) const;
    // "Team%d" with the lowest n whose name no team uses.
    VString GetDefaultTeamName() const;

    uint32_t GetLastTeamID() const { return m_iLastTeamID; }
    void SetLastTeamID(uint32_t iID) { m_iLastTeamID = iID; }

    void OnSerialize(VArchive& ar);

private:
    VString FixName(const VString& sName) const;

    uint32_t m_iLastTeamID = 0;
    std::map<uint32_t, VSmartPtr<Team>> m_Teams;
};
} // namespace TorvaneBase
