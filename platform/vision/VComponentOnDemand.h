#pragma once
// Components an object of some class always has in principle but makes only when something first
// asks for it: most objects of that class are never asked, and making and dropping the component
// for each of them would cost more than the rest of their short lives. GetComponentOfType makes
// it, so callers never find it missing.

#include "vision/VisTypedEngineObject.h"

// Makes and attaches the owner's component; null when the owner should have none just now.
using VComponentMaker = IVObjectComponent* (*)(VisTypedEngineObject_cl* pOwner);

// From now on, a component lookup on an object of the owner class (or a derived one) that finds
// none of the type asked for, when the component class is of that type, asks the maker. Made at
// start-up, before any lookup; false (nothing registered) beyond MAX_COMPONENTS_ON_DEMAND.
bool VRegisterComponentOnDemand(const VType* pOwnerType, const VType* pComponentType, VComponentMaker pfnMake);
inline constexpr int MAX_COMPONENTS_ON_DEMAND = 4;

// GetComponentOfType for threads reading the world side by side while none writes it: it writes
// nothing of the object (GetComponentOfType keeps its answers in the object, and may make a
// component). False, with pFound null, where a maker would be asked for the component: only
// GetComponentOfType, in the simulation's turn, can answer then.
bool VPeekComponentOfType(const VisTypedEngineObject_cl* pObject, const VType* pType, IVObjectComponent*& pFound);
template <class T> bool VPeekComponentOfType(const VisTypedEngineObject_cl* pObject, T*& pFound)
{
    IVObjectComponent* pComponent = nullptr;
    const bool bKnown = VPeekComponentOfType(pObject, T::GetClassTypeId(), pComponent);
    pFound = static_cast<T*>(pComponent);
    return bKnown;
}
