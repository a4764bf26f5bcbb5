#include "entities/GameEntityManager.h"

#include "assets/DefinitionFile.h"
#include "vision/VisError.h"

#include <tinyxml2.h>

namespace TorvaneBase
{
GameEntityManager GameEntityManager::sm_singleton;

void GameEntityManager::LoadDefinitions(const char* szFile)
{
    tinyxml2::XMLDocument document;
    std::string path, error;
    if (!DefinitionFile::Load(szFile, document, path, error))
    {
        Vision::Error.Warning("GameEntityManager::LoadDefinitions : Unable to open file '%s'; Aborting Load",
                              path.c_str());
        return;
    }
}
} // namespace TorvaneBase
