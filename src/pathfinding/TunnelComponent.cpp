/*
 * Offers a stored path as a way through by registering its two end points with the path finder.
 * The forward nodes and kinds are filled first and the reverse ones derived from them; SetEnabled
 * then registers or unregisters the connection, whose index and id are kept here while it lasts.
 * Changing the restriction, taking the component off its entity and loading go through SetEnabled
 * as well, so that the flag and the registration move together.
 */
#include "pathfinding/TunnelComponent.h"

#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/ScriptTools.h"
#include "pathfinding/PathFindingManager.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "vision/VArchive.h"
#include "vision/VisDebugRenderer.h"

#include <cmath>
#include <limits>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(TunnelComponent, IVObjectComponent, &g_TorvaneModule)

namespace
{
// Control vertices of the nodes made here; the legs are straight, so they only travel along.
const VisVector_cl CONTROL_VERTEX(-8.0f, 0.0f, 0.0f);

VisPathNode_cl MakeNode(const VisVector_cl& vPosition)
{
    VisPathNode_cl node(vPosition, CONTROL_VERTEX, CONTROL_VERTEX, 0);
    node.m_eNodeType = VisPathNode_cl::LINEAR;
    return node;
}
} // namespace

TunnelComponent::TunnelComponent() = default;

TunnelComponent::~TunnelComponent()
{
    // The path finder holds a reference while the tunnel is enabled, so an enabled tunnel only
    // dies here when the path finder has already forgotten it: let go of the connection alone.
    if (m_bEnabled)
        Unregister();
}

void TunnelComponent::Init(const VisVector_cl& vEntry, const VisVector_cl& vExit, int32_t iCost,
                           bool bRestricted)
{
    InitFromPoints({vEntry, vExit}, {PLAIN_KIND, PLAIN_KIND}, iCost, bRestricted);
}

void TunnelComponent::InitFromPoints(const std::vector<VisVector_cl>& positions,
                                     const std::vector<uint8_t>& kinds, int32_t iCost, bool bRestricted)
{
    std::vector<VisPathNode_cl> nodes;
    nodes.reserve(positions.size());
    for (const VisVector_cl& p : positions)
        nodes.push_back(MakeNode(VisVector_cl(std::floor(p.x), std::floor(p.y), std::floor(p.z))));
    SetPathNodes(nodes, kinds, iCost, bRestricted);
}

// Nodes are appended, so the forward path has to be empty beforehand. Byte i of the kinds belongs
// to the leg from node i to node i + 1; the list is padded or cut to one byte per node, a count
// Serialize relies on.
void TunnelComponent::SetPathNodes(const std::vector<VisPathNode_cl>& nodes,
                                   const std::vector<uint8_t>& kinds, int32_t iCost, bool bRestricted)
{
    for (const VisPathNode_cl& node : nodes)
        m_ForwardPath.AddPathNode(node);
    m_ForwardKinds = kinds;
    m_ForwardKinds.resize(size_t(m_ForwardPath.GetPathNodeCount()), PLAIN_KIND);
    BuildReversePath();
    m_iCost = iCost;
    m_bRestricted = bRestricted;
    m_bEnabled = false;
    if (!GetEventHandler())
        AddComponent(new Nimbral::EventHandlerComponent());
}

void TunnelComponent::BuildReversePath()
{
    m_ReversePath.Clear();
    const std::vector<VisPathNode_cl>& nodes = m_ForwardPath.GetPathNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        m_ReversePath.AddPathNode(*it);
    // Reverse byte i is the leg walked the other way: forward byte n - 2 - i.
    m_ReverseKinds.clear();
    // Forward bytes 5, 7, 9 give 7, 5: the last one belongs to no leg and is left out. Testing
    // before the decrement keeps an empty list from wrapping below zero.
    for (size_t i = m_ForwardKinds.size(); i-- > 1;)
        m_ReverseKinds.push_back(m_ForwardKinds[i - 1]);
    // Stands for the last node, so that the reverse list also has one byte per node.
    if (!m_ForwardKinds.empty())
        m_ReverseKinds.push_back(PLAIN_KIND);
}

Nimbral::EventHandlerComponent* TunnelComponent::GetEventHandler() const
{
    return GetComponentOfType<Nimbral::EventHandlerComponent>();
}

void TunnelComponent::RaiseEvent(const char* szEvent)
{
    if (Nimbral::EventHandlerComponent* pHandler = GetEventHandler())
        pHandler->RaiseEvent(Nimbral::EventDefinitionManager::Instance().GetEventID(szEvent));
}

