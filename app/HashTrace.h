#pragma once
// The runner's per-tick hash file (--hash-every N, --hash-file FILE): every N simulation ticks
// counted from the start of the run, a line "tick hash" with the whole-state hash (the 64-bit hash
// of what a saved game would hold but this machine's own view, the summary's state hash). Two runs of one game compare their
// files with torvane-desync. Hashes are taken after each frame; when one frame runs several
// ticks (--realtime), the ticks it passed over are not hashed.

#include <cstdint>
#include <cstdio>
#include <string>

struct HashTraceOptions
{
    uint32_t m_iEvery = 0; // 0: no hash file
    std::string m_sFile = "hashes.txt";
};

// Takes --hash-every N (1 to 1000000) or --hash-file FILE at argv[i], moving i past its value:
// 1 taken, 0 not one of them or no value, -1 a bad value (with a message on stderr).
int ParseHashTraceOption(int argc, char** argv, int& i, HashTraceOptions& options);
const char* HashTraceUsage();

class HashTrace
{
public:
    ~HashTrace();
    // Opens the file when hashing was asked for; false (with a message) when it cannot be written.
    bool Open(const HashTraceOptions& options, uint32_t iFirstTick);
    // After each frame: writes the line of the tick just completed when it is due. A line that
    // cannot be written (a full disk) is said once, and nothing more is written.
    void AfterFrame();
    // Closes the file at the end of play: false (with a message) when the file is not whole.
    bool Close();
    // The whole-state hash of the loaded game.
    static uint64_t StateHash();

private:
    void Fail(int iError);

    std::FILE* m_pFile = nullptr;
    std::string m_sPath;
    bool m_bFailed = false;
    uint32_t m_iEvery = 0;
    uint32_t m_iFirstTick = 0;
    uint32_t m_iLastWritten = UINT32_MAX;
};
