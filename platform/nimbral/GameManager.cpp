#include "nimbral/GameManager.h"

#include "nimbral/Framework.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

namespace Nimbral
{
GameManager& GameManager::Instance()
{
    static GameManager s_instance;
    return s_instance;
}

bool GameManager::Save(const char* szPath, bool bAutosave)
{
    (void)bAutosave;
    Framework* framework = Framework::GetInstance();
    if (!framework || !szPath || !*szPath)
    {
        Vision::Error.Warning("GameManager::Save : Nothing to save to '%s'", szPath ? szPath : "");
        return false;
    }
    VArchive ar;
    framework->OnSerializeGameData(ar);
    if (!ar.SaveToFile(szPath))
        return false;
    m_sLastSavePath = szPath;
    ++m_iSaveCount;
    return true;
}

void GameManager::UnloadWorld()
{
    m_bWorldLoaded = false;
    m_sMapName.clear();
}

void GameManager::Reset()
{
    *this = GameManager();
}
} // namespace Nimbral
