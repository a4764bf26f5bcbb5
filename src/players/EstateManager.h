#pragma once
// Every estate of the running game, in creation (or load) order. IDs are the lowest number not
// in use, from 0. The manager is itself the engine callback fired after every change of an
// estate's owner, so listeners (the minimap, the occupation grids) join it directly.

#include "players/Estate.h"
#include "vision/VisCallback.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class EstateManager : public VisCallback_cl
{
public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static EstateManager sm_instance;

    bool Init() { return true; }
    void DeInit() { Reset(); }
    // Removes every estate, first to last.
    void Reset();
    void OnAfterGameLoaded() {}
    // Empties every job board's requests and available workers.
    void OnBeforeGameUnloaded();

    Estate* CreateEstate();
    void RemoveEstate(Estate* pEstate);
    uint32_t GetFreeEstateID() const;

    uint32_t GetCount() const { return static_cast<uint32_t>(m_Estates.size()); }
    Estate* GetEstateByIndex(uint32_t iIndex) const;
    Estate* GetEstateFromID(uint32_t iID) const;
    // The estate layer's value at the cell under a position (clamped into the map); 0 while
    // no world is loaded.
    uint32_t GetEstateIDAtPos(const VisVector_cl& vPosition) const;
    Estate* GetEstateAtPos(const VisVector_cl& vPosition) const;

    Estate* GetLocalPrimaryEstate() const;
    Estate* GetNeutralPrimaryEstate() const;
    Estate* GetHostilePrimaryEstate() const;

    void OnSerialize(VArchive& ar);

private:
    std::vector<VSmartPtr<Estate>> m_Estates;
};
} // namespace TorvaneBase
