#include "entities/ConditionManager.h"

#include "assets/DefinitionFile.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
ConditionManager ConditionManager::sm_singleton;

bool ConditionManager::LoadDefinitions()
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("definitions/conditions.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s); Aborting Load", sPath.c_str(), sError.c_str());
        return false;
    }
    return true;
}
} // namespace TorvaneBase