// Gives 0 when there is no player to name: no owner, an owner that is not a GameEntity, no estate,
// or an estate without a player.
uint32_t TunnelComponent::GetCurrentOwnerPlayerID() const
{
    VisTypedEngineObject_cl* pOwner = GetOwner();
    if (!pOwner || !pOwner->IsOfType(GameEntity::GetClassTypeId()))
        return 0;
    const Estate* pEstate = static_cast<GameEntity*>(pOwner)->GetEstate();
    const Player* pPlayer = pEstate ? pEstate->GetPlayer() : nullptr;
    return pPlayer ? pPlayer->GetID() : 0;
}

// The component entry is dropped only if it still points here, so an id that now leads to another
// component is left alone.
void TunnelComponent::Unregister()
{
    PathFindingManager& manager = PathFindingManager::sm_singleton;
    manager.RemoveTunnel(m_iTunnelIndex);
    // Copied so that both members can be reset before the last call, after which this object may
    // be gone.
    const int32_t iConnectionId = m_iConnectionId;
    m_iTunnelIndex = -1;
    m_iConnectionId = -1;
    // Last: the path finder's reference may be the one keeping this component alive.
    if (manager.GetTunnelComponent(iConnectionId) == this)
        manager.RemoveTunnelComponent(iConnectionId);
}

// The flag is set first and taken back when the path is empty or the path finder returns a
// negative index; in those cases no event is raised.
void TunnelComponent::SetEnabled(bool bEnabled)
{
    if (bEnabled == m_bEnabled)
        return;
    m_bEnabled = bEnabled;
    if (!bEnabled)
    {
        // Holds the object through the event, since Unregister may drop the last other reference.
        VSmartPtr<TunnelComponent> keep(this);
        Unregister();
        RaiseEvent("OnDisabled");
        return;
    }
    const VisPathNode_cl* pFirst = m_ForwardPath.GetPathNode(0);
    const VisPathNode_cl* pLast = m_ForwardPath.GetPathNode(m_ForwardPath.GetPathNodeCount() - 1);
    if (!pFirst)
    {
        m_bEnabled = false;
        return;
    }
    // Remembered as registered, so that SetRestrictedToOwner can notice a change of player later.
    m_iOwnerPlayerID = GetCurrentOwnerPlayerID();
    int32_t iConnectionId = -1;
    const int32_t iIndex = PathFindingManager::sm_singleton.AddTunnel(
        int32_t(pFirst->m_vPosition.x), int32_t(pFirst->m_vPosition.y), int32_t(pLast->m_vPosition.x),
        int32_t(pLast->m_vPosition.y), m_bRestricted, int32_t(m_iOwnerPlayerID), m_iCost, iConnectionId);
    if (iIndex < 0)
    {
        m_bEnabled = false;
        return;
    }
    m_iTunnelIndex = iIndex;
    m_iConnectionId = iConnectionId;
    PathFindingManager::sm_singleton.SetTunnelComponent(iConnectionId, this);
    RaiseEvent("OnEnabled");
}

// The restriction and the player reach the path finder only through AddTunnel, so an enabled
// tunnel is registered anew. Listeners see OnDisabled, then OnEnabled if that succeeds, and the
// index and id may differ afterwards.
void TunnelComponent::SetRestrictedToOwner(bool bRestricted)
{
    if (bRestricted == m_bRestricted && GetCurrentOwnerPlayerID() == m_iOwnerPlayerID)
        return;
    m_bRestricted = bRestricted;
    if (!m_bEnabled)
        return;
    SetEnabled(false);
    SetEnabled(true);
}

// Projects the point onto each leg, keeps the nearest, and adds the lengths of the legs before it.
// With nodes (0,0), (10,0), (10,10) and the point (12,4), the second leg wins at 0.4, giving 10 +
// 4 = 14. A path without a leg gives -1; on a tie the earlier leg stays.
float TunnelComponent::GetDistanceAlong(bool bForward, const VisVector_cl& p) const
{
    const VisPath_cl& path = GetPath(bForward);
    const int iLegs = path.GetPathNodeCount() - 1;
    if (iLegs < 1)
        return -1.0f;
    int iBest = -1;
    float fBestDistance = std::numeric_limits<float>::max();
    float fBestParam = 0.0f;
    for (int k = 0; k < iLegs; ++k)
    {
        const VisVector_cl a = path.GetPathNode(k)->m_vPosition;
        const VisVector_cl ab = path.GetPathNode(k + 1)->m_vPosition - a;
        const float fLengthSq = ab.GetLengthSquared();
        // Two nodes in the same place make a leg of length zero, which would divide by zero; its
        // start is used instead.
        float t = fLengthSq > 0.0f ? (p - a).Dot(ab) / fLengthSq : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const float fDistance = (a + ab * t - p).GetLengthSquared();
        if (fDistance < fBestDistance)
        {
            iBest = k;
            fBestDistance = fDistance;
            fBestParam = t;
        }
    }
    float fAlong = 0.0f;
    for (int k = 0; k < iBest; ++k)
        fAlong += path.GetSegmentLength(k);
    return fAlong + fBestParam * path.GetSegmentLength(iBest);
}

