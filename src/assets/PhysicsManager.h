#pragma once
// The registry of named physics objects read from "definitions/physics.xml"; entities are
// turned into ragdolls through it. So far it opens the file; the physics records arrive with
// the physics definitions themselves.

#include "vision/VisCallback.h"

#include <cstdint>

namespace TorvaneBase
{
class PhysicsManager : public IVisCallbackHandler_cl
{
public:
    static PhysicsManager sm_instance;

    // Reads "definitions/physics.xml". False, with the warning "Unable to open file '%s' (%s);
    // Aborting Load", when the file cannot be opened; the registry then stays empty.
    bool LoadDefinitions();
    // Empties the definition list (at shutdown).
    void DestroyDefinitions() {}

    uint32_t GetDefinitionCount() const { return 0; }
    // The 1-based id of the physics definition of that name; 0 when none has it (none are read yet).
    uint32_t GetDefinitionID(const char* szName) const
    {
        (void)szName;
        return 0;
    }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }
};
} // namespace TorvaneBase
