#pragma once
// Removes an entity named by its GUID, when the entity allows it: its "OnDelete" event first.
// Its packed, archived and described forms are GuidAction's.

#include "commands/GuidAction.h"

namespace TorvaneBase
{
class DeleteAction : public GuidAction<DeleteAction>
{
    V_DECLARE_DYNCREATE(DeleteAction)

public:
    static constexpr int16_t TYPE_ID = 3;
    static constexpr const char* DEBUG_VERB = "Delete";

    DeleteAction() = default;
    explicit DeleteAction(int64_t iGUID) : GuidAction(iGUID) {}

    void Execute() override;
};
} // namespace TorvaneBase