VScriptInstance* TunnelComponent::GetOwnerScript() const
{
    VisTypedEngineObject_cl* pOwner = GetOwner();
    if (!pOwner || !pOwner->IsOfType(GameEntity::GetClassTypeId()))
        return nullptr;
    return static_cast<GameEntity*>(pOwner)->GetScriptInstance();
}

void TunnelComponent::NotifyEnter(VisTypedEngineObject_cl* pActor, bool bDirection)
{
    Nimbral::ScriptTools::RunLuaScript(GetOwnerScript(), "OnEnterTunnel", "*oob", this, pActor, bDirection);
}

void TunnelComponent::NotifyExit(VisTypedEngineObject_cl* pActor, bool bDirection)
{
    Nimbral::ScriptTools::RunLuaScript(GetOwnerScript(), "OnExitTunnel", "*oob", this, pActor, bDirection);
}

void TunnelComponent::DebugRender() const
{
    const VisPathNode_cl* pFirst = m_ForwardPath.GetPathNode(0);
    const VisPathNode_cl* pLast = m_ForwardPath.GetPathNode(m_ForwardPath.GetPathNodeCount() - 1);
    if (!pFirst)
        return;
    const VColorRef line = m_bEnabled ? VColorRef(255, 0, 255) : VColorRef(0, 0, 255);
    Vision::DebugRenderer.RenderLine(pFirst->m_vPosition, pLast->m_vPosition, line, 1.0f);
    m_ForwardPath.DebugRender(VColorRef(0, 255, 0), 2.0f);
}

void TunnelComponent::SetOwner(VisTypedEngineObject_cl* pOwner)
{
    // A tunnel taken off its entity stops being a way through.
    if (!pOwner && m_bEnabled)
        SetEnabled(false);
    IVObjectComponent::SetOwner(pOwner);
}

// Loading must read in exactly the order of saving. The kinds are stored without a count: their
// number is taken from the path read just before them.
void TunnelComponent::Serialize(VArchive& ar)
{
    IVObjectComponent::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_sName << m_bEnabled << m_iTunnelIndex << m_iConnectionId << m_iCost
           << m_bRestricted << m_iOwnerPlayerID;
        for (bool bForward : {true, false})
        {
            const_cast<VisPath_cl&>(GetPath(bForward)).Serialize(ar);
            for (uint8_t iKind : GetKinds(bForward))
                ar << iKind;
        }
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (iVersion < 2)
        return;
    ar >> m_sName >> m_bEnabled >> m_iTunnelIndex >> m_iConnectionId >> m_iCost >> m_bRestricted >>
        m_iOwnerPlayerID;
    for (bool bForward : {true, false})
    {
        VisPath_cl& path = bForward ? m_ForwardPath : m_ReversePath;
        std::vector<uint8_t>& kinds = bForward ? m_ForwardKinds : m_ReverseKinds;
        path.Serialize(ar);
        // Version 2 archives hold no kinds, so for them this filler is what remains; later
        // versions overwrite it.
        kinds.assign(size_t(path.GetPathNodeCount()), UNSAVED_KIND);
        if (iVersion >= 3)
            for (uint8_t& iKind : kinds)
                ar >> iKind;
    }
    // Version 2 has two more paths and a number at this point. They are read and dropped so that
    // whatever follows in the archive is read from the right place.
    if (iVersion == 2)
    {
        VisPath_cl discarded;
        discarded.Serialize(ar);
        discarded.Serialize(ar);
        int32_t iDiscarded = 0;
        ar >> iDiscarded;
    }
    if (!GetEventHandler())
        AddComponent(new Nimbral::EventHandlerComponent());
}

void TunnelComponent::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    // The stored index and id belonged to the saving session's path finder.
    const bool bEnabled = m_bEnabled;
    // Cleared so that SetEnabled sees a change and registers the tunnel with the current path
    // finder; with the loaded flag still true it would return at once.
    m_bEnabled = false;
    m_iTunnelIndex = -1;
    m_iConnectionId = -1;
    SetEnabled(bEnabled);
}
} // namespace TorvaneBase
