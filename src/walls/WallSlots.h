#pragma once
// The two slots in which a wall point holds its lines and a wall line its points (and their
// renderables their neighbours' renderables): slot 0 is filled before slot 1.

#include "vision/VRefCounter.h"

namespace TorvaneBase
{
// What stands in a slot, none for a slot other than 0 and 1.
template <class T> T* InSlot(const VSmartPtr<T> (&slots)[2], int iSlot)
{
    return iSlot == 0 || iSlot == 1 ? slots[iSlot].GetPtr() : nullptr;
}

// The first slot holding the item, -1 for none (and for no item).
template <class T> int SlotOf(const VSmartPtr<T> (&slots)[2], const T* pItem)
{
    if (!pItem)
        return -1;
    for (int i = 0; i < 2; ++i)
        if (slots[i].GetPtr() == pItem)
            return i;
    return -1;
}

// The first empty slot, -1 when both are taken.
template <class T> int FreeSlot(const VSmartPtr<T> (&slots)[2])
{
    return !slots[0] ? 0 : (!slots[1] ? 1 : -1);
}

// Places two items with place(slot, item): one already in place keeps its slot, the other fills
// the remaining one. Where each goes is decided before the first is placed.
template <class T, class Place> void PlacePair(const VSmartPtr<T> (&slots)[2], T* pA, T* pB, Place place)
{
    const T* s0 = slots[0].GetPtr();
    const T* s1 = slots[1].GetPtr();
    const int k = pB == s1 ? 0 : ((pB == s0 || pA == s1) ? 1 : 0);
    const bool bPlaceB = pB != s0 && pB != s1;
    if (pA != s0 && pA != s1)
        place(k, pA);
    if (bPlaceB)
        place(1 - k, pB);
}
} // namespace TorvaneBase
