#pragma once
// Internal to the navigation library: the shortest-path search's steps and the queue that hands
// them out least first, in an order no tie can make depend on the order of pushes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace Navigation
{
enum : uint8_t
{
    CHECK_NONE,
    CHECK_OVERLAY,
    CHECK_ALL
};

// A candidate step of the search. Steps whose sight line is not known yet are pushed unchecked
// and tested only when they come to the top: most never do.
struct HeapEntry_s
{
    double m_fF;
    double m_fG;
    uint32_t m_iNode;
    uint32_t m_iParent;
    int32_t m_iLeg;
    uint8_t m_iCheck; // the sight line still to test: CHECK_NONE, CHECK_OVERLAY or CHECK_ALL
};

// The heap's order: lower f first, then lower node, parent and leg, so ties never depend on
// the order of pushes.
// (A function object rather than a function, so the heap operations inline it.)
struct After_s
{
    bool operator()(const HeapEntry_s& a, const HeapEntry_s& b) const
    {
        if (a.m_fF != b.m_fF)
            return a.m_fF > b.m_fF;
        if (a.m_iNode != b.m_iNode)
            return a.m_iNode > b.m_iNode;
        if (a.m_iParent != b.m_iParent)
            return a.m_iParent > b.m_iParent;
        return a.m_iLeg > b.m_iLeg;
    }
};
constexpr After_s After;

// The search's steps in the heap's order. A short search keeps a heap of the steps up to a limit
// over the least cost and the rest unsorted, raising the limit when the heap runs dry. A long
// one files them in narrow bands of f: only the lowest band that holds any is kept as a heap,
// later ones are appended to unsorted until the search gets there, and steps beyond the last
// band wait in one list. Either way the front is the least step of all, exactly as with one
// heap; most steps cost more than the path found and are never sorted at all.
class StepQueue_s
{
public:
    void Begin(double fLeast)
    {
        m_iCount = 0;
        m_bBands = fLeast > 8192.0;
        m_Heap.clear();
        if (!m_bBands)
        {
            m_Spill.clear();
            m_fLeast = fLeast;
            m_fMargin = std::max(64.0, fLeast / 64.0);
            m_fLimit = fLeast + m_fMargin;
            return;
        }
        std::fill(std::begin(m_Filled), std::end(m_Filled), 0);
        m_Pool.clear();
        m_Beyond.clear();
        m_fBase = fLeast;
        m_fWidth = fLeast / 32768.0;
        m_fScale = 1.0 / m_fWidth;
        m_iCurrent = 0;
    }
    bool Empty() const { return m_iCount == 0; }
    void Push(const HeapEntry_s& e)
    {
        ++m_iCount;
        if (!m_bBands)
        {
            if (e.m_fF > m_fLimit)
                m_Spill.push_back(e);
            else
            {
                m_Heap.push_back(e);
                std::push_heap(m_Heap.begin(), m_Heap.end(), After);
            }
            return;
        }
        const size_t b = BandOf(e.m_fF);
        if (b <= m_iCurrent)
        {
            m_Heap.push_back(e);
            std::push_heap(m_Heap.begin(), m_Heap.end(), After);
        }
        else if (b >= BANDS)
            m_Beyond.push_back(e);
        else
        {
            // A later band is a list threaded through the pool, newest first.
            uint64_t& bits = m_Filled[b / 64];
            const uint64_t bit = uint64_t(1) << (b % 64);
            m_Pool.push_back({e, (bits & bit) ? m_Head[b] : UINT32_MAX});
            m_Head[b] = uint32_t(m_Pool.size() - 1);
            bits |= bit;
        }
    }
    // Only when not empty.
    const HeapEntry_s& Front()
    {
        Settle();
        return m_Heap.front();
    }
    // The node of the least step in the current heap, or UINT32_MAX (a hint only).
    uint32_t PeekNode() const { return m_Heap.empty() ? UINT32_MAX : m_Heap.front().m_iNode; }
    HeapEntry_s Pop()
    {
        Settle();
        std::pop_heap(m_Heap.begin(), m_Heap.end(), After);
        const HeapEntry_s e = m_Heap.back();
        m_Heap.pop_back();
        --m_iCount;
        return e;
    }

private:
    static constexpr size_t BANDS = 4096, WORDS = BANDS / 64;

    // Any order-keeping map from f to bands will do: a band holds a range of f, and the heap
    // decides within it. Multiplying by the inverse width keeps the order and spares a division.
    size_t BandOf(double f) const
    {
        const double t = (f - m_fBase) * m_fScale;
        return t <= 0.0 ? 0 : (t >= double(BANDS) ? BANDS : size_t(t));
    }
    // Makes the heap hold the lowest band that holds a step (or fills the heap); the usual case,
    // a heap that holds steps, stays inline.
    void Settle()
    {
        if (!m_Heap.empty())
            return;
        Refill();
    }
    [[gnu::noinline]] void Refill()
    {
        if (!m_bBands)
        {
            while (m_Heap.empty() && !m_Spill.empty())
            {
                m_fMargin *= 2.0;
                m_fLimit = m_fLeast + m_fMargin;
                size_t iKeep = 0;
                for (const HeapEntry_s& e : m_Spill)
                    if (e.m_fF <= m_fLimit)
                        m_Heap.push_back(e);
                    else
                        m_Spill[iKeep++] = e;
                m_Spill.resize(iKeep);
                std::make_heap(m_Heap.begin(), m_Heap.end(), After);
            }
            return;
        }
        if (!m_Heap.empty())
            return;
        for (;;)
        {
            for (size_t w = m_iCurrent / 64; w < WORDS; ++w)
                if (const uint64_t bits = m_Filled[w])
                {
                    m_iCurrent = w * 64 + size_t(__builtin_ctzll(bits));
                    m_Filled[w] &= bits - 1;
                    for (uint32_t k = m_Head[m_iCurrent]; k != UINT32_MAX; k = m_Pool[k].m_iNext)
                        m_Heap.push_back(m_Pool[k].m_Entry);
                    std::make_heap(m_Heap.begin(), m_Heap.end(), After);
                    return;
                }
            // Everything left lies beyond: the bands move on past it, twice as wide.
            m_fBase += m_fWidth * double(BANDS);
            m_fWidth *= 2.0;
            m_fScale = 1.0 / m_fWidth;
            m_iCurrent = 0;
            m_Pool.clear();
            std::vector<HeapEntry_s> beyond;
            beyond.swap(m_Beyond);
            m_iCount -= beyond.size();
            for (const HeapEntry_s& e : beyond)
                Push(e);
            if (!m_Heap.empty())
                return;
        }
    }

    struct Pooled_s
    {
        HeapEntry_s m_Entry;
        uint32_t m_iNext;
    };
    bool m_bBands = false;
    std::vector<HeapEntry_s> m_Heap, m_Spill;
    double m_fLeast = 0.0, m_fMargin = 0.0, m_fLimit = 0.0;
    std::vector<Pooled_s> m_Pool;
    uint32_t m_Head[BANDS] = {};   // the newest step of each band past the current one
    uint64_t m_Filled[WORDS] = {}; // bands past the current one that hold steps
    std::vector<HeapEntry_s> m_Beyond;
    double m_fBase = 0.0, m_fWidth = 1.0, m_fScale = 1.0;
    size_t m_iCurrent = 0, m_iCount = 0;
};
} // namespace Navigation
