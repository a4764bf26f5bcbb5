#pragma once
// What a waiting chore gets back with the event it waits for. A chore always makes it with wait
// marker 0, so any arrival resumes it; a non-zero marker would keep it waiting.

#include "nimbral/Event.h"
#include "vision/VArchive.h"

#include <cstdint>

namespace TorvaneBase
{
class ChoreEventArgs : public Nimbral::EventArgs
{
    V_DECLARE_DYNCREATE(ChoreEventArgs)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    ChoreEventArgs() = default;
    explicit ChoreEventArgs(int32_t iWaitMarker) : m_iWaitMarker(iWaitMarker) {}

    int32_t GetWaitMarker() const { return m_iWaitMarker; }

    // Record: the engine object's, then int32 version (1) and int32 wait marker.
    void Serialize(VArchive& ar) override;

private:
    int32_t m_iWaitMarker = 0;
};
} // namespace TorvaneBase
