#pragma once
// The engine's scene loader, as far as the game uses it: the callback through which game code
// reads and writes its own named chunks of a scene file.

#include "vision/VisCallback.h"

class VSceneLoader
{
public:
    // Triggered for every custom chunk while a scene file is read or written.
    static VisCallback_cl OnCustomChunkSerialization;
};
