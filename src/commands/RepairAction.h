#pragma once
// Buys back a third of an entity's maximum health; walls cost 1.5 times the definition's price, other
// buildings a third of it.
// Its packed, archived and described forms are GuidAction's.

#include "commands/GuidAction.h"

namespace TorvaneBase
{
class RepairAction : public GuidAction<RepairAction>
{
    V_DECLARE_DYNCREATE(RepairAction)

public:
    static constexpr int16_t TYPE_ID = 10;
    static constexpr const char* DEBUG_VERB = "Repair";
    // A wall is charged as 900 units of wall length at the wall command's price per unit.
    static constexpr float WALL_REPAIR_LENGTH = 900.0f;
    static constexpr float WALL_COST_PER_LENGTH = 0.005f;

    RepairAction() = default;
    explicit RepairAction(int64_t iGUID) : GuidAction(iGUID) {}

    void Execute() override;
};
} // namespace TorvaneBase
