#pragma once
// The registry of named animations read from "definitions/animations.xml"; everything else
// refers to an animation by its 1-based id. So far it opens the file; the animation records
// arrive with the animation definitions themselves.

#include <cstdint>

namespace TorvaneBase
{
class AnimationManager
{
public:
    static AnimationManager sm_singleton;

    // Reads "definitions/animations.xml". False, with the warning "Unable to open file '%s'
    // (%s); Aborting", when the file cannot be opened; the registry then stays empty.
    bool LoadDefinitions();
    // Drops every definition.
    void DeInit() {}

    uint32_t GetDefinitionCount() const { return 0; }
    // The name of the animation definition of a 1-based id; null for 0 or an id beyond the list.
    const char* GetDefinitionName(uint32_t /*iID*/) const { return nullptr; }
    // The 1-based id of the animation definition of that name; 0 when none has it (none are read yet).
    uint32_t GetDefinitionID(const char* /*szName*/) const { return 0; }
};
} // namespace TorvaneBase
