#pragma once
// Moves one member of a formation movement order: each run places the unit at its member path's
// position (the order advances the path), turns it along its motion, and ends once both its own
// path and the order's leading path are walked, so a member that arrives early stands and waits
// for the formation. Detached early, the member leaves the order and its slot is freed; arriving
// keeps the slot. An interruption resets the member's path; the resumption makes it anew.

#include "actors/Chore.h"
#include "vision/VisVector.h"

#include <cstdint>

namespace TorvaneBase
{
class FormationMovementOrder;

class FormationMovementChore : public Chore
{
    V_DECLARE_DYNCREATE(FormationMovementChore)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    FormationMovementChore();
    FormationMovementChore(FormationMovementOrder* pOrder, uint32_t iMemberIndex);
    ~FormationMovementChore() override;

    void Detach() override;
    // The base's, then the unit is flagged to move and hears its member path's tunnel events.
    void SetActor(Actor* pActor) override;
    int Run() override;
    void OnInterrupted(bool bInterrupted) override;
    void Describe(VString& sText) const override;

    FormationMovementOrder* GetOrder() const { return m_spOrder; }
    uint32_t GetMemberIndex() const { return m_iMemberIndex; }

    // Record: the chore's, then int32 version (1); order reference; uint32 member index; bool
    // has previous position; the previous position only when that is set. A version of 0 or
    // below reads nothing more.
    void Serialize(VArchive& ar) override;

private:
    VSmartPtr<FormationMovementOrder> m_spOrder;
    uint32_t m_iMemberIndex = 0;
    bool m_bHasPreviousPosition = false;
    VisVector_cl m_vPreviousPosition;
};
} // namespace TorvaneBase
