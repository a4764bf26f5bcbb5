/*
 * Keeps one shared table of event names in which a name's position gives its id.
 */
#include "nimbral/EventDefinitionManager.h"

namespace Nimbral
{
EventDefinitionManager& EventDefinitionManager::Instance()
{
    static EventDefinitionManager s_instance;
    return s_instance;
}

int EventDefinitionManager::GetEventID(const char* szName, bool bCreate)
{
    if (!szName)
        return -1;
    // Index 0 is id 1, so the third name created has id 3.
    for (size_t i = 0; i < m_Names.size(); ++i)
        if (m_Names[i] == szName)
            return static_cast<int>(i) + 1;
    if (!bCreate)
        return -1;
    m_Names.emplace_back(szName);
    return static_cast<int>(m_Names.size());
}

const char* EventDefinitionManager::GetEventName(int iID) const
{
    if (iID < 1 || static_cast<size_t>(iID) > m_Names.size())
        return nullptr;
    // The pointer belongs to the table: use it before names are added or reset.
    return m_Names[static_cast<size_t>(iID) - 1].c_str();
}
} // namespace Nimbral
