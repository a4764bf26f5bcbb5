/*
 * Creates, names, removes and archives camera nodes, and moves a scrolling camera to one. The map
 * owns the nodes, so a pointer handed out stays valid until that node is removed or the whole set
 * is cleared or reloaded. The start-up node is kept as a name and looked up on use. Loading goes
 * through CreateNewNode, so the naming rules hold for archived nodes too.
 */
#include "scenario/CameraNodeManager.h"

#include "nimbral/Camera.h"
#include "vision/VArchive.h"

#include <cstdio>

namespace TorvaneBase
{
CameraNodeManager CameraNodeManager::sm_singleton;

namespace
{
constexpr int32_t RECORD_VERSION = 1;
// Where the camera stands above a node it is placed at.
constexpr float CAMERA_HEIGHT_ABOVE_NODE = 5000.0f;
// The smallest node in a record: an empty name's length and the node's form.
constexpr size_t NODE_BYTES = 4 + Nimbral::ScrollingCameraNode::ARCHIVE_BYTES;
} // namespace

Nimbral::ScrollingCameraNode* CameraNodeManager::CreateNewNode(const char* szName)
{
    std::string sName = szName ? szName : "";
    if (!szName || !IsNameAvailable(sName))
    {
        if (!GetNextAvailableDefaultName(sName))
            return nullptr;
    }
    auto node = std::make_unique<Nimbral::ScrollingCameraNode>();
    // Taken before the move below empties the smart pointer; the node itself stays where it is in
    // memory.
    Nimbral::ScrollingCameraNode* pNode = node.get();
    m_Nodes.emplace(sName, std::move(node));
    return pNode;
}

bool CameraNodeManager::GetNextAvailableDefaultName(std::string& sName) const
{
    // Numbers freed by removal are used again: with CAMERA00 and CAMERA02 present the result is
    // CAMERA01. On failure sName is left unchanged.
    for (unsigned i = 0; i < DEFAULT_NAME_COUNT; ++i)
    {
        char szName[32];
        std::snprintf(szName, sizeof(szName), "%s%02u", DEFAULT_NAME_PREFIX, i);
        if (IsNameAvailable(szName))
        {
            sName = szName;
            return true;
        }
    }
    return false;
}

Nimbral::ScrollingCameraNode* CameraNodeManager::GetNodeByName(const std::string& sName) const
{
    auto it = m_Nodes.find(sName);
    return it == m_Nodes.end() ? nullptr : it->second.get();
}

bool CameraNodeManager::RemoveNodeByName(const std::string& sName)
{
    auto it = m_Nodes.find(sName);
    if (it == m_Nodes.end())
        return false;
    if (sName == m_sStartupNodeName)
        m_sStartupNodeName.clear();
    // Erasing by iterator matters when sName refers to m_sStartupNodeName itself, as
    // GetStartupNodeName returns it: the clear above has then emptied sName too.
    m_Nodes.erase(it);
    return true;
}

void CameraNodeManager::RemoveAllNodes()
{
    m_Nodes.clear();
    m_sStartupNodeName.clear();
}

bool CameraNodeManager::MarkNodeAsStartupNode(const std::string& sName)
{
    if (!GetNodeByName(sName))
        return false;
    m_sStartupNodeName = sName;
    return true;
}

bool CameraNodeManager::ApplyNode(Nimbral::Camera* pCamera, const Nimbral::ScrollingCameraNode* pNode)
{
    // The static_cast below checks nothing itself, so the controller's type has to be established
    // here.
    if (!pCamera || !pNode || !pCamera->GetController() ||
        !pCamera->GetController()->IsOfType(Nimbral::ScrollingCamController::GetClassTypeId()))
        return false;
    auto* pController = static_cast<Nimbral::ScrollingCamController*>(pCamera->GetController());
    // A node at height 200 puts the camera at 5200, while the controller's offset gets the node's
    // own position.
    pCamera->SetPosition(pNode->m_vPosition + VisVector_cl(0.0f, 0.0f, CAMERA_HEIGHT_ABOVE_NODE));
    pController->SetOffset(pNode->m_vPosition, true);
    pController->SetYaw(pNode->m_fYaw, true);
    pController->SetPitch(pNode->m_fPitch, true);
    pController->SetZoom(pNode->m_fZoom, true);
    pCamera->ReComputeVisibility();
    return true;
}

void CameraNodeManager::OnSerialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << RECORD_VERSION << static_cast<int32_t>(m_Nodes.size());
        for (const auto& [sName, pNode] : m_Nodes)
        {
            ar.WriteStringBinary(sName);
            pNode->SerializeX(ar);
        }
        ar.WriteStringBinary(m_sStartupNodeName);
        return;
    }
    // Reading replaces the set. A record that fails partway leaves the nodes read before the
    // failure and no start-up name.
    RemoveAllNodes();
    int32_t iVersion = 0, iCount = 0;
    ar >> iVersion >> iCount;
    if (ar.IsFailed())
        return;
    // The nodes and the start-up name's length must fit in what is left.
    const size_t iLeft = ar.GetBytesLeft();
    // The test against 4 comes first because iLeft is unsigned and the subtraction would wrap.
    // Dividing the bytes left, instead of multiplying the count, cannot overflow. A negative count
    // passes and reads no nodes.
    if (iCount > 0 && (iLeft < 4 || static_cast<size_t>(iCount) > (iLeft - 4) / NODE_BYTES))
    {
        ar.Fail("element count larger than the data left");
        return;
    }
    for (int32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        // Each node is read into a local first, so one cut short never enters the map. Of two
        // nodes named "GATE" the second gets the first free default name, and a start-up name of
        // "GATE" still means the first.
        const std::string sName = ar.ReadStringBinary().AsChar();
        Nimbral::ScrollingCameraNode node;
        node.SerializeX(ar);
        if (ar.IsFailed())
            break;
        // A clash (or a full set) is answered as creation answers it.
        if (Nimbral::ScrollingCameraNode* pNode = CreateNewNode(sName.c_str()))
            *pNode = node;
    }
    std::string sStartup = ar.ReadStringBinary().AsChar();
    if (!ar.IsFailed())
        m_sStartupNodeName = sStartup;
}
} // namespace TorvaneBase
