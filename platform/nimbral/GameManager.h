#pragma once
// The framework's game manager: the state flags the game logic reads, the current map, and
// the order in which worlds and games load and unload, calling the framework's hooks:
//   load a world:    OnBeforeWorldLoaded, the scene, OnAfterWorldLoaded
//   start a game:    OnBeforeGameLoaded, (a saved game's data), OnAfterGameLoaded
//   unload a game:   OnBeforeGameUnloaded, OnAfterGameUnloaded
//   unload a world:  the game first, then OnBeforeWorldUnloaded, the scene, OnAfterWorldUnloaded
// While the first state flag is set the frame loop skips its game work; while either is set
// the tick guard is silent; while the second is set no desync trace lines are written. The
// framework holds the second across its own work outside a tick: unloading a game or a world
// (the unload hooks included) and freeing the entities a tick removed. That work is no tick's
// and no two machines do it on the same tick, so it neither warns nor traces; the game logic
// only reads the flags.
//
// A save file is the save-game archive in a FileEnvelope: magic "TSAV", version SAVE_FILE_VERSION
// (1), the checksum of the map file the game was made on (0: a world without a map file).
// Loading checks the envelope whole (magic, version, checksum) before the archive is read, and
// loads the game only onto a map with the same checksum. A file that starts with the archive's
// own header ("TVAR") was saved before the envelope existed: it loads as it stands, unchecked.
//
// The save-game archive: its version (2), the map name, the simulation tick it was saved on,
// the framework's own game data, then the game's own data (Framework hooks).
// The framework's own game data:
//   int32 version (1)
//   GUID manager: uint32 next bucket, uint32 count, then per bucket used (ascending) uint32
//     bucket and uint64 next offset
//   entities: uint32 count, then every listed entity in ascending GUID order as an object
//     reference (standing for the engine's saving of its scene entities)
//   removal queue: uint32 count, then per queued entity an object reference and int32 frames
// The entities and the game's data are one archive, so the game's records refer to entities
// by object reference. Loading reads the entities before the game's data, lists them under
// their saved GUIDs once the whole archive was read without fault, and only then initialises
// them (BaseInit of a restored entity, PostInit), in GUID order, before OnAfterGameLoaded.
// A damaged save lists nothing: the half-read entities die with the archive.

#include "vision/VString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VArchive;

namespace Nimbral
{
class MapArchive;

class GameManager
{
public:
    static constexpr int32_t SAVE_VERSION = 2;
    static constexpr uint32_t SAVE_FILE_VERSION = 1;
    static constexpr int32_t BASE_DATA_VERSION = 1;
    // Loads and unloads the scene of a map; set by the engine's scene code. Without one a world
    // has no scene (an empty world, enough for tests of the hooks).
    using SceneLoadFunc = std::function<bool(const char* szMapName)>;
    using SceneUnloadFunc = std::function<void()>;

    static GameManager& Instance();

    bool GetFirstStateFlag() const { return m_bFirstStateFlag; }
    bool GetSecondStateFlag() const { return m_bSecondStateFlag; }
    void SetFirstStateFlag(bool bSet) { m_bFirstStateFlag = bSet; }
    void SetSecondStateFlag(bool bSet) { m_bSecondStateFlag = bSet; }

    // Holds the second state flag while it lives and then puts back what it found, so a hold
    // inside another (an unload that frees entities) leaves the outer one standing.
    class ScopedSecondStateFlag
    {
    public:
        ScopedSecondStateFlag() : m_bWas(Instance().m_bSecondStateFlag) { Instance().m_bSecondStateFlag = true; }
        ~ScopedSecondStateFlag() { Instance().m_bSecondStateFlag = m_bWas; }
        ScopedSecondStateFlag(const ScopedSecondStateFlag&) = delete;
        ScopedSecondStateFlag& operator=(const ScopedSecondStateFlag&) = delete;

    private:
        bool m_bWas;
    };

    const VString& GetCurrentMapName() const { return m_sMapName; }
    void SetCurrentMapName(const char* szName) { m_sMapName = szName; }
    const VString& GetMapExtension() const { return m_sMapExtension; }
    void SetMapExtension(const char* szExtension) { m_sMapExtension = szExtension; }

    void SetSceneFunctions(SceneLoadFunc fnLoad, SceneUnloadFunc fnUnload);

