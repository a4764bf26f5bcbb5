/*
 * Writes the whole-state hash to a text file at a fixed tick interval. The parsed options go to
 * Open, AfterFrame then runs once per frame, and Close reports whether the file is whole. The open
 * file pointer doubles as the on switch: while it is null, because hashing is off or a write
 * failed, AfterFrame does nothing. A failure is remembered separately, so Close still returns
 * false after the file is gone.
 */
#include "HashTrace.h"

#include "RunnerOutput.h"

#include "nimbral/GameManager.h"
#include "nimbral/SimulationManager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

int ParseHashTraceOption(int argc, char** argv, int& i, HashTraceOptions& options)
{
    const std::string arg = argv[i];
    if (arg != "--hash-every" && arg != "--hash-file")
        return 0;
    if (i + 1 >= argc)
        return 0; // reported as a missing value by the caller
    const char* szValue = argv[++i];
    if (arg == "--hash-file")
    {
        options.m_sFile = szValue;
        return 1;
    }
    char* end = nullptr;
    const long iEvery = std::strtol(szValue, &end, 10);
    // Rejects an empty value and trailing characters; a number too large for long is clamped by
    // strtol and fails the range check.
    if (!*szValue || *end || iEvery < 1 || iEvery > 1000000)
    {
        std::fprintf(stderr, "torvane: --hash-every takes a number of ticks from 1 to 1000000, not '%s'\n",
                     szValue);
        return -1;
    }
    options.m_iEvery = static_cast<uint32_t>(iEvery);
    return 1;
}

const char* HashTraceUsage()
{
    return "  --hash-every N        every N ticks write \"tick hash\" (whole-state hash) to the hash file\n"
           "  --hash-file FILE      where --hash-every writes (default: hashes.txt)\n";
}

HashTrace::~HashTrace()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

bool HashTrace::Open(const HashTraceOptions& options, uint32_t iFirstTick)
{
    m_iEvery = options.m_iEvery;
    m_iFirstTick = iFirstTick;
    if (!m_iEvery)
        return true;
    m_sPath = options.m_sFile;
    m_pFile = std::fopen(m_sPath.c_str(), "w");
    if (!m_pFile)
    {
        std::fprintf(stderr, "torvane: the hash file '%s' cannot be written (%s)\n", m_sPath.c_str(),
                     std::strerror(errno));
        return false;
    }
    // Line by line: a run that is killed or crashes leaves every tick it hashed, and a watcher
    // sees the run's progress as it goes.
    std::setvbuf(m_pFile, nullptr, _IOLBF, 0);
    return true;
}

void HashTrace::AfterFrame()
{
    if (!m_pFile)
        return;
    const uint32_t iNext = Nimbral::SimulationManager::Instance().GetCurrentTick();
    // Keeps the unsigned subtraction below from wrapping before the first tick has run.
    if (iNext <= m_iFirstTick)
        return;
    // The current tick is the one still to run: with a first tick of 100 and a current tick of
    // 111, tick 10 is done, which is due when N is 10.
    const uint32_t iDone = iNext - 1 - m_iFirstTick; // ticks counted from the start of the run
    // A frame that ran no tick would otherwise repeat its line; the initial UINT32_MAX lets tick 0
    // through.
    if (iDone == m_iLastWritten || iDone % m_iEvery != 0)
        return;
    m_iLastWritten = iDone;
    errno = 0;
    if (std::fprintf(m_pFile, "%u %016llx\n", iDone, static_cast<unsigned long long>(StateHash())) < 0 ||
        std::ferror(m_pFile))
        Fail(errno);
}

void HashTrace::Fail(int iError)
{
    Runner::Error("torvane: the hash file '%s' could not be written whole (%s)\n", m_sPath.c_str(),
                  iError ? std::strerror(iError) : "a write failed");
    std::fclose(m_pFile);
    m_pFile = nullptr;
    m_bFailed = true;
}

bool HashTrace::Close()
{
    if (m_pFile)
    {
        errno = 0;
        const bool bFlushed = std::fflush(m_pFile) == 0 && !std::ferror(m_pFile);
        // Kept before fclose, which may overwrite errno.
        const int iError = errno;
        if (std::fclose(m_pFile) != 0 || !bFlushed)
        {
            m_pFile = nullptr;
            m_bFailed = true;
            std::fprintf(stderr, "torvane: the hash file '%s' could not be written whole (%s)\n", m_sPath.c_str(),
                         iError ? std::strerror(iError) : std::strerror(errno));
        }
        m_pFile = nullptr;
    }
    return !m_bFailed;
}

uint64_t HashTrace::StateHash()
{
    // Streamed through the hash as the bytes are written: no copy of the state is kept.
    return Nimbral::GameManager::Instance().HashGameState();
}
