#pragma once
// The named condition expressions read from "definitions/conditions.xml", which definitions
// and scripts instantiate by name. So far it opens the file; the definitions arrive with the
// condition expressions themselves.

#include <cstdint>

namespace TorvaneBase
{
class ConditionManager
{
public:
    static ConditionManager sm_singleton;

    // Reads "definitions/conditions.xml". False, with the warning "Unable to open file '%s'
    // (%s); Aborting Load", when the file cannot be opened or parsed; nothing is added then.
    bool LoadDefinitions();
    // Deletes every definition.
    void DeInit() {}

    uint32_t GetDefinitionCount() const { return 0; }
};
} // namespace TorvaneBase