    // Loads the world of a map (unloading the current one first). False, with the world
    // unloaded again, when the scene cannot be loaded.
    bool LoadWorld(const char* szMapName);
    // Starts a new game on the loaded world.
    bool NewGame();
    // Loads a saved game: its map's world, then its data. False, with a warning, GetLastError
    // set and nothing left loaded, for a file that cannot be read, is not a save game, fails
    // its checksum, is from a newer version or is damaged, and for a save made on another map
    // (szMapName, when given, is the map the caller wants: a save of another map is refused) or
    // on a map that has changed since.
    bool LoadGame(const char* szPath, const char* szMapName = nullptr);
    void UnloadGame();
    // Unloads the current world (and its game), if one is loaded.
    void UnloadWorld();
    bool IsWorldLoaded() const { return m_bWorldLoaded; }
    bool IsGameLoaded() const { return m_bGameLoaded; }
    // How far the load under way (or the last one) has come, 0 to 100, by its stages: the scene
    // read (50), the world's hooks done (75), the game set up (100). Others in a network game
    // are shown it while this machine loads.
    float GetLoadedPercentage() const { return m_fLoadedPercentage; }

    // Writes the save file (envelope and archive) to the path: to a new file beside it first,
    // renamed over the old one only once it is written whole, so a failed save (disk full, a
    // file-size limit) leaves the previous save as it was. bAutosave marks a save the game made
    // by itself. False with a warning and GetLastError set on failure.
    bool Save(const char* szPath, bool bAutosave);
    // Writes what Save would write into an archive; false when no game is loaded.
    bool WriteSaveGame(VArchive& ar) const;
    // The state hash: the 64-bit hash (VHash64) of exactly the archive bytes WriteSaveGame
    // writes, fed to the hash as they are written. 0 when no game is loaded.
    uint64_t HashSaveGame() const;
    // The same, written for comparison between the machines of one game (see
    // VArchive::SetComparing): equal on every machine whose game state is equal.
    uint64_t HashGameState() const;
    // The debug dump: the same bytes again, cut into sections (the save's head, each listed
    // entity by GUID and class, the removal queue, the game's own data), one line each with its
    // size and hash, so that the dumps of two machines show where their states part:
    //   "state <map> tick <tick> bytes <size> hash <16 hex digits>"
    //   "<index> <section> bytes <size> hash <16 hex digits>"
    // An object's whole record is in the section that mentions it first. "" when no game is loaded.
    std::string DumpSaveGame() const;

    // The checksum of the map file the current world was loaded from; set by the scene loader
    // (0 for a world without a map file).
    uint32_t GetMapChecksum() const { return m_iMapChecksum; }
    void SetMapChecksum(uint32_t iChecksum) { m_iMapChecksum = iChecksum; }

    // Why the last LoadWorld, LoadGame or Save failed: the file and the cause in one sentence
    // ("the saved game 'a.sgd' failed its checksum"). Empty after a success.
    const std::string& GetLastError() const { return m_sLastError; }
    // For the scene loader: the cause of a failed map load.
    void SetLastError(std::string sError) { m_sLastError = std::move(sError); }
    const VString& GetLastSavePath() const { return m_sLastSavePath; }
    int GetSaveCount() const { return m_iSaveCount; }

    void Reset();

    // Makes the side files of a map archive (".trmap", by real path) readable by their plain
    // names until UnmountMap; one map at a time, a new mount replaces the old. False when the
    // file is not a sound map archive (nothing is mounted then). A world loaded from a map file
    // mounts it until the world unloads.
    bool MountMap(const char* szPath);
    void UnmountMap();
    // The real path of the mounted map; empty when nothing is mounted.
    const std::string& GetMountedPath() const { return m_sMountedPath; }
    // A file of the mounted map; null when nothing is mounted or the map lacks it.
    const std::vector<uint8_t>* GetMountedFile(const char* szName) const;

private:
    // Calls fnSection (when given) where each section of the debug dump starts.
    using SectionFunc = std::function<void(const std::string& sSection)>;
    bool WriteSaveGame(VArchive& ar, const SectionFunc& fnSection) const;
    void WriteBaseGameData(VArchive& ar, const SectionFunc& fnSection) const;
    struct RestoredGame_s;
    void ReadBaseGameData(VArchive& ar, RestoredGame_s& restored) const;

    bool RefuseLoad(const std::string& sError);

    VString m_sMapName;
    VString m_sMapExtension;
    std::string m_sLastError;
    uint32_t m_iMapChecksum = 0;
    VString m_sLastSavePath;
    SceneLoadFunc m_fnLoadScene;
    SceneUnloadFunc m_fnUnloadScene;
    int m_iSaveCount = 0;
    bool m_bFirstStateFlag = false;
    bool m_bSecondStateFlag = false;
    bool m_bWorldLoaded = false;
    bool m_bGameLoaded = false;
    float m_fLoadedPercentage = 0.0f;
    std::unique_ptr<MapArchive> m_pMountedMap;
    std::string m_sMountedPath;
};
} // namespace Nimbral
