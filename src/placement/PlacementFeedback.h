#pragma once
// The placing effect a confirmed placement shows on the local machine: the prefab, where it
// stands and the scale its particle effects take. Nothing is drawn headless, so the effects are
// kept (the newest MAX_RECORDS) for the host and tests to read back.

#include "vision/VisVector.h"

#include <cstddef>
#include <string>
#include <vector>

namespace TorvaneBase
{
class PlacementFeedback
{
public:
    // A player places a few buildings a minute; this many covers any test and a long session.
    static constexpr size_t MAX_RECORDS = 256;

    struct Record_s
    {
        std::string m_sPrefab;
        VisVector_cl m_vPosition;
        float m_fScale = 0.0f;
    };

    static void Record(const char* szPrefab, const VisVector_cl& vPosition, float fScale);
    static const std::vector<Record_s>& GetRecords() { return s_Records; }
    static void Clear() { s_Records.clear(); }

private:
    static std::vector<Record_s> s_Records;
};
} // namespace TorvaneBase
