#pragma once
// Every game-changing player decision enters here as a command and runs on one scheduled
// simulation tick on every machine. Three lists: execution (waiting for their tick), outgoing
// (submitted in a network game, not yet sent) and history (every command queued this game,
// the replay). So far the lists and the handler the framework joins; submission and execution
// arrive with the commands.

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

    ActionList& GetExecutionList() { return m_ExecutionList; }
    ActionList& GetOutgoingList() { return m_OutgoingList; }
    ActionList& GetHistoryList() { return m_HistoryList; }
    // Empties the three lists, history first, then execution, then outgoing.
    void ClearLists();

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

private:
    ActionList m_ExecutionList;
    ActionList m_OutgoingList;
    ActionList m_HistoryList;
};
} // namespace TorvaneBase
