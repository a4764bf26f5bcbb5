#pragma once
// Making and removing the build tools' preview entities ("GameEntityProxy"). A preview is shown
// on one machine only, so it must leave no trace in what the peers share: the entity manager
// hands new entities the next id of the GUID bucket of entities without estate, which game
// entities draw from too. A preview is therefore moved to an id of a bucket no estate ever gets
// (LOCAL_BUCKET) and the shared bucket's counter is put back, so the next game entity gets the
// id it gets on every other machine. Save games and the state hash leave that bucket out.

#include "nimbral/GUIDManager.h"
#include "vision/VRefCounter.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class GameEntityDefinition;
class GameEntityProxy;

class PlacementProxy
{
public:
    // The bucket of the previews' ids: the last one a 64-bit id can name, far beyond the
    // buckets handed to estates one by one.
    static constexpr uint32_t LOCAL_BUCKET = Nimbral::GUIDManager::LOCAL_BUCKET;

    // A preview at the position showing the definition (none: no definition set); null when
    // the framework cannot make one.
    static GameEntityProxy* Create(GameEntityDefinition* pDefinition, const VisVector_cl& vPosition);
    // Queues the preview for freeing with the framework's entity manager.
    static void Remove(GameEntityProxy* pProxy);
    // A builder letting go of its preview: its reference is dropped, then the preview removed;
    // nothing when it holds none.
    static void Release(VSmartPtr<GameEntityProxy>& spProxy);
    // Tints the preview opaque red while its place is refused, fading in over 0.2 s and out
    // over 0.3 s: every builder's previews look alike.
    static void ShowRefused(GameEntityProxy* pProxy, bool bRefused);

    // A GUID for one more entity of a command being built: the build command's draw, drawn
    // again while it equals one the command already carries (no entity has those yet, so the
    // draw alone could hand out one twice). -1 when no free GUID is left.
    static int64_t DrawCommandGUID(const std::vector<int64_t>& taken);
};
} // namespace TorvaneBase
