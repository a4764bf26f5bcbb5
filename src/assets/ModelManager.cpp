#include "assets/ModelManager.h"

#include "assets/DefinitionFile.h"
#include "nimbral/FrameworkCallbacks.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
ModelManager& ModelManager::Instance()
{
    static ModelManager s_instance;
    return s_instance;
}

void ModelManager::JoinCallbacks()
{
    Nimbral::FrameworkCallbacks::OnTerrainChanged.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnStreamResource.RegisterCallback(this);
}

void ModelManager::LeaveCallbacks()
{
    Nimbral::FrameworkCallbacks::OnTerrainChanged.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnStreamResource.DeregisterCallback(this);
}

bool ModelManager::LoadDefinitions()
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("definitions/models.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s); Aborting Load", sPath.c_str(), sError.c_str());
        return false;
    }
    return true;
}

void ModelManager::DeInit()
{
    LeaveCallbacks();
}

void ModelManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // Terrain changes and streamed meshes concern loaded models; none is loaded yet.
    (void)pData;
}
} // namespace TorvaneBase
