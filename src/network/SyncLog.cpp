#include "network/SyncLog.h"

#include "network/SteamManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/SimulationManager.h"

#include <cstdarg>
#include <cstdio>

namespace TorvaneBase
{
SyncLog SyncLog::sm_instance;

bool SyncLog::IsTraceActive()
{
    return sm_instance.m_bEnabled && SteamManager::ms_instance.IsNetworkGameActive() &&
           !Nimbral::GameManager::Instance().GetSecondStateFlag();
}

void SyncLog::LogGlobal(const char* szFormat, ...)
{
    char szBuffer[LINE_BUFFER_SIZE];
    szBuffer[0] = '\0';
    if (szFormat)
    {
        va_list args;
        va_start(args, szFormat);
        std::vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
        va_end(args);
    }
    Entry_s entry;
    entry.m_iTick = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    entry.m_iSequence = m_iSequence++;
    entry.m_sText = szBuffer;
    m_GlobalTrace.push_back(std::move(entry));
}

void SyncLog::Reset()
{
    m_GlobalTrace.clear();
    m_iSequence = 0;
    m_bEnabled = false;
}
} // namespace TorvaneBase
