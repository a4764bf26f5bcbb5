#pragma once
// The framework's named callbacks, and the data some of them carry.

#include "vision/VisCallback.h"
#include "vision/VString.h"

#include <cstdint>

namespace Nimbral
{
struct FrameworkCallbacks
{
    static VisCallback_cl OnStartup;         // StartupDataObject: handlers may stop the start-up
    static VisCallback_cl OnLoadPlugins;     // time to load the engine plug-ins
    static VisCallback_cl OnSeed;            // the synchronised generators are to be reseeded
    static VisCallback_cl OnSimulationTick;  // SimulationTickDataObject, every tick
    static VisCallback_cl OnCamera;          // the cameras have moved this frame
    static VisCallback_cl OnMissingResource; // MissingResourceDataObject
    static VisCallback_cl OnGameLoaded;
    static VisCallback_cl OnGameUnloaded;
    static VisCallback_cl OnTerrainChanged;  // TerrainModifiedDataObject
    static VisCallback_cl OnStreamResource;
    static VisCallback_cl OnReset;           // the game asks its tools to drop what they show
};

class StartupDataObject : public IVisCallbackDataObject_cl
{
public:
    using IVisCallbackDataObject_cl::IVisCallbackDataObject_cl;
    // Cleared by a handler that refuses the start-up.
    bool m_bContinue = true;
};

class MissingResourceDataObject : public IVisCallbackDataObject_cl
{
public:
    MissingResourceDataObject(VisCallback_cl* pSender, const char* szName)
        : IVisCallbackDataObject_cl(pSender), m_sResourceName(szName)
    {
    }
    VString m_sResourceName;
};
} // namespace Nimbral
