#include "assets/AnimationManager.h"

#include "assets/DefinitionFile.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
AnimationManager AnimationManager::sm_singleton;

bool AnimationManager::LoadDefinitions()
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("definitions/animations.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s); Aborting", sPath.c_str(), sError.c_str());
        return false;
    }
    return true;
}
} // namespace TorvaneBase
