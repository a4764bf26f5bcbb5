#pragma once
// Every game-changing player decision enters here as a command and runs on its stamped
// simulation tick on every machine. Three lists: execution (waiting for their tick), outgoing
// (submitted in a network game, not yet sent) and history (every command queued for execution
// this game: the replay).
//
// Model: outside a network game a submitted command goes straight to the execution and history
// lists. In a network game it only waits in the outgoing list; the lockstep peer sends the whole
// list to every peer, the sender included, and each machine queues the copy it receives, so
// every machine executes the same commands from the same bytes.
//
// Order on a tick: the execution list is stable-sorted by issuer ID, highest first, then walked
// from the front. The key is the player ID alone (no issuer counts as 0), and commands of one
// player keep their arrival order, so every machine runs a tick's commands in the same order.
// A command whose tick has already passed is dropped with a warning on that machine only; the
// history keeps it.

#include "commands/ActionList.h"
#include "vision/VisCallback.h"

namespace TorvaneBase
{
class ActionManager : public IVisCallbackHandler_cl
{
public:
    static ActionManager sm_instance;
    static ActionManager& Instance() { return sm_instance; }

    // Joins the framework's simulation-tick callback and the engine's per-frame callback (key 0).
    void JoinCallbacks();
    void LeaveCallbacks();

    // Submission, the only entry point for new commands. The manager takes the command over:
    // the caller keeps no pointer (a command no list keeps, because it merged, dies here). A
    // command submitted before (a script may hold one and broadcast it again) is refused with
    // a warning: it was one decision and runs once.
    void AddAction(Action* pAction);
    // A command that every machine makes for itself, stamped by the caller for a fixed tick, at
    // the same point of the same game (a scenario's opening order, queued by a new game's
    // set-up): queued for execution and history at once and never sent. It runs on its own tick
    // in every game, and, queued before anything arrives for that tick, first among its issuer's
    // commands on every machine. A tick that has already run is
    // refused with a warning, as is a command submitted before.
    void QueueScheduledAction(Action* pAction);

    ActionList& GetExecutionList() { return m_ExecutionList; }
    ActionList& GetOutgoingList() { return m_OutgoingList; }
    ActionList& GetHistoryList() { return m_HistoryList; }
    // Empties the three lists, history first, then execution, then outgoing.
    void ClearLists();

    // The per-frame step: OnQueuedFrame for each waiting command that has not had it.
    void RunFrame();
    // The simulation-tick step: sorts and executes the commands due on the current tick.
    void RunSimulationTick();

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // The save game's record of the commands waiting for their tick: the execution list in its
    // archive form (ActionList), then the wall builder's two name counters (int64 point, int64
    // line; WallChanges). A command is stamped for the tick after it was submitted, so a game
    // saved between the two would otherwise never run it; the counters name the changes of the
    // wall commands made from here on, which every machine keeps in step, and a new game's
    // set-up has already drawn from them. Reading replaces the execution list, then sets the
    // counters (reading a waiting wall command advances them; the saved values already count
    // it). The history and outgoing lists are this run's own and are not saved. Nothing is
    // written when states are compared (the state hash): see the source.
    void OnSerialize(VArchive& ar);

private:
    ActionList m_ExecutionList;
    ActionList m_OutgoingList;
    ActionList m_HistoryList;
};
} // namespace TorvaneBase
