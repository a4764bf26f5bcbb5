/*
 * Keeps a bounded list of placing effects: at 256 entries the oldest is erased before the new one
 * is appended.
 */
#include "placement/PlacementFeedback.h"

namespace TorvaneBase
{
std::vector<PlacementFeedback::Record_s> PlacementFeedback::s_Records;

void PlacementFeedback::Record(const char* szPrefab, const VisVector_cl& vPosition, float fScale)
{
    if (s_Records.size() >= MAX_RECORDS)
        s_Records.erase(s_Records.begin());
    s_Records.push_back(Record_s{szPrefab ? szPrefab : "", vPosition, fScale});
}
} // namespace TorvaneBase
