#include "vision/VTerrainDecorationModel.h"

VTerrainDecorationModelManager& VTerrainDecorationModelManager::GlobalManager()
{
    static VTerrainDecorationModelManager manager;
    return manager;
}

IVTerrainDecorationModel*
VTerrainDecorationModelManager::CreateModel(const char* szFile,
                                            const IVTerrainDecorationModel::ModelProperties_t& properties)
{
    for (auto it = m_Factories.rbegin(); it != m_Factories.rend(); ++it)
        if (IVTerrainDecorationModel* model = (*it)->CreateModelInstance(szFile, properties))
            return model;
    return nullptr;
}
