/*
 * Gives each framework callback its one definition, so that the code triggering it, such as
 * Framework::Init with OnStartup, and the handlers joined to it share the same object.
 */
#include "nimbral/FrameworkCallbacks.h"

namespace Nimbral
{
VisCallback_cl FrameworkCallbacks::OnStartup;
VisCallback_cl FrameworkCallbacks::OnLoadPlugins;
VisCallback_cl FrameworkCallbacks::OnSeed;
VisCallback_cl FrameworkCallbacks::OnSimulationTick;
VisCallback_cl FrameworkCallbacks::OnCamera;
VisCallback_cl FrameworkCallbacks::OnMissingResource;
VisCallback_cl FrameworkCallbacks::OnGameLoaded;
VisCallback_cl FrameworkCallbacks::OnGameUnloaded;
VisCallback_cl FrameworkCallbacks::OnTerrainChanged;
VisCallback_cl FrameworkCallbacks::OnStreamResource;
VisCallback_cl FrameworkCallbacks::OnReset;
} // namespace Nimbral
