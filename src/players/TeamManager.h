#pragma once
// The teams of the game (players sharing a team are allies) and the counter that numbers new
// teams. So far the counter; the teams arrive with their own issue.

#include <cstdint>

namespace TorvaneBase
{
class TeamManager
{
public:
    static TeamManager sm_singleton;

    // The last team ID handed out; the framework sets it to 0 around every world.
    uint32_t GetLastTeamID() const { return m_iLastTeamID; }
    void SetLastTeamID(uint32_t iID) { m_iLastTeamID = iID; }

    // Destroys every team (none yet).
    void DestroyAllTeams() {}

private:
    uint32_t m_iLastTeamID = 0;
};
} // namespace TorvaneBase
