#pragma once
// The registry of named models read from "definitions/models.xml"; everything else refers to a
// model by its 1-based id. So far it opens the file and listens to the framework; the model
// records, LOD meshes and streaming arrive with the model definitions themselves.

#include "vision/VisCallback.h"

#include <cstdint>

namespace TorvaneBase
{
class ModelManager : public IVisCallbackHandler_cl
{
public:
    static ModelManager& Instance();

    // Joins the framework's terrain-changed and stream-resource callbacks (sorting key 0).
    void JoinCallbacks();
    void LeaveCallbacks();

    // Reads "definitions/models.xml". False, with the warning "Unable to open file '%s' (%s);
    // Aborting Load", when the file cannot be opened; the registry then stays empty.
    bool LoadDefinitions();
    // Drops every definition and leaves the callbacks.
    void DeInit();

    // The number of definitions: ids run from 1 to this count.
    uint32_t GetDefinitionCount() const { return 0; }
    // The name of the model definition of a 1-based id; null for 0 or an id beyond the list.
    const char* GetDefinitionName(uint32_t /*iID*/) const { return nullptr; }
    // The 1-based id of the model definition of that name; 0 when none has it (none are read yet).
    uint32_t GetDefinitionID(const char* /*szName*/) const { return 0; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    ModelManager() = default;
};
} // namespace TorvaneBase
