#pragma once
// The desync trace of network games: a global trace and the last lines of every entity,
// stamped with tick and sequence number, dumped when peers disagree. Off by default. Writers
// test IsTraceActive first: a line is written only while a network game runs, the game
// manager's second state flag is clear and the trace is enabled. So far the switch and the
// global trace; the entity rings and the dump arrive with the sync-log issue.

#include "vision/VisCallback.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TorvaneBase
{
class SyncLog : public IVisCallbackHandler_cl
{
public:
    // A formatted line is cut to fit a buffer of this size (with its terminator).
    static constexpr size_t LINE_BUFFER_SIZE = 4096;

    struct Entry_s
    {
        int64_t m_iGUID = 0; // 0 for a global line
        int32_t m_iTick = 0;
        int32_t m_iSequence = 0;
        std::string m_sText;
    };

    static SyncLog sm_instance;
    static SyncLog& Instance() { return sm_instance; }

    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }

    // Whether trace lines are to be written now: network game, second state flag clear, enabled.
    static bool IsTraceActive();

    // Appends a formatted line to the global trace, stamped with the current simulation tick
    // and the next sequence number. Does not test IsTraceActive; callers do.
    void LogGlobal(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<Entry_s>& GetGlobalTrace() const { return m_GlobalTrace; }

    // Empties the traces; the sequence counter keeps counting.
    void Clear() { m_GlobalTrace.clear(); }
    // Back to the state at load: disabled, empty, counter 0.
    void Reset();

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

private:
    std::vector<Entry_s> m_GlobalTrace;
    int32_t m_iSequence = 0;
    bool m_bEnabled = false;
};
} // namespace TorvaneBase
