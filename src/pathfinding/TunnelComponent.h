#pragma once
// A way for units where the navigation mesh does not lead (a gate, a ladder, stairs): an entity
// component owning a path of its own with one kind byte per node, and the same path reversed.
// While enabled it registers a two-way connection from its first node to its last with the path
// finder; paths that take the connection splice this path in. A restricted tunnel may be used
// only by the owner entity's player, that player's allies and player 0.
//
// Kind bytes: byte i describes the leg from node i to node i + 1; 6 is a plain node, bit 0 is
// passed without stopping, bit 2 takes its height from the ground, the other bits are the
// scripts' and travel unchanged. The last node's byte is always 6.

#include "vision/VisPath.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <vector>

namespace Nimbral
{
class EventHandlerComponent;
}
class VScriptInstance;

namespace TorvaneBase
{
class TunnelComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(TunnelComponent)

public:
    static constexpr int32_t ARCHIVE_VERSION = 3;
    static constexpr uint8_t PLAIN_KIND = 6;
    // Kind of the nodes of a version-2 record, which kept no kind bytes.
    static constexpr uint8_t UNSAVED_KIND = 10;

    TunnelComponent();
    ~TunnelComponent() override;

    void SetName(const char* szName) { m_sName = szName ? szName : ""; }
    const VString& GetName() const { return m_sName; }

    // A two-node tunnel of plain kinds.
    void Init(const VisVector_cl& vEntry, const VisVector_cl& vExit, int32_t iCost, bool bRestricted);
    // Each position floored, joined by straight legs.
    void InitFromPoints(const std::vector<VisVector_cl>& positions, const std::vector<uint8_t>& kinds,
                        int32_t iCost, bool bRestricted);
    // Appends copies of the nodes; the kinds are lengthened with 6 or cut to the node count. The
    // tunnel is left disabled.
    void SetPathNodes(const std::vector<VisPathNode_cl>& nodes, const std::vector<uint8_t>& kinds,
                      int32_t iCost, bool bRestricted);

    void SetEnabled(bool bEnabled);
    bool IsEnabled() const { return m_bEnabled; }
    void SetRestrictedToOwner(bool bRestricted);
    bool IsRestricted() const { return m_bRestricted; }

    // Distance along the forward (or reverse) path to the point of it closest to p; -1 without a leg.
    float GetDistanceAlong(bool bForward, const VisVector_cl& p) const;

    // The owner's script "OnEnterTunnel" / "OnExitTunnel" (this, actor, direction), when defined.
    void NotifyEnter(VisTypedEngineObject_cl* pActor, bool bDirection);
    void NotifyExit(VisTypedEngineObject_cl* pActor, bool bDirection);
    VScriptInstance* GetOwnerScript() const;

    void DebugRender() const;

    const VisPath_cl& GetPath(bool bForward) const { return bForward ? m_ForwardPath : m_ReversePath; }
    const std::vector<uint8_t>& GetKinds(bool bForward) const
    {
        return bForward ? m_ForwardKinds : m_ReverseKinds;
    }
    int32_t GetTunnelIndex() const { return m_iTunnelIndex; }
    int32_t GetConnectionId() const { return m_iConnectionId; }
    int32_t GetCost() const { return m_iCost; }
    uint32_t GetOwnerPlayerID() const { return m_iOwnerPlayerID; }
    Nimbral::EventHandlerComponent* GetEventHandler() const;

    // The player owning the owner entity's estate; 0 without one.
    uint32_t GetCurrentOwnerPlayerID() const;

    // The path finder dropped every tunnel (a new mesh): disabled, with nothing to unregister.
    void ForgetRegistration()
    {
        m_bEnabled = false;
        m_iTunnelIndex = -1;
        m_iConnectionId = -1;
    }

    void SetOwner(VisTypedEngineObject_cl* pOwner) override;
    bool WantsSerialization() const override { return true; }
    // Record after the base component record: int version (3), name, enabled, tunnel index,
    // connection id, cost, restricted, owner player ID; then the forward and the reverse path,
    // each its path record followed by one raw kind byte per node (no count).
    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext& context) override
    {
        (void)context;
        return true;
    }
    // The stored enabled state is applied afresh: an enabled tunnel registers anew.
    void OnDeserializationCallback(const VSerializationContext& context) override;

private:
    void BuildReversePath();
    void RaiseEvent(const char* szEvent);
    void Unregister();

    VString m_sName;
    VisPath_cl m_ForwardPath;
    std::vector<uint8_t> m_ForwardKinds;
    VisPath_cl m_ReversePath;
    std::vector<uint8_t> m_ReverseKinds;
    bool m_bEnabled = false;
    int32_t m_iTunnelIndex = -1;
    int32_t m_iConnectionId = -1;
    int32_t m_iCost = 0;
    bool m_bRestricted = false;
    uint32_t m_iOwnerPlayerID = 0;
};
} // namespace TorvaneBase
