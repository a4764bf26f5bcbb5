#pragma once
// A unit's chores, bottom first; only the top one runs, once per "GameUpdateTick".
//
// A chore that starts a sub-task pushes it on top of itself and carries on when it is popped;
// a push may move the chore below on to another phase (see Chore). A run that reports an end
// pops the chore at once, and it becomes the stack's last chore, whose result scripts read.
// The bottom chore (a unit's script chore) is never popped: when it ends it starts again.
//
// Interrupting pushes a marker (InterruptChore) that keeps the unit's state, with the
// interrupting chore above it; when that one ends the marker runs once, sets the state back and
// ends, and the interrupted chore resumes in the phase it had.
//
// A chore pushed with PushLinkedChore belongs to another unit, which runs it on its own stack;
// here it only waits, and leaves on the first update after its own run has ended it.
//
// The combined flags of the top chores (each chore with the inherit bit adds the flags of the
// one beneath) answer CanInterrupt; they are cached and worked out again after any change.
//
// In a network game with the desync trace on, every operation writes a line to the owner's
// trace, so that diverging machines can be compared.

#include "actors/Chore.h"
#include "vision/VArchive.h"
#include "vision/VTickHeap.h"

#include <cstdint>
#include <vector>

struct VType;

namespace TorvaneBase
{
class Actor;

class ChoreStack
{
    V_TICK_HEAP_OBJECT

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // The combined-flags cache holds this while it must be worked out again.
    static constexpr int32_t FLAGS_STALE = -1;

    // The owner owns the stack, so the stack refers to it without keeping it alive.
    explicit ChoreStack(Actor* pOwner);
    ~ChoreStack();
    ChoreStack(const ChoreStack&) = delete;
    ChoreStack& operator=(const ChoreStack&) = delete;

    // Runs the top chore (unless paused) and pops it when it reports an end.
    void Update();
    // Binds the chore to the owner and pushes it. The chore below is moved on: -1 to its next
    // phase, 0 or more to that phase, -2 or less not at all; one that has not started yet keeps
    // its phase.
    void Push(Chore* pChore, int iPhaseBelow = Chore::PHASE_KEEP, uint32_t iFlags = Chore::DEFAULT_FLAGS);
    // Pushes another unit's chore without binding it (see above).
    void PushLinkedChore(Chore* pChore, int iPhaseBelow = Chore::PHASE_KEEP,
                         uint32_t iFlags = Chore::DEFAULT_FLAGS);
    // Pushes an InterruptChore and the chore above it; the top chore hears it is interrupted.
    void Interrupt(Chore* pChore, uint32_t iFlags = Chore::DEFAULT_FLAGS);
    // Removes the top chore; the only chore left is restarted instead.
    void Pop();
    // Pops until the chore is on top; false when it is not on the stack.
    bool PopToChore(const Chore* pChore);
    // Pops until a chore of the type (or a derived type) is on top; false when none is on it.
    bool PopToType(const VType* pType);
    // Puts the chore below all others, bound to the owner (pushed when the stack is empty).
    // The second value is not used.
    bool InsertAtBottom(Chore* pChore, int iUnused = 0);
    // Removes every chore, the bottom one too; refused while new chores are not allowed.
    void Clear();
    // The chore popped most recently; the one it replaces is marked result checked.
    void SetLast(Chore* pChore, bool bUnused = false);

    void UpdateFlags();
    // Whether a chore of the categories in the mask may interrupt the top chores.
    bool CanInterrupt(uint32_t iMask);
    bool IsInterrupted() const;
    // The first chore of the type counting from the bottom; with no type, the top chore.
    Chore* FindChoreOfType(const VType* pType) const;
    // The system message "Chore stack trace:", then each chore's description, top first.
    void PrintStackTrace() const;

    Chore* GetTop() const { return m_Chores.empty() ? nullptr : m_Chores.back().GetPtr(); }
    // Where the stack holds its top chore (null when empty): for asking the memory ahead.
    const VSmartPtr<Chore>* GetTopSlot() const { return m_Chores.empty() ? nullptr : &m_Chores.back(); }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_Chores.size()); }
    // Bottom first.
    Chore* GetChore(uint32_t iIndex) const
    {
        return iIndex < m_Chores.size() ? m_Chores[iIndex].GetPtr() : nullptr;
    }
    Chore* GetLast() const { return m_spLast; }
    Actor* GetOwner() const { return m_pOwner; }
    bool GetAllowNewChores() const { return m_bAllowNewChores; }
    void SetAllowNewChores(bool bAllow) { m_bAllowNewChores = bAllow; }
    int32_t GetCombinedFlagsCache() const { return m_iCombinedFlags; }
    void MarkFlagsStale() { m_iCombinedFlags = FLAGS_STALE; }

    // Record (inside the owner's): int32 version (1), object reference owner, bool allow new
    // chores, object reference last chore, uint32 count n, n chores bottom first, int32 combined
    // flags cache. Reading stops after a version below 1.
    void Serialize(VArchive& ar);

private:
    void RemoveTop();
    // Marks the combined flags of the stack of the chore's unit stale.
    static void MarkActorFlagsStale(const Chore* pChore);

    Actor* m_pOwner;
    std::vector<VSmartPtr<Chore>> m_Chores;
    VSmartPtr<Chore> m_spLast;
    bool m_bAllowNewChores = true;
    int32_t m_iCombinedFlags = FLAGS_STALE;
};
} // namespace TorvaneBase
