#include "players/Team.h"

#include "framework/LibraryStartup.h"
#include "pathfinding/PathFindingManager.h"
#include "players/Player.h"
#include "players/TeamManager.h"
#include "vision/VisError.h"

#include <algorithm>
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
    return iIndex < m_Members.size() ? m_Members[iIndex].GetPtr() : nullptr;
}

bool Team::IsMember(const Player* pPlayer) const
{
    return pPlayer && std::any_of(m_Members.begin(), m_Members.end(),
                                  [pPlayer](const VSmartPtr<Player>& p) { return p.GetPtr() == pPlayer; });
}

bool Team::AddMember(Player* pPlayer)
{
    if (!pPlayer)
        return false;
    if (IsMember(pPlayer))
        return true;
    m_Members.push_back(pPlayer);
    pPlayer->AddTeam(this);
    // Restricted tunnels open to allies: reachability answers kept per player no longer hold.
    PathFindingManager::sm_singleton.SetCachesDirty(true);
    return true;
}

bool Team::RemoveMember(Player* pPlayer)
{
    auto it = std::find_if(m_Members.begin(), m_Members.end(),
                           [pPlayer](const VSmartPtr<Player>& p) { return p.GetPtr() == pPlayer; });
    if (!pPlayer || it == m_Members.end())
        return false;
    // Keep the player alive while both sides let go of each other.
    VSmartPtr<Player> keep = *it;
    VSmartPtr<Team> self(this);
    m_Members.erase(it);
    pPlayer->RemoveTeam(this);
    PathFindingManager::sm_singleton.SetCachesDirty(true);
    return true;
}

void Team::RemoveAllMembers()
{
    VSmartPtr<Team> self(this);
    while (!m_Members.empty())
        RemoveMember(m_Members.front());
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
        uint16_t count = 0;
        ar >> count;
        for (uint16_t i = 0; i < count && !ar.IsFailed(); ++i)
        {
            Player* member = ar.ReadObject<Player>();
            if (!member)
            {
                ar.Fail("team with a missing member");
                return;
            }
            m_Members.push_back(member);
        }
        ar >> m_iID;
    }
    else
    {
        ar << ARCHIVE_VERSION << m_sName << static_cast<uint16_t>(m_Members.size());
        for (const VSmartPtr<Player>& member : m_Members)
            ar.WriteObject(member);
        ar << m_iID;
    }
}

void Team::OnDeserializationFailed()
{
    m_Members.clear();
}

VArchive& operator>>(VArchive& ar, Team*& pTeam)
{
    pTeam = ar.ReadObject<Team>();
    return ar;
}
} // namespace TorvaneBase
