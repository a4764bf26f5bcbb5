#pragma once
// The estates of the game, searched in order by ID. The manager is itself the engine callback
// fired when an estate changes hands, so listeners (the occupation grid) join it directly.
// So far only that callback part; the estates arrive with their own issue.

#include "vision/VisCallback.h"

namespace TorvaneBase
{
class EstateManager : public VisCallback_cl
{
public:
    static EstateManager sm_instance;

    // Destroys every estate (none yet).
    void Reset() {}
    // Empties every job board's requests and available workers (none yet).
    void OnBeforeGameUnloaded() {}
};
} // namespace TorvaneBase
