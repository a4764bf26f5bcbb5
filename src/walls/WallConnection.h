#pragma once
// A building's wall socket. It owns a short line of the wall graph from an external point
// (where outside walls join) to an embedded point inside the building. While no outside wall
// is attached the socket's line and points are private to it: not free, not registered, not
// shown. When a wall is built to the external point and finalized, the socket registers its
// data, shows it, and calls the building's script "OnWallConnectionChanged" with true; when
// that wall goes, it hides its data again and calls it with false.
//
// It hears its data through the named events of the external point ("OnDeInit",
// "OnLineAttached", "OnLineDetached") and of the outside line ("OnFinalized"), and raises
// "OnStateModified" itself, which the external point's marker follows.

#include "nimbral/LightEntity.h"
#include "vision/VisCallback.h"
#include "walls/WallVector.h"

#include <cstdint>
#include <string>

namespace Nimbral
{
class Event;
class EventHandlerComponent;
} // namespace Nimbral

namespace TorvaneBase
{
class GameEntity;
class WallConnection;
class WallLineData;
class WallPointData;

// What WallConnection::OnCreated and OnRemoved carry.
class WallConnectionCallbackDataObject : public IVisCallbackDataObject_cl
{
public:
    WallConnectionCallbackDataObject(VisCallback_cl* pSender, WallConnection* pConnection, GameEntity* pOwner)
        : IVisCallbackDataObject_cl(pSender), m_pConnection(pConnection), m_pOwner(pOwner)
    {
    }
    WallConnection* m_pConnection;
    GameEntity* m_pOwner;
};

class WallConnection : public Nimbral::LightEntity
{
    V_DECLARE_DYNCREATE(WallConnection)

public:
    // Record, after the light entity's: int32 version (1); embedded position (three floats);
    // external point, embedded point, line, owner (object references); string name; outside
    // line (object reference).
    static constexpr int32_t ARCHIVE_VERSION = 1;

    // Fired for every socket made from a definition, and when a socket goes (for the host).
    static VisCallback_cl OnCreated;
    static VisCallback_cl OnRemoved;

    WallConnection();
    ~WallConnection() override;

    // Fresh wall data: two new points at the socket's position and a line between them.
    void CreateWallData();
    // Releases the current data and takes the given (three nones only release). A non-null
    // external point must allow a connection point.
    void SetWallData(WallPointData* pExternal, WallPointData* pEmbedded, WallLineData* pLine);
    // By ids: registered objects, or new ones (external at the socket, embedded at the
    // transformed embedded position, a line between them).
    void SetWallData(int64_t iExternalID, int64_t iEmbeddedID, int64_t iLineID);
    // The embedded position turned by the socket's rotation and placed at its position.
    WallVector_s GetTransformedEmbeddedPosition() const;
    // Calls the owner's "OnWallConnectionChanged" ("*sbs": name, connected, wall definition
    // name or "") when its script has it, then raises "OnStateModified".
    void NotifyOwner(bool bConnected);
    // Registers (true) or unregisters (false; the data is not free and stays intact) the line
    // and both points with the wall manager.
    void EnableLinesAndPoints(bool bEnable);

    void SetOwner(GameEntity* pOwner);
    GameEntity* GetOwner() const;
    WallPointData* GetExternalPoint() const { return m_spExternal; }
    WallPointData* GetEmbeddedPoint() const { return m_spEmbedded; }
    WallLineData* GetLine() const { return m_spLine; }
    WallLineData* GetOutsideLine() const { return m_spOutsideLine; }
    void SetEmbeddedPosition(const WallVector_s& vPosition) { m_vEmbeddedPosition = vPosition; }
    const WallVector_s& GetEmbeddedPosition() const { return m_vEmbeddedPosition; }
    const std::string& GetName() const { return m_sName; }
    void SetName(const char* szName) { m_sName = szName ? szName : ""; }
    Nimbral::EventHandlerComponent* GetEventHandler() const { return m_pEvents; }

    bool BaseInit() override;
    void DeInit() override;
    void OnObject3DChanged(int iFlags) override;
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;
    void Serialize(VArchive& ar) override;
    void OnDeserializationFailed() override;

private:
    void HandleEvent(const Nimbral::Event* pEvent);
    void OnOutsideLineFinalized();
    void OnExternalLineDetached();
    void RegisterData();

    VSmartPtr<WallPointData> m_spExternal;
    VSmartPtr<WallPointData> m_spEmbedded;
    WallVector_s m_vEmbeddedPosition;
    VSmartPtr<WallLineData> m_spLine;
    VSmartPtr<WallLineData> m_spOutsideLine;
    std::string m_sName;
    // Weak: a building pulled down before its sockets must not leave them pointing at it.
    VWeakPtr<GameEntity> m_pOwner;
    Nimbral::EventHandlerComponent* m_pEvents = nullptr; // owned as a component
};
} // namespace TorvaneBase
