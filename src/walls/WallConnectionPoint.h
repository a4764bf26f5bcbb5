#pragma once
// The marker entity of a joinable wall point: every finalized point that allows it carries one,
// and the wall builder snaps new walls to it. Locked markers refuse a new wall (a joint that
// already has two lines, or a socket whose outside wall is attached). A marker that belongs to
// a building's wall socket has that WallConnection as owner and follows its state.
//
// Every marker lists itself with the wall manager for its lifetime.

#include "nimbral/LightEntity.h"

namespace Nimbral
{
class Event;
}

namespace TorvaneBase
{
class Estate;
class WallConnection;
class WallDefinition;
class WallPointData;

class WallConnectionPoint : public Nimbral::LightEntity
{
    V_DECLARE_DYNCREATE(WallConnectionPoint)

public:
    // Record, after the light entity's: int32 version (1); bool enabled; bool locked; the
    // point and the owner (object references).
    static constexpr int32_t ARCHIVE_VERSION = 1;

    WallConnectionPoint();
    ~WallConnectionPoint() override;

    // Binds the marker to a point (none unbinds it): the point gets the marker, the marker moves
    // to the point and listens to its "OnDeInit".
    void SetPointData(WallPointData* pPoint);
    WallPointData* GetWallPoint() const { return m_spPoint; }
    void SetOwner(WallConnection* pOwner);
    WallConnection* GetOwner() const { return m_pOwner; }

    void LockConnection(bool bLocked) { m_bLocked = bLocked; }
    bool IsLocked() const { return m_bLocked; }
    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    bool IsEnabled() const { return m_bEnabled; }

    // With an owner: enabled shows the socket's wall data with the definition, disabled
    // unregisters it (it stays intact). Nothing when the flag does not change.
    virtual void ApplyState(bool bEnabled, const WallDefinition* pDefinition, Estate* pEstate);
    // With an owner: tells the owner's building the current state.
    virtual void ConfirmChanges();

    void DeInit() override;
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;
    void Serialize(VArchive& ar) override;
    void OnDeserializationFailed() override;

private:
    void HandleEvent(const Nimbral::Event* pEvent);

    bool m_bEnabled = false;
    bool m_bLocked = false;
    VSmartPtr<WallPointData> m_spPoint;
    WallConnection* m_pOwner = nullptr;
};
} // namespace TorvaneBase
