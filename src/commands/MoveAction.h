#pragma once
// A move order for a list of entities, carried through the lockstep and archived with its
// target, value and flag. Executing it changes nothing: movement goes through clan orders.
//
// Packed payload: vector target; uint32 GUID count n; n int64 GUIDs; uint16 value; byte flag.
// Archive, after the base's: int32 version (1); uint32 GUID count; the GUIDs (int64); vector
// target; uint16 value; bool flag. Any version above 0 reads the same sequence.

#include "commands/Action.h"
#include "vision/VisVector.h"

#include <vector>

namespace TorvaneBase
{
class MoveAction : public Action
{
    V_DECLARE_DYNCREATE(MoveAction)

public:
    static constexpr int16_t TYPE_ID = 1;
    static constexpr int32_t ARCHIVE_VERSION = 1;

    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override;

    std::vector<int64_t> m_GUIDs;
    VisVector_cl m_vTarget;
    uint16_t m_iValue = 0;
    bool m_bFlag = false;
};
} // namespace TorvaneBase
