#pragma once
// The named camera views of a map: scripted views, and the start-up view at which the local
// player's scrolling camera is placed when play begins. Nodes are kept by name (compared as
// bytes, visited in ascending order); a node made without a usable name gets the first free
// default name "CAMERA00" to "CAMERA99", so creation fails only when all hundred are taken.
// The nodes travel with the save-game data, so nodes placed in a map reach every game started
// from it.

#include "nimbral/ScrollingCameraNode.h"

#include <map>
#include <memory>
#include <string>

class VArchive;

namespace Nimbral
{
class Camera;
}

namespace TorvaneBase
{
class CameraNodeManager
{
public:
    static CameraNodeManager sm_singleton;

    // The prefix and count of the default names.
    static constexpr const char* DEFAULT_NAME_PREFIX = "CAMERA";
    static constexpr unsigned DEFAULT_NAME_COUNT = 100;

    // A new node at the origin under the name, or under the next free default name when the
    // name is null or taken; null when no default name is free.
    Nimbral::ScrollingCameraNode* CreateNewNode(const char* szName);
    // The first default name no node uses; false when all are in use.
    bool GetNextAvailableDefaultName(std::string& sName) const;
    bool IsNameAvailable(const std::string& sName) const { return m_Nodes.find(sName) == m_Nodes.end(); }
    Nimbral::ScrollingCameraNode* GetNodeByName(const std::string& sName) const;
    int GetNodeCount() const { return static_cast<int>(m_Nodes.size()); }
    // False when no node has the name; removing the start-up node clears the start-up name.
    bool RemoveNodeByName(const std::string& sName);
    void RemoveAllNodes();

    // False when no node has the name.
    bool MarkNodeAsStartupNode(const std::string& sName);
    bool IsStartupNode(const std::string& sName) const { return sName == m_sStartupNodeName; }
    const std::string& GetStartupNodeName() const { return m_sStartupNodeName; }
    Nimbral::ScrollingCameraNode* GetStartupNode() const { return GetNodeByName(m_sStartupNodeName); }
    bool HasStartupNode() const { return GetStartupNode() != nullptr; }
    const std::map<std::string, std::unique_ptr<Nimbral::ScrollingCameraNode>>& GetNodes() const
    {
        return m_Nodes;
    }

    // Places the camera 5000 above the node and sets the scrolling controller's offset, yaw,
    // pitch and zoom at once. False for a missing camera or node, or a camera whose controller
    // does not scroll.
    static bool ApplyNode(Nimbral::Camera* pCamera, const Nimbral::ScrollingCameraNode* pNode);
    bool ApplyStartupNode(Nimbral::Camera* pCamera) const { return ApplyNode(pCamera, GetStartupNode()); }

    // The save record:
    //   int32 version (1; read, not interpreted)
    //   int32 node count (0 or less: none; more than the bytes left can hold fails the archive)
    //   per node, ascending name: string name, the node's own form (ScrollingCameraNode::SerializeX)
    //   string start-up name (not checked against the nodes)
    // Reading first removes every node.
    void OnSerialize(VArchive& ar);

private:
    std::map<std::string, std::unique_ptr<Nimbral::ScrollingCameraNode>> m_Nodes;
    std::string m_sStartupNodeName;
};
} // namespace TorvaneBase
