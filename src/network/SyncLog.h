#pragma once
// The desync trace of network games. While enabled, code that changes the shared game state
// writes short lines: entity code into the entity's own trace, everything else into the global
// trace. Each line is stamped with the simulation tick and a sequence number; a tick range is
// dumped to a text file in tick and sequence order, so that the dumps of two machines can be
// compared line by line to find where they went apart.
//
// Gate: a line is written only while a network game runs, the trace is enabled and the game
// manager's second state flag is clear. Log and LogGlobal do not test it; every writer tests
// IsTraceActive() first, so a disabled trace costs one test per potential line.
//
// Bounds: an entity keeps its last ENTITY_RING_SIZE lines (a ring, made at its first line); the
// global trace grows while the trace is on. Entity traces are keyed by the entity's 64-bit
// GUID; an entity that moves to another GUID starts a new trace under it.
//
// Dump file, one line per entry with text, ordered by tick then sequence (both unsigned):
//   "[<tick>] <who>: <text>"
// where <who> is empty for a line whose GUID names no existing entity (global lines have GUID
// 0) and "GUID: <guid>" otherwise.

#include "vision/VisCallback.h"

#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class VisBaseEntity_cl;

namespace TorvaneBase
{
class SyncLog : public IVisCallbackHandler_cl
{
public:
    // A formatted line is cut to fit a buffer of this size (with its terminator).
    static constexpr size_t LINE_BUFFER_SIZE = 4096;
    // Lines kept per entity: enough to cover several seconds of a busy unit's history.
    static constexpr size_t ENTITY_RING_SIZE = 4000;
    // A dump file name is cut to this many characters.
    static constexpr size_t MAX_FILE_NAME_LENGTH = 127;
    // Numbered names tried when the dump's name is taken, before the dump gives up.
    static constexpr int MAX_FILE_NUMBER = 99999;

    struct Entry_s
    {
        int64_t m_iGUID = 0; // the entity's GUID when the line was written; 0 for a global line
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

    // Stores a formatted line in the trace of the entity of that GUID, stamped with the current
    // simulation tick and the next sequence number. Does not test IsTraceActive; callers do.
    void Log(uint64_t iGUID, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
    // As above for an entity (its GUID); nothing for none.
    void Log(const VisBaseEntity_cl* pEntity, const char* szFormat, ...)
        __attribute__((format(printf, 3, 4)));
    // Appends a formatted line to the global trace, stamped like Log.
    void LogGlobal(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

    const std::vector<Entry_s>& GetGlobalTrace() const { return m_GlobalTrace; }
    // The trace of the entity of that GUID in ring order (ENTITY_RING_SIZE entries, unwritten
    // slots empty), or null when it has written nothing.
    const std::vector<Entry_s>* GetEntityTrace(uint64_t iGUID) const;
    int32_t GetSequenceCounter() const { return m_iSequence; }

    // Writes the entries of the global trace and of the listed entities' traces whose tick lies
    // in [first, last] to a new text file: the given name, or when a file of that name exists
    // the first free of "<name without extension>.1.txt", ".2.txt", ... Returns the name
    // written, or an empty text (with a warning) when no file could be created.
    std::string Dump(const std::vector<uint64_t>& entityGUIDs, const char* szFileName, uint32_t iFirstTick,
                     uint32_t iLastTick) const;
    std::string Dump(const std::vector<const VisBaseEntity_cl*>& entities, const char* szFileName,
                     uint32_t iFirstTick, uint32_t iLastTick) const;

    // Drops every entity trace and the global trace; the sequence counter keeps counting.
    void Clear();
    // Drops the global lines of ticks before the one given (entity traces are rings already), so
    // a trace kept on for a whole long game holds only its recent history.
    void DropGlobalBefore(uint32_t iTick);
    // Back to the state at load: disabled, empty, counter 0.
    void Reset();

    // On the framework's game-loaded callback: Clear. On the simulation-tick callback, while
    // enabled: the sequence starts again at 0, so sequence numbers count one tick's lines.
    // Nothing joins the trace to these callbacks yet; the dump order does not depend on it.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    struct Ring_s
    {
        std::vector<Entry_s> m_Entries;
        size_t m_iWriteIndex = 0;
    };

    void StoreEntityLine(uint64_t iGUID, const char* szFormat, va_list args);
    Entry_s MakeEntry(int64_t iGUID, const char* szFormat, va_list args);

    bool m_bEnabled = false;
    // Ordered by GUID; the dump visits them by its own list.
    std::map<uint64_t, Ring_s> m_EntityTraces;
    std::vector<Entry_s> m_GlobalTrace;
    int32_t m_iSequence = 0;
};
} // namespace TorvaneBase
