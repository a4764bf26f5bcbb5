#pragma once
// An ordered list of player commands held by reference: the execution, outgoing and history
// lists of the command manager. So far the list shell; the commands arrive with their issue.

#include "vision/VRefCounter.h"

#include <vector>

namespace TorvaneBase
{
class ActionList
{
public:
    // Drops every command.
    void Clear() { m_Actions.clear(); }
    size_t GetCount() const { return m_Actions.size(); }
    bool IsEmpty() const { return m_Actions.empty(); }

private:
    std::vector<VSmartPtr<VRefCounter>> m_Actions;
};
} // namespace TorvaneBase
