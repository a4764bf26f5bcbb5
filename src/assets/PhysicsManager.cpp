#include "assets/PhysicsManager.h"

#include "assets/DefinitionFile.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
PhysicsManager PhysicsManager::sm_instance;

bool PhysicsManager::LoadDefinitions()
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("definitions/physics.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s); Aborting Load", sPath.c_str(), sError.c_str());
        return false;
    }
    return true;
}
} // namespace TorvaneBase
