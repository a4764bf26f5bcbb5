#pragma once
// The named camera positions of a map (scripted views and the start view). So far the empty
// registry the framework clears around worlds; the nodes arrive with the camera-node issue.

namespace TorvaneBase
{
class CameraNodeManager
{
public:
    static CameraNodeManager sm_singleton;

    // Deletes every node (none yet).
    void RemoveAllNodes() {}
};
} // namespace TorvaneBase
