#pragma once
// A map from object addresses to small values, for indexes that are looked up and never walked
// (so no order of addresses can show in a result): open addressing with linear probing in a
// power-of-two table at most half full, a removal closing its gap by moving the entries after it
// back. A node-based map pays a division and a miss or two on every lookup; here a lookup is a
// multiplication, a shift and mostly one cache line.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class V> class VPointerMap
{
public:
    bool empty() const { return m_iCount == 0; }
    size_t size() const { return m_iCount; }
    // Empties the map, keeping its table for the next keys.
    void clear()
    {
        for (Slot_s& slot : m_Slots)
            slot = Slot_s();
        m_iCount = 0;
        m_bHasNull = false;
        m_NullValue = V();
    }

    // The value kept for the key, or null.
    V* find(const void* pKey)
    {
        if (!pKey)
            return m_bHasNull ? &m_NullValue : nullptr;
        if (m_Slots.empty())
            return nullptr;
        const size_t iMask = m_Slots.size() - 1;
        for (size_t i = Home(pKey);; i = (i + 1) & iMask)
        {
            if (m_Slots[i].m_pKey == pKey)
                return &m_Slots[i].m_Value;
            if (!m_Slots[i].m_pKey)
                return nullptr;
        }
    }
    const V* find(const void* pKey) const { return const_cast<VPointerMap*>(this)->find(pKey); }
    // Asks the cache for the line where a lookup of the key starts.
    void prefetch(const void* pKey) const
    {
        if (pKey && !m_Slots.empty())
            __builtin_prefetch(&m_Slots[Home(pKey)]);
    }

    // The value kept for the key; a new key is entered with the value given (bNew says so).
    // Unlike a node map's, a reference returned here holds only until the next key is entered.
    V& try_emplace(const void* pKey, const V& value, bool& bNew)
    {
        bNew = false;
        if (V* pFound = find(pKey))
            return *pFound;
        bNew = true;
        ++m_iCount;
        if (!pKey)
        {
            m_bHasNull = true;
            m_NullValue = value;
            return m_NullValue;
        }
        if (2 * m_iCount > m_Slots.size())
            Rehash(m_Slots.empty() ? FIRST_SLOTS : 2 * m_Slots.size());
        const size_t iMask = m_Slots.size() - 1;
        size_t i = Home(pKey);
        while (m_Slots[i].m_pKey)
            i = (i + 1) & iMask;
        m_Slots[i] = {pKey, value};
        return m_Slots[i].m_Value;
    }
    V& operator[](const void* pKey)
    {
        bool bNew = false;
        return try_emplace(pKey, V(), bNew);
    }

    // Removes the key; false when it was not there.
    bool erase(const void* pKey)
    {
        if (!pKey)
        {
            if (!m_bHasNull)
                return false;
            m_bHasNull = false;
            m_NullValue = V();
            --m_iCount;
            return true;
        }
        if (m_Slots.empty())
            return false;
        const size_t iMask = m_Slots.size() - 1;
        size_t iGap = Home(pKey);
        while (m_Slots[iGap].m_pKey != pKey)
        {
            if (!m_Slots[iGap].m_pKey)
                return false;
            iGap = (iGap + 1) & iMask;
        }
        // Each entry of the run after the gap moves into it unless its home lies cyclically
        // within (gap, entry]: then it is found from its home without passing the gap.
        for (size_t j = (iGap + 1) & iMask; m_Slots[j].m_pKey; j = (j + 1) & iMask)
        {
            const size_t iHome = Home(m_Slots[j].m_pKey);
            const bool bStays = iGap < j ? (iGap < iHome && iHome <= j) : (iGap < iHome || iHome <= j);
            if (bStays)
                continue;
            m_Slots[iGap] = std::move(m_Slots[j]);
            iGap = j;
        }
        m_Slots[iGap] = Slot_s();
        --m_iCount;
        return true;
    }

private:
    static constexpr size_t FIRST_SLOTS = 16;
    struct Slot_s
    {
        const void* m_pKey = nullptr;
        V m_Value{};
    };

    // Fibonacci hashing: the top bits of the address times 2^64 / phi.
    size_t Home(const void* pKey) const
    {
        return static_cast<size_t>((static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pKey)) *
                                    0x9E3779B97F4A7C15ull) >>
                                   m_iShift);
    }
    void Rehash(size_t iSlots)
    {
        std::vector<Slot_s> old = std::move(m_Slots);
        m_Slots.assign(iSlots, Slot_s());
        m_iShift = 64;
        for (size_t n = iSlots; n > 1; n >>= 1)
            --m_iShift;
        const size_t iMask = iSlots - 1;
        for (Slot_s& slot : old)
            if (slot.m_pKey)
            {
                size_t i = Home(slot.m_pKey);
                while (m_Slots[i].m_pKey)
                    i = (i + 1) & iMask;
                m_Slots[i] = std::move(slot);
            }
    }

    std::vector<Slot_s> m_Slots;
    size_t m_iCount = 0;
    unsigned m_iShift = 64;
    // The null address has no slot (an empty slot's key is null): its entry is kept apart.
    bool m_bHasNull = false;
    V m_NullValue{};
};
