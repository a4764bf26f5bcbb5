#pragma once
// A count of the moments at which code the engine does not see into may have written the
// world: a callback handler called (unless it notes its own writes), a native function a
// script called, a script proxy collected, an engine object freed. Work computed ahead of its
// turn from the world as it stood (a tick's scan results, gathered on worker threads) holds
// exactly while the count has not moved since; once it has, the work is done again in its
// turn. Atomic because an object may be freed on the path finder's worker thread.

#include <atomic>
#include <cstdint>

namespace VWorldWrites
{
inline std::atomic<uint64_t> g_iCount{0};

inline uint64_t Get()
{
    return g_iCount.load(std::memory_order_relaxed);
}

inline void Note()
{
    g_iCount.fetch_add(1, std::memory_order_relaxed);
}
} // namespace VWorldWrites
