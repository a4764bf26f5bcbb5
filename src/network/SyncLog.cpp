/*
 * Records formatted trace lines of the simulation and writes chosen ones to a text file. Lines
 * about an entity go into a fixed-size ring for its GUID, the others into one global trace that
 * grows until it is cleared or trimmed. Both kinds take their tick and a number from one shared
 * sequence, which lets Dump merge them back into the order in which they were logged. The logging
 * methods do not test whether tracing is on; IsTraceActive answers that for callers. Loading a
 * game clears the traces, and each simulation tick restarts the sequence while tracing is enabled.
 */
#include "network/SyncLog.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"

#include "network/SteamManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace TorvaneBase
{
SyncLog SyncLog::sm_instance;

namespace
{
bool FileExists(const std::string& sName)
{
    if (FILE* pFile = std::fopen(sName.c_str(), "rb"))
    {
        std::fclose(pFile);
        return true;
    }
    return false;
}

// "<name without its extension>.<n>.txt": the number takes the place of the name's extension.
std::string MakeNumberedName(const std::string& sName, int iNumber)
{
    // A dot counts as an extension only after the last separator: "sync.log" with 1 gives
    // "sync.1.txt", while "run.5/trace" gives "run.5/trace.1.txt" and its directory stays whole.
    const size_t iSeparator = sName.find_last_of("/\\");
    const size_t iDot = sName.find_last_of('.');
    const bool bHasExtension =
        iDot != std::string::npos && (iSeparator == std::string::npos || iDot > iSeparator);
    std::string sResult = bHasExtension ? sName.substr(0, iDot) : sName;
    sResult += '.';
    sResult += std::to_string(iNumber);
    sResult += ".txt";
    return sResult;
}
} // namespace

bool SyncLog::IsTraceActive()
{
    // Needs the log enabled, a network game running on the process's own manager, and the game
    // manager's second state flag clear.
    return sm_instance.m_bEnabled && SteamManager::ms_instance.IsNetworkGameActive() &&
           !Nimbral::GameManager::Instance().GetSecondStateFlag();
}

// Formats one line and stamps it. The caller starts and ends the argument list, and must not read
// it again afterwards, since formatting uses it up.
SyncLog::Entry_s SyncLog::MakeEntry(int64_t iGUID, const char* szFormat, va_list args)
{
    char szBuffer[LINE_BUFFER_SIZE];
    // Keeps the text empty when there is no format; Dump later skips such an entry.
    szBuffer[0] = '\0';
    // Text too long for the buffer is cut and still ends in a zero.
    if (szFormat)
        std::vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    Entry_s entry;
    entry.m_iGUID = iGUID;
    entry.m_iTick = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    // Counts global and entity lines alike: a global line, an entity line and another global line
    // in one tick get 0, 1 and 2, and so keep that order in a dump.
    entry.m_iSequence = m_iSequence++;
    entry.m_sText = szBuffer;
    return entry;
}

void SyncLog::StoreEntityLine(uint64_t iGUID, const char* szFormat, va_list args)
{
    // Looking up an unknown GUID creates its ring, which gets its full size at the first line and
    // is not resized by later ones.
    Ring_s& ring = m_EntityTraces[iGUID];
    if (ring.m_Entries.empty())
        ring.m_Entries.resize(ENTITY_RING_SIZE);
    ring.m_Entries[ring.m_iWriteIndex] = MakeEntry(static_cast<int64_t>(iGUID), szFormat, args);
    // Wraps to 0 after the last slot, so once the ring is full each new line replaces the oldest.
    // From then on slot order is no longer time order.
    ring.m_iWriteIndex = (ring.m_iWriteIndex + 1) % ENTITY_RING_SIZE;
}

void SyncLog::Log(uint64_t iGUID, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    StoreEntityLine(iGUID, szFormat, args);
    va_end(args);
}

void SyncLog::Log(const VisBaseEntity_cl* pEntity, const char* szFormat, ...)
{
    // Returns before the argument list is started, so no va_end is owed.
    if (!pEntity)
        return;
    va_list args;
    va_start(args, szFormat);
    StoreEntityLine(pEntity->GetUniqueID(), szFormat, args);
    va_end(args);
}

void SyncLog::LogGlobal(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    // Global lines carry GUID 0. Unlike a ring this trace has no limit of its own;
    // DropGlobalBefore is the way to trim it during a game.
    m_GlobalTrace.push_back(MakeEntry(0, szFormat, args));
    va_end(args);
}

// Hands out the ring as stored: possibly rotated, and with empty entries in slots not yet written.
// Null means that nothing was logged for the GUID. The pointer must not be kept across Clear.
const std::vector<SyncLog::Entry_s>* SyncLog::GetEntityTrace(uint64_t iGUID) const
{
    const auto it = m_EntityTraces.find(iGUID);
    return it != m_EntityTraces.end() ? &it->second.m_Entries : nullptr;
}

// Returns the name of the file written, or an empty string on failure. A range without entries
// still creates a file, which is then empty.
std::string SyncLog::Dump(const std::vector<uint64_t>& entityGUIDs, const char* szFileName,
                          uint32_t iFirstTick, uint32_t iLastTick) const
{
    if (!szFileName || !*szFileName)
    {
        Vision::Error.Warning("SyncLog::Dump : No file name given");
        return std::string();
    }

    // 1. The entries in range: the global trace, then each listed entity's ring in list order.
    std::vector<const Entry_s*> entries;
    // Gathers pointers into the traces, not copies, so the traces must stay unchanged until the
    // file is written. Both ends of the tick range are included.
    const auto collect = [&](const std::vector<Entry_s>& trace)
    {
        for (const Entry_s& entry : trace)
        {
            const uint32_t iTick = static_cast<uint32_t>(entry.m_iTick);
            if (iTick >= iFirstTick && iTick <= iLastTick)
                entries.push_back(&entry);
        }
    };
    collect(m_GlobalTrace);
    // A GUID without a trace is passed over; one listed twice has its lines written twice.
    for (uint64_t iGUID : entityGUIDs)
        if (const std::vector<Entry_s>* pTrace = GetEntityTrace(iGUID))
            collect(*pTrace);

    // 2. Tick, then sequence, both unsigned; equal keys keep their collection order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry_s* a, const Entry_s* b)
                     {
                         // Compared unsigned like the range test above, so a stored tick of -1
                         // counts as 4294967295 and sorts last.
                         const uint32_t iTickA = static_cast<uint32_t>(a->m_iTick);
                         const uint32_t iTickB = static_cast<uint32_t>(b->m_iTick);
                         if (iTickA != iTickB)
                             return iTickA < iTickB;
                         return static_cast<uint32_t>(a->m_iSequence) < static_cast<uint32_t>(b->m_iSequence);
                     });

    // 3. The first free name; an existing dump is never overwritten.
    const std::string sGiven = std::string(szFileName).substr(0, MAX_FILE_NAME_LENGTH);
    std::string sName = sGiven;
    for (int iNumber = 1; FileExists(sName); ++iNumber)
    {
        if (iNumber > MAX_FILE_NUMBER)
        {
            Vision::Error.Warning("SyncLog::Dump : No free file name for '%s'", sGiven.c_str());
            return std::string();
        }
        // Built from the given name each time, not from the last try: "sync.txt" is followed by
        // "sync.1.txt" and "sync.2.txt", not by "sync.1.2.txt".
        sName = MakeNumberedName(sGiven, iNumber);
    }

    // 4. One line per entry with text (ring slots never written are empty).
    FILE* pFile = std::fopen(sName.c_str(), "w");
    if (!pFile)
    {
        Vision::Error.Warning("SyncLog::Dump : Could not create '%s'", sName.c_str());
        return std::string();
    }
    const Nimbral::EntityManager& entityManager = Nimbral::EntityManager::Instance();
    for (const Entry_s* pEntry : entries)
    {
        if (pEntry->m_sText.empty())
            continue;
        std::fprintf(pFile, "[%" PRIu32 "] ", static_cast<uint32_t>(pEntry->m_iTick));
        // Looked up when dumping, not when logging. An entity that has gone since then leaves only
        // "[42] : text"; one still found gives "[42] GUID: 7: text", with its definition's name
        // before the text if it is a game entity that has one.
        if (const VisBaseEntity_cl* pEntity =
                entityManager.SearchEntityByGUID(static_cast<uint64_t>(pEntry->m_iGUID)))
        {
            std::fprintf(pFile, "GUID: %" PRIu64, pEntity->GetUniqueID());
            const auto* pGameEntity = dynamic_cast<const GameEntity*>(pEntity);
            if (pGameEntity && pGameEntity->GetDefinition())
                std::fprintf(pFile, "; Definition: %s", pGameEntity->GetDefinition()->GetName().c_str());
        }
        std::fprintf(pFile, ": %s\n", pEntry->m_sText.c_str());
    }
    std::fclose(pFile);
    return sName;
}

