#pragma once
// An attack order: attackers and targets by GUID, carried through the lockstep. Executing it
// changes nothing, and its archive keeps neither list (a version of 0 only).
//
// Packed payload: uint32 attacker count n; n int64 GUIDs; uint32 target count m; m int64 GUIDs.

#include "commands/Action.h"

#include <vector>

namespace TorvaneBase
{
class AttackAction : public Action
{
    V_DECLARE_DYNCREATE(AttackAction)

public:
    static constexpr int16_t TYPE_ID = 2;

    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    virtual VString GetAttackText() const { return VString("Attacking unit"); }

    std::vector<int64_t> m_Attackers;
    std::vector<int64_t> m_Targets;
};
} // namespace TorvaneBase
