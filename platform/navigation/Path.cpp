/*
 * Keeps a path's positions and leg ids matched in number, and derives length and connection use
 * from them.
 */
#include "navigation/Path.h"

namespace Navigation
{
Path::Path(std::vector<Position_s> positions, std::vector<int32_t> legIds)
    : m_Positions(std::move(positions)), m_LegIds(std::move(legIds))
{
    // Three positions make two legs: missing ids become -1, surplus ones are dropped.
    m_LegIds.resize(m_Positions.empty() ? 0 : m_Positions.size() - 1, -1);
}

bool Path::UsesConnections() const
{
    for (int32_t id : m_LegIds)
        if (id != -1)
            return true;
    return false;
}

double Path::GetLength() const
{
    double f = 0.0;
    for (size_t i = 1; i < m_Positions.size(); ++i)
        f += Distance(m_Positions[i - 1].ToPoint(), m_Positions[i].ToPoint());
    return f;
}
} // namespace Navigation
