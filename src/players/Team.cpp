/*
 * Keeps the two sides of a membership in step: joining or leaving changes the team's member list
 * first and then the player's list of teams. Each such change also marks the path-finding caches
 * dirty. In an archive a team is its version, name, members and ID, in that order.
 */
#include "players/Team.h"

#include "framework/LibraryStartup.h"
#include "pathfinding/PathFindingManager.h"
#include "players/Player.h"
#include "players/TeamManager.h"
#include "vision/VisError.h"

#include <strings.h>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Team, VisTypedEngineObject_cl, &g_TorvaneModule)

Team::Team() = default;

Team::Team(uint32_t iID, const VString& sName) : m_iID(iID), m_sName(sName)
{
}

Team::~Team() = default;

bool Team::SetName(const VString& sName)
{
    // IsNameInUse also answers true for an empty name, so a team cannot be renamed to nothing. The
    // second test covers a team the manager does not hold.
    if (TeamManager::sm_singleton.IsNameInUse(sName) || strcasecmp(sName.AsChar(), m_sName.AsChar()) == 0)
    {
        Vision::Error.Warning("Team::SetName : '%s' is already in use; Aborting", sName.AsChar());
        return false;
    }
    m_sName = sName;
    return true;
}

Player* Team::GetMemberByIndex(uint32_t iIndex) const
{
    return m_Members.GetByIndex(iIndex);
}

bool Team::IsMember(const Player* pPlayer) const
{
    return m_Members.Contains(pPlayer);
}

bool Team::AddMember(Player* pPlayer)
{
    if (!pPlayer)
        return false;
    // A player already in the team counts as success, and neither side gets a second entry.
    if (IsMember(pPlayer))
        return true;
    m_Members.Append(pPlayer);
    pPlayer->AddTeam(this);
    // Restricted tunnels open to allies: reachability answers kept per player no longer hold.
    PathFindingManager::sm_singleton.SetCachesDirty(true);
    return true;
}

bool Team::RemoveMember(Player* pPlayer)
{
    // Keep the player alive while both sides let go of each other.
    VSmartPtr<Player> keep = m_Members.Take(pPlayer);
    if (!keep)
        return false;
    // The player's reference may be the last one to this team, so this one keeps it alive until
    // the function returns.
    VSmartPtr<Team> self(this);
    pPlayer->RemoveTeam(this);
    PathFindingManager::sm_singleton.SetCachesDirty(true);
    return true;
}

void Team::RemoveAllMembers()
{
    VSmartPtr<Team> self(this);
    // RemoveMember takes the player out of m_Members, so the list shrinks each round.
    while (!m_Members.IsEmpty())
        RemoveMember(m_Members.GetFirst());
}

void Team::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (ar.IsFailed())
            return;
        if (version <= 0 || version > ARCHIVE_VERSION)
        {
            ar.Fail("team record of an unknown version");
            return;
        }
        ar >> m_sName;
        if (!m_Members.Read(ar, "team with a missing member"))
            return;
        ar >> m_iID;
    }
    else
    {
        ar << ARCHIVE_VERSION << m_sName;
        m_Members.Write(ar);
        ar << m_iID;
    }
}

void Team::OnDeserializationFailed()
{
    // Only this side is emptied; the players' own team lists are not touched here.
    m_Members.Clear();
}

VArchive& operator>>(VArchive& ar, Team*& pTeam)
{
    pTeam = ar.ReadObject<Team>();
    return ar;
}
} // namespace TorvaneBase
