/*
 * Turns the 64-bit values of the layer interface into cells of type T and back. A cell operation
 * first resolves its location to an index, applies the range rule, then works on the cell and,
 * when asked to notify, records the cell as changed. Add and Subtract hold no cell logic of their
 * own but go through Get and Set, so they inherit the same refusals. Until Init or a load has
 * sized the cells, no index is valid: reads give 0 and writes do nothing.
 */
#include "grid/LayerTemplate.h"

#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace TorvaneBase
{
namespace
{
template <class T> T Narrow(int64_t iValue)
{
    // Two's complement narrowing (modular since C++20).
    return static_cast<T>(iValue);
}

template <class T> int64_t Widen(T value)
{
    return static_cast<int64_t>(value);
}

// The sum is formed in unsigned arithmetic because signed overflow is undefined behaviour; the
// largest int64_t plus 1 wraps to the smallest.
int64_t WrappingAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrappingSubtract(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
} // namespace

template <class T> void LayerTemplate<T>::Init()
{
    Layer::Init();
    // The fill value reaches appended cells only, so cells restored from an archive survive a
    // later Init; a longer array is cut to the map's size.
    m_Cells.resize(Location::AREA, T(0));
}

template <class T> int64_t LayerTemplate<T>::GetAtIndex(int iIndex) const
{
    return IsValidIndex(iIndex) ? Widen(m_Cells[static_cast<size_t>(iIndex)]) : 0;
}

template <class T> void LayerTemplate<T>::SetAtIndex(int iIndex, int64_t iValue)
{
    if (!IsInRange(iValue) || !IsValidIndex(iIndex))
        return;
    m_Cells[static_cast<size_t>(iIndex)] = Narrow<T>(iValue);
}

template <class T> bool LayerTemplate<T>::And(const Location& cell, int64_t iValue) const
{
    const int64_t index = IndexOf(cell);
    if (!IsInRange(iValue) || index < 0)
        return false;
    // The widened cell is compared with the value as given, not narrowed: an 8-bit unsigned cell
    // of 255 tested with -1 gives 255, not -1, and answers false, while IsFlagged answers true.
    return (Widen(m_Cells[static_cast<size_t>(index)]) & iValue) == iValue;
}

template <class T> bool LayerTemplate<T>::Or(const Location& cell, int64_t iValue) const
{
    const int64_t index = IndexOf(cell);
    if (!IsInRange(iValue) || index < 0)
        return false;
    return (Widen(m_Cells[static_cast<size_t>(index)]) & iValue) != 0;
}

template <class T> void LayerTemplate<T>::Add(const Location& cell, int64_t iValue)
{
    // The range rule sees the 64-bit sum, not the operand: 250 + 10 in an 8-bit unsigned cell is
    // 260, so Set refuses it and the cell stays 250 with no change recorded.
    Set(cell, WrappingAdd(Get(cell), iValue), true, false);
}

template <class T> void LayerTemplate<T>::Subtract(const Location& cell, int64_t iValue)
{
    // Only the upper bound is tested, so going below zero is not refused: 5 - 10 in an 8-bit
    // unsigned cell stores 251.
    Set(cell, WrappingSubtract(Get(cell), iValue), true, false);
}

template <class T> bool LayerTemplate<T>::IsFlagged(const Location& cell, int64_t iValue) const
{
    const int64_t index = IndexOf(cell);
    if (!IsInRange(iValue) || index < 0)
        return false;
    // A value of 0 shares no bit and answers false here, whereas And answers true for it.
    return static_cast<T>(m_Cells[static_cast<size_t>(index)] & Narrow<T>(iValue)) != 0;
}

template <class T> void LayerTemplate<T>::Flag(const Location& cell, int64_t iValue, bool bNotify)
{
    const int64_t index = IndexOf(cell);
    if (!IsInRange(iValue) || index < 0)
        return;
    T& c = m_Cells[static_cast<size_t>(index)];
    c = static_cast<T>(c | Narrow<T>(iValue));
    // The change is recorded even when the bits were already set.
    if (bNotify)
        AddCellChange(cell, true);
}

template <class T> void LayerTemplate<T>::Unflag(const Location& cell, int64_t iValue, bool bNotify)
{
    const int64_t index = IndexOf(cell);
    if (!IsInRange(iValue) || index < 0)
        return;
    T& c = m_Cells[static_cast<size_t>(index)];
    // The complement is computed as int for small T, so it is cast back before use: 7 without 2 is
    // 7 & 253 = 5.
    c = static_cast<T>(c & static_cast<T>(~Narrow<T>(iValue)));
    if (bNotify)
        AddCellChange(cell, true);
}

template <class T> void LayerTemplate<T>::GetValue(const Location& cell, int64_t& iValue) const
{
    const int64_t index = IndexOf(cell);
    iValue = index < 0 ? 0 : Widen(m_Cells[static_cast<size_t>(index)]);
}

template <class T> void LayerTemplate<T>::Set(const Location& cell, int64_t iValue, bool bNotify, bool bMerge)
{
    const int64_t index = IndexOf(cell);
    if (!IsInRange(iValue) || index < 0)
        return;
    m_Cells[static_cast<size_t>(index)] = Narrow<T>(iValue);
    if (bNotify)
        AddCellChange(cell, bMerge);
}

template <class T>
void LayerTemplate<T>::SetWithMask(const Location& cell, int64_t iValue, int64_t iMask, bool bNotify)
{
    const int64_t index = IndexOf(cell);
    if (!IsInRange(iValue) || index < 0)
        return;
    T& c = m_Cells[static_cast<size_t>(index)];
    const T mask = Narrow<T>(iMask);
    // With cell 10, value 5 and mask 3, the kept bits are 8 and the new ones 1, so the cell
    // becomes 9.
    c = static_cast<T>((c & static_cast<T>(~mask)) | (Narrow<T>(iValue) & mask));
    if (bNotify)
        AddCellChange(cell, true);
}

template <class T> bool LayerTemplate<T>::GetValueAtIndex(int iIndex, int64_t& iValue) const
{
    // Out-of-range indices answer false rather than read outside the cells.
    if (!IsValidIndex(iIndex))
        return false;
    iValue = Widen(m_Cells[static_cast<size_t>(iIndex)]);
    return true;
}

template <class T> void LayerTemplate<T>::Serialize(VArchive& ar)
{
    using U = std::make_unsigned_t<T>;
    if (ar.IsSaving())
    {
        Layer::Serialize(ar);
        ar << TEMPLATE_ARCHIVE_VERSION;
        ar.WriteCount(static_cast<uint32_t>(m_Cells.size()));
        // The cells go out as one block of little-endian values: the state hash writes every
        // layer on every hashed tick, and one write per cell made the layers most of its cost.
        std::vector<uint8_t> bytes(m_Cells.size() * sizeof(U));
        uint8_t* pOut = bytes.data();
        for (const T cell : m_Cells)
        {
            const U raw = static_cast<U>(cell);
            // Shifting out the lowest byte first fixes the order whatever the host's: 0x1234 goes
            // out as 34, 12.
            for (size_t i = 0; i < sizeof(U); ++i)
                *pOut++ = static_cast<uint8_t>(static_cast<uint64_t>(raw) >> (8 * i));
        }
        if (!bytes.empty())
            ar.Write(bytes.data(), bytes.size());
        return;
    }

    // A record that fails part-way changes nothing: the flag read by the base is put back and
    // the cells are replaced only once all of them were read.
    const bool wasInitialized = IsInitialized();
    Layer::Serialize(ar);
    int32_t version = 0;
    ar >> version;
    if (!ar.IsFailed() && version != TEMPLATE_ARCHIVE_VERSION)
    {
        Vision::Error.Warning("LayerTemplate::Serialize : unsupported cell record version %d", version);
        ar.Fail("unsupported layer cell record version");
    }
    std::vector<T> cells;
    if (!ar.IsFailed())
    {
        const uint32_t count = ar.ReadCount(sizeof(T));
        cells.resize(count);
        for (uint32_t i = 0; i < count && !ar.IsFailed(); ++i)
        {
            U raw = 0;
            ar >> raw;
            cells[i] = static_cast<T>(raw);
        }
    }
    if (ar.IsFailed())
    {
        SetInitialized(wasInitialized);
        return;
    }
    // The record's count becomes the size, even if it differs from the map's; index checks use
    // that size, so missing cells read as 0 until Init adds them.
    m_Cells.swap(cells);
}

// The member bodies live in this source, so a new cell type needs a line here and an extern
// declaration in the header, or its users fail to link.
template class LayerTemplate<uint8_t>;
template class LayerTemplate<uint16_t>;
template class LayerTemplate<int16_t>;
template class LayerTemplate<int64_t>;
} // namespace TorvaneBase
