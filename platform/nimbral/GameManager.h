#pragma once
// The framework's game manager: the state flags the game logic reads, the current map, the map
// file extension, saving the game data and unloading the world. While the first state flag is
// set the frame loop skips its game work; while either is set the tick guard is silent; while
// the second is set no desync trace lines are written.

#include "vision/VString.h"

namespace Nimbral
{
class GameManager
{
public:
    static GameManager& Instance();

    bool GetFirstStateFlag() const { return m_bFirstStateFlag; }
    bool GetSecondStateFlag() const { return m_bSecondStateFlag; }
    void SetFirstStateFlag(bool bSet) { m_bFirstStateFlag = bSet; }
    void SetSecondStateFlag(bool bSet) { m_bSecondStateFlag = bSet; }

    const VString& GetCurrentMapName() const { return m_sMapName; }
    void SetCurrentMapName(const char* szName) { m_sMapName = szName; }
    const VString& GetMapExtension() const { return m_sMapExtension; }
    void SetMapExtension(const char* szExtension) { m_sMapExtension = szExtension; }
    bool IsWorldLoaded() const { return m_bWorldLoaded; }
    void SetWorldLoaded(bool bLoaded) { m_bWorldLoaded = bLoaded; }

    // Writes the framework's game data (Framework::OnSerializeGameData) as an archive to the
    // path. bAutosave marks a save the game made by itself. False with a warning on failure.
    bool Save(const char* szPath, bool bAutosave);
    const VString& GetLastSavePath() const { return m_sLastSavePath; }
    int GetSaveCount() const { return m_iSaveCount; }

    // Unloads the current world, if one is loaded.
    void UnloadWorld();

    void Reset();

private:
    VString m_sMapName;
    VString m_sMapExtension;
    VString m_sLastSavePath;
    int m_iSaveCount = 0;
    bool m_bFirstStateFlag = false;
    bool m_bSecondStateFlag = false;
    bool m_bWorldLoaded = false;
};
} // namespace Nimbral
