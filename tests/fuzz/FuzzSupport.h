#pragma once
// Shared by the fuzz targets: a quiet log, a hard failure for a broken promise of a reader,
// and a few byte helpers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace FuzzSupport
{
// Mutes the log's echo to stderr (readers warn on every refusal) once per process.
void QuietLog();
// Prints what broke and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const char* szTarget, const char* szWhat);
// Bytes that differ: where they part, then Fail.
void ExpectSameBytes(const char* szTarget, const char* szWhat, const uint8_t* pA, size_t iA,
                     const uint8_t* pB, size_t iB);
inline void ExpectSameBytes(const char* szTarget, const char* szWhat, const std::vector<uint8_t>& a,
                            const std::vector<uint8_t>& b)
{
    ExpectSameBytes(szTarget, szWhat, a.data(), a.size(), b.data(), b.size());
}
// Starts the bundled game once per process, as the runner does (worlds are the scenes of map
// files, a user folder of its own, removed at exit), or Fails.
void StartBundledGame(const char* szTarget);
// Unloads the world and ends the game at exit. Called once a world is loaded: handlers run in
// reverse order of registration, so the engine's singletons made by that load are still there.
void EndGameAtExit();
// The bundled game started and its castle map loaded as a new game of two lords, each with an
// estate, once per process; the world stays until exit. Fails when it cannot be made.
void StartBundledMatch(const char* szTarget);
// A map's "SCNR" chunk of one event (record version 7) whose progress function is HeldProgress
// and whose actions function is HeldActions, with map details and a line of script.
std::vector<uint8_t> ScenarioChunkOfOneEvent();
// The process's own scratch folder (exists once the game started).
const std::string& ScratchFolder();

// The first byte of the input picks a case; the rest is the reader's input.
inline uint8_t TakeSelector(const uint8_t*& pData, size_t& iSize)
{
    if (iSize == 0)
        return 0;
    --iSize;
    return *pData++;
}
} // namespace FuzzSupport

#define FUZZ_CHECK(target, condition)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
            ::FuzzSupport::Fail(target, #condition);                                                         \
    } while (0)
