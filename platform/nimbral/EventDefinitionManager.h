#pragma once
// Named script events and their ids: ids from 1 in order of creation, found by exact name.

#include <string>
#include <vector>

namespace Nimbral
{
class EventDefinitionManager
{
public:
    static EventDefinitionManager& Instance();

    // The id of an event name; with bCreate an unknown name gets the next id, else -1.
    int GetEventID(const char* szName, bool bCreate = true);
    const char* GetEventName(int iID) const;
    void Reset() { m_Names.clear(); }

private:
    std::vector<std::string> m_Names;
};
} // namespace Nimbral