std::string SyncLog::Dump(const std::vector<const VisBaseEntity_cl*>& entities, const char* szFileName,
                          uint32_t iFirstTick, uint32_t iLastTick) const
{
    std::vector<uint64_t> guids;
    guids.reserve(entities.size());
    // Null entities are dropped here, so the GUID version sees only real ones.
    for (const VisBaseEntity_cl* pEntity : entities)
        if (pEntity)
            guids.push_back(pEntity->GetUniqueID());
    return Dump(guids, szFileName, iFirstTick, iLastTick);
}

void SyncLog::Clear()
{
    // Sequence counter and enabled flag stay as they are; Reset covers those.
    m_EntityTraces.clear();
    m_GlobalTrace.clear();
}

void SyncLog::DropGlobalBefore(uint32_t iTick)
{
    // Lines are appended as the ticks run, so the old ones are a prefix (ticks compared unsigned,
    // as the dump orders them).
    const auto firstKept =
        std::find_if(m_GlobalTrace.begin(), m_GlobalTrace.end(),
                     [iTick](const Entry_s& e) { return static_cast<uint32_t>(e.m_iTick) >= iTick; });
    // Ticks 5, 5, 6, 8 with a limit of 6 leave 6 and 8. If no line is recent enough, the whole
    // trace goes. The entity rings are not touched, as their size is bounded anyway.
    m_GlobalTrace.erase(m_GlobalTrace.begin(), firstKept);
}

void SyncLog::Reset()
{
    Clear();
    m_iSequence = 0;
    m_bEnabled = false;
}

void SyncLog::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnGameLoaded)
        Clear();
    else if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick && m_bEnabled)
        m_iSequence = 0;
}
} // namespace TorvaneBase
