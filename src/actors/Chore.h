#pragma once
// One unit of a unit's work: walking to a point, following a path, running a script routine.
// Chores live on the unit's ChoreStack, where only the top one runs, once per "GameUpdateTick".
//
// Results: 0 still running, 1 done, -1 failed; any result but 0 ends the chore.
// Phases: -3 not started (the stack makes it 0 before the first run), 0 and up the chore's own
// steps, 999 the one clean-up run of manual and script chores. As an argument that sets a phase,
// -1 means the next phase and -2 or lower leaves the phase as it is.
// Flags: interruption categories chosen by whoever pushes the chore (scripts give the low 31
// bits their meaning). Bit 31 makes a chore also carry the flags of the chore beneath it, and is
// every chore's default.
// Ticks: a phase counts from its start tick, the tick after the one in which it began, so a
// chore that changes phase during a run finds "at 0" true on its next run. All tick arithmetic
// is unsigned 32-bit and wraps.
//
// A chore pauses while it waits for an event: its event-handler component listens to the
// source, and the first event that arrives resumes it and ends every other wait.

#include "vision/VArchive.h"
#include "vision/VString.h"
#include "vision/VTickHeap.h"
#include "vision/VisTypedEngineObject.h"

#include <cstddef>
#include <cstdint>

namespace TorvaneBase
{
class Actor;

class Chore : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Chore)
    V_TICK_HEAP_OBJECT

public:
    static constexpr int32_t ARCHIVE_VERSION = 2;

    static constexpr int RESULT_RUNNING = 0;
    static constexpr int RESULT_DONE = 1;
    static constexpr int RESULT_FAILED = -1;

    static constexpr int PHASE_NOT_STARTED = -3;
    static constexpr int PHASE_KEEP = -2;
    static constexpr int PHASE_NEXT = -1;
    static constexpr int PHASE_CLEANUP = 999;

    static constexpr uint32_t FLAG_INHERIT = 0x80000000u;
    static constexpr uint32_t DEFAULT_FLAGS = FLAG_INHERIT;

    // The engine message that carries an event to the chore's listener.
    static constexpr int MESSAGE_EVENT = 7;

    Chore() = default;
    ~Chore() override;

    // Attached: the chore has an event-handler component of its own to listen with.
    virtual void Attach();
    // Drops the actor and the event-handler component.
    virtual void Detach();
    virtual void SetActor(Actor* pActor);
    virtual Actor* GetActor() const { return m_spActor; }
    // One step of work; the result (see above). A plain chore has no work and fails.
    virtual int Run();
    // Back to phase 0 as if just woken; the result is kept.
    virtual void Restart();
    // Pauses until the source raises the event; a next phase of -1 or more is set at once.
    virtual void WaitForEvent(VisTypedEngineObject_cl* pSource, uint32_t iEventID, int iNextPhase);
    virtual void OnInterrupted(bool bInterrupted) { m_bInterrupted = bInterrupted; }
    // The unit was restored from a saved game with this chore on its stack: listening is not
    // saved, so a chore that listens to others takes it up again here.
    virtual void OnRestored() {}
    // "<actor class> phase: <p>, result: <r> interrupted: <0|1>" for traces and stack dumps.
    virtual void Describe(VString& sText) const;
    // The bytes after the engine object's that the common chores' runs read: the chore's own
    // members and those of its class (see Actor::PrefetchForTick).
    static constexpr size_t HOT_BYTES = 128;
    // Asks the memory for what the next run reads through the chore's pointers, a few units
    // ahead of its turn: stage 0 what the chore points to, stage 1 (once that is in) what those
    // point to. The chore itself was asked for before. Reads nothing the game sees.
    virtual void PrefetchForRun(int iStage) const { (void)iStage; }

    // p = -1: the next phase; otherwise p. A new phase is not interrupted and starts next tick.
    void SetPhase(int iPhase);
    int GetPhase() const { return m_iPhase; }
    uint32_t GetPhaseStartTick() const { return m_iPhaseStartTick; }
    void SetPhaseStartTick(uint32_t iTick) { m_iPhaseStartTick = iTick; }
    int GetResult() const { return m_iResult; }
    void SetResult(int iResult) { m_iResult = iResult; }
    bool IsResultChecked() const { return m_bResultChecked; }
    void SetResultChecked(bool bChecked) { m_bResultChecked = bChecked; }
    uint32_t GetFlags() const { return m_iFlags; }
    void SetFlags(uint32_t iFlags) { m_iFlags = iFlags; }
    bool IsPaused() const { return m_bPaused; }
    void SetPaused(bool bPaused) { m_bPaused = bPaused; }
    bool IsInterrupted() const { return m_bInterrupted; }
    void SetInterrupted(bool bInterrupted) { m_bInterrupted = bInterrupted; }
    bool CanResume() const { return m_bCanResume; }
    void SetCanResume(bool bCanResume) { m_bCanResume = bCanResume; }
    bool IsAttached() const { return m_bAttached; }

    // Timing tests on the phase start tick: more than n ticks past it, exactly n past it, and
    // on every n-th tick from it (always for n = 0).
    bool DoAfter(uint32_t iTicks) const;
    bool DoAt(uint32_t iTicks) const;
    bool DoEvery(uint32_t iTicks) const;

    // Any message ends every wait; an event (message 7) resumes the chore unless its arguments
    // carry a wait marker.
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;

    // Record: the engine object's, then int32 version (2), int32 phase, uint32 phase start tick,
    // int32 result, bool result checked, uint32 flags, bool interrupted, uint32 reserved (0),
    // object reference actor, bool paused, bool attached, and from version 2 bool can resume.
    void Serialize(VArchive& ar) override;

protected:
    // The phase of a chore just made; manual chores start at 0.
    explicit Chore(int iPhase) : m_iPhase(iPhase) {}
    // Drops the actor and the event-handler component, clears attached.
    void DetachBase();

    static uint32_t CurrentTick();

private:
    VSmartPtr<Actor> m_spActor;
    bool m_bPaused = false;
    bool m_bCanResume = true;
    int32_t m_iPhase = PHASE_NOT_STARTED;
    uint32_t m_iPhaseStartTick = 0;
    int32_t m_iResult = RESULT_RUNNING;
    bool m_bResultChecked = false;
    uint32_t m_iFlags = DEFAULT_FLAGS;
    bool m_bInterrupted = false;
    uint32_t m_iReserved = 0;
    bool m_bAttached = false;
};
} // namespace TorvaneBase
