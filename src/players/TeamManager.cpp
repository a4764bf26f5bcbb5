/*
 * Creates, finds, destroys and archives teams through a map keyed by team ID. Both ways of
 * creating a team pass the name through FixName, which falls back to a generated name when the
 * wanted one is taken. Destroying a team ends its memberships before the map's reference is
 * dropped, because team and members hold counted references to each other and would otherwise keep
 * each other alive.
 */
#include "players/TeamManager.h"

#include "vision/VisError.h"

#include <strings.h>

namespace TorvaneBase
{
TeamManager TeamManager::sm_singleton;

bool TeamManager::IsNameInUse(const VString& sName) const
{
    // An empty name counts as taken, so creation replaces it and Team::SetName refuses it.
    if (sName.IsEmpty())
        return true;
    for (const auto& [id, team] : m_Teams)
        if (strcasecmp(team->GetName().AsChar(), sName.AsChar()) == 0)
            return true;
    return false;
}

VString TeamManager::GetDefaultTeamName() const
{
    for (int n = 0;; ++n)
    {
        // With "team0" and "Team2" in use the result is "Team1", since the comparison ignores
        // case.
        const VString candidate = VString::Printf("Team%d", n);
        if (!IsNameInUse(candidate))
            return candidate;
    }
}

VString TeamManager::FixName(const VString& sName) const
{
    return IsNameInUse(sName) ? GetDefaultTeamName() : sName;
}

Team* TeamManager::CreateTeam(const VString& sName)
{
    const VString name = FixName(sName);
    // The next counter value, moved past IDs a team was created under by hand, so a live team
    // is never replaced.
    do
        ++m_iLastTeamID;
    while (m_Teams.count(m_iLastTeamID) != 0);
    // With the counter at 2 and a team already under ID 3, the loop above stops at 4.
    Team* team = new Team(m_iLastTeamID, name);
    m_Teams[m_iLastTeamID] = team;
    return team;
}

Team* TeamManager::CreateTeam(uint32_t iID, const VString& sName)
{
    const VString name = FixName(sName);
    // When the ID is already in the map, that team comes back with its own name and the requested
    // one is dropped.
    auto it = m_Teams.find(iID);
    if (it != m_Teams.end())
        return it->second;
    Team* team = new Team(iID, name);
    m_Teams[iID] = team;
    return team;
}

bool TeamManager::DestroyTeam(Team* pTeam)
{
    if (!pTeam)
        return false;
    auto it = m_Teams.find(pTeam->GetID());
    if (it == m_Teams.end())
    {
        Vision::Error.Warning("TeamManager::DestroyTeam : Unable to find team '%s' with ID %d; Aborting",
                              pTeam->GetName().AsChar(), static_cast<int>(pTeam->GetID()));
        return false;
    }
    // Ending the memberships and erasing the entry drop the players' and the map's references;
    // this one holds the team until both are done.
    VSmartPtr<Team> keep = it->second;
    keep->RemoveAllMembers();
    m_Teams.erase(it);
    return true;
}

void TeamManager::DestroyAllTeams()
{
    // The map is emptied first, so a lookup made while memberships end finds no team. The ID
    // counter stays as it is.
    std::map<uint32_t, VSmartPtr<Team>> teams = std::move(m_Teams);
    m_Teams.clear();
    for (auto& [id, team] : teams)
        team->RemoveAllMembers();
}

Team* TeamManager::GetTeamByName(const VString& sName) const
{
    for (const auto& [id, team] : m_Teams)
        if (strcasecmp(team->GetName().AsChar(), sName.AsChar()) == 0)
            return team;
    return nullptr;
}

Team* TeamManager::GetTeamByID(uint32_t iID) const
{
    auto it = m_Teams.find(iID);
    return it != m_Teams.end() ? it->second.GetPtr() : nullptr;
}

void TeamManager::OnSerialize(VArchive& ar)
{
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (ar.IsFailed())
            return;
        if (version <= 0 || version > ARCHIVE_VERSION)
        {
            ar.Fail("team list record of an unknown version");
            return;
        }
        ar >> m_iLastTeamID;
        // Each team is at least its tag byte.
        const uint32_t count = ar.ReadCount(1);
        // Teams are added to what the map already holds, and one under the same ID is replaced.
        // The key comes from the team's own record, as the list stores no separate IDs.
        for (uint32_t i = 0; i < count && !ar.IsFailed(); ++i)
        {
            Team* team = ar.ReadObject<Team>();
            if (!team)
            {
                ar.Fail("team list with a missing team");
                return;
            }
            m_Teams[team->GetID()] = team;
        }
    }
    else
    {
        ar << ARCHIVE_VERSION << m_iLastTeamID << static_cast<uint32_t>(m_Teams.size());
        for (const auto& [id, team] : m_Teams)
            ar.WriteObject(team);
    }
}
} // namespace TorvaneBase
