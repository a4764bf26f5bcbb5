#pragma once
// The definition of units: its entities are Actors unless an element names another class. It
// adds the job priority (the "priority" of the first "job" child; 100 when absent or not a
// number) and gives the definition's script table a "Chores" table for the actor scripts.

#include "entities/GameEntityDefinition.h"

#include <cstdint>

namespace TorvaneBase
{
class ActorDefinition : public GameEntityDefinition
{
    V_DECLARE_DYNCREATE(ActorDefinition)

public:
    static constexpr int32_t DEFAULT_JOB_PRIORITY = 100;

    ActorDefinition() = default;

    const char* GetDefaultClassName() const override { return "Actor"; }
    void LoadFromXML(const tinyxml2::XMLElement* pElement) override;
    void RegisterScriptTable() override;

    int32_t GetJobPriority() const { return m_iJobPriority; }

private:
    int32_t m_iJobPriority = DEFAULT_JOB_PRIORITY;
};
} // namespace TorvaneBase
