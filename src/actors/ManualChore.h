#pragma once
// A chore known by an integer chore id. It is done on its first run, and when it is taken off a
// stack (popped, cleared, or its unit de-initialised) it runs once more in the clean-up phase
// 999, whatever its result, so its script can let go of what it held. The clean-up run changes
// neither the recorded result nor the interrupted flag.

#include "actors/Chore.h"

#include <cstdint>

namespace TorvaneBase
{
class ManualChore : public Chore
{
    V_DECLARE_DYNCREATE(ManualChore)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    // The archive factory's chore: id -1, phase 0.
    ManualChore() : ManualChore(-1, 0) {}
    ManualChore(int32_t iChoreID, int iPhase) : Chore(iPhase), m_iChoreID(iChoreID) {}

    int32_t GetChoreID() const { return m_iChoreID; }

    // The clean-up run, then the base's detach.
    void Detach() override;
    int Run() override;
    // "'<definition>':<chore name>[<id>] phase: <p> result: <r>" while the unit has a
    // definition; otherwise the text is left as it was.
    void Describe(VString& sText) const override;

    // Record: the chore's, then int32 version (1) and uint32 chore id.
    void Serialize(VArchive& ar) override;

private:
    int32_t m_iChoreID;
};
} // namespace TorvaneBase
