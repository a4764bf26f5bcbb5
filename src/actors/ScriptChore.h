#pragma once
// The chore that runs the unit's script: each run calls the script's "DoChore" (self, chore,
// chore id, phase), which returns 0 to keep running, 1 when done and -1 on failure. It looks
// up the unit's script each time it is bound to a unit. Every unit has one with id 0 at the
// bottom of its stack, so a unit with nothing else to do keeps calling "DoChore" for id 0.
//
// Scripts learn of interruptions through "Actor.OnInterrupted", not through this chore: its
// interrupted flag is never set.

#include "actors/ManualChore.h"
#include "vision/VScriptInstance.h"

#include <cstddef>
#include <cstdint>

namespace TorvaneBase
{
class ScriptChore : public ManualChore
{
    V_DECLARE_DYNCREATE(ScriptChore)

public:
    static constexpr int32_t SCRIPT_ARCHIVE_VERSION = 1;

    // The archive factory's chore: id -1, phase 0.
    ScriptChore() = default;
    ScriptChore(int32_t iChoreID, int iPhase) : ManualChore(iChoreID, iPhase) {}

    // Scripts make and drop a script chore with every chore id they push and pop, many a tick:
    // the memory of a deleted one is kept for the next (see ScriptChore.cpp).
    static void* operator new(size_t iSize);
    static void operator delete(void* pMemory, size_t iSize);

    void SetActor(Actor* pActor) override;
    int Run() override;
    void OnInterrupted(bool bInterrupted) override { (void)bInterrupted; }

    // Takes the unit's script instance; none, or one without "DoChore", is logged through the
    // unit and leaves the chore without a script, so every run fails.
    void BindToActor();
    VScriptInstance* GetScriptInstance() const { return m_spScript; }

    // Record: the manual chore's, then int32 version (1) and the script instance's object
    // reference. The instance is the unit's own and comes back with the unit's script, so the
    // reference is written empty and the chore takes its unit's instance again after loading.
    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext&) override { return true; }
    void OnDeserializationCallback(const VSerializationContext& context) override;

private:
    VSmartPtr<VScriptInstance> m_spScript;
};
} // namespace TorvaneBase
