#pragma once
// A scripted job of an estate: its script's "OnUpdate" runs every tick of the owner until it
// answers anything but 1 (or the task has no script), then "OnDeInit" runs once and the owner's
// tick deletes the task. A paused task is kept without being asked. Named tasks are also
// reachable by name through their estate.

#include "vision/VArchive.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <string>

namespace TorvaneBase
{
class Estate;

class EstateTask : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(EstateTask)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    // The archive factory's task: no estate, no script.
    EstateTask() = default;
    // A new task: an event handler component and the script bound ("OnConstruct", then "OnInit").
    EstateTask(const char* szName, Estate* pEstate, const char* szScriptPath);

    // True: keep the task.
    bool Update();
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;

    Estate* GetEstate() const { return m_pEstate; }
    void SetEstate(Estate* pEstate) { m_pEstate = pEstate; }
    bool IsPaused() const { return m_bPaused; }
    void SetPaused(bool bPaused) { m_bPaused = bPaused; }
    const std::string& GetName() const { return m_sName; }

    // Record (after the base object's, which carries the script): int32 version (1); bool
    // paused; Estate reference; string name. A version of 0 or below reads nothing further.
    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext&) override { return true; }
    // "OnInit", then "OnDeserialization".
    void OnDeserializationCallback(const VSerializationContext& context) override;

private:
    void CallScript(const char* szFunction);

    Estate* m_pEstate = nullptr;
    bool m_bPaused = false;
    std::string m_sName;
};

VArchive& operator>>(VArchive& ar, EstateTask*& pTask);
} // namespace TorvaneBase
