#pragma once
// The map's scenario machinery. So far the scenario callback names of
// "Definitions/scenario.xml" (lower-cased name -> id), which scenario events name to be
// re-evaluated; the scenario itself arrives with its own issue.

#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <map>
#include <string>

namespace TorvaneBase
{
class ScenarioManager : public IVisCallbackHandler_cl
{
public:
    static ScenarioManager sm_singleton;

    // Reads "Definitions/scenario.xml" into the callback-name map, emptied first. False, with
    // the warning "Unable to open the scenario definitions file '%s' (%s)!", when it cannot be read.
    bool LoadDefinitions();
    void ClearCallbackNames() { m_CallbackIDs.clear(); }

    // The id of a callback name (without regard to case); -1 when unknown.
    int32_t GetCallbackIDFromName(const char* szName) const;
    const std::map<std::string, int32_t>& GetCallbackNames() const { return m_CallbackIDs; }

    // The running scenario: none until a map starts one. It hears the game's events (such as
    // "OnLordDied") through its event-handler component.
    VisTypedEngineObject_cl* GetScenario() const { return m_spScenario; }
    void SetScenario(VisTypedEngineObject_cl* pScenario) { m_spScenario = pScenario; }

    void OnBeforeWorldLoaded() {}
    void OnBeforeWorldUnloaded() {}
    void OnAfterGameUnloaded() { m_spScenario = nullptr; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

private:
    std::map<std::string, int32_t> m_CallbackIDs;
    VSmartPtr<VisTypedEngineObject_cl> m_spScenario;
};
} // namespace TorvaneBase
