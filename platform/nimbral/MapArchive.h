#pragma once
// A map file (".trmap"): one archive holding the map's scene and its side files by name.
//
// Layout (little-endian):
//   magic     4 bytes "TMAP"
//   version   uint32, 2 (1 had no file checksum)
//   count     uint32, the number of entries
//   entries   count times: name (uint16 length, then the bytes; a plain relative name),
//             size (uint32), CRC-32 of the bytes (uint32), the bytes
//   checksum  uint32, CRC-32 of every byte before it (version 2 on), so that an entry's name
//             and size are covered as well as its bytes
// CRC-32 is the reflected polynomial 0xEDB88320 (VSceneFile::Checksum). Reading checks the
// whole file (header, file checksum, names, sizes against the bytes left, entry checksums, no
// bytes after the last entry) before anything is used; a damaged map is refused whole.
// The scene is the entry "world.vscene".

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Nimbral
{
class MapArchive
{
public:
    static constexpr uint32_t FORMAT_VERSION = 2;
    static constexpr const char* SCENE_ENTRY = "world.vscene";
    static constexpr const char* EXTENSION = ".trmap";

    void SetEntry(const std::string& sName, std::vector<uint8_t> data) { m_Entries[sName] = std::move(data); }
    // Null when the map has no entry of that name.
    const std::vector<uint8_t>* GetEntry(const std::string& sName) const;
    const std::map<std::string, std::vector<uint8_t>>& GetEntries() const { return m_Entries; }

    std::vector<uint8_t> SaveToBuffer() const;
    bool SaveToFile(const char* szPath) const;
    // False, with a warning naming the map and the fault, for anything but a sound map file.
    bool LoadFromBuffer(const uint8_t* pData, size_t iSize, const char* szName);
    bool LoadFromFile(const char* szPath);
    // Why the last load failed, naming the file ("" after a success).
    const std::string& GetError() const { return m_sError; }
    // The map's checksum, which a save game keeps to refuse loading onto a changed map: the file
    // checksum field of the last map loaded (CRC-32 of the whole file before version 2).
    uint32_t GetFileChecksum() const { return m_iFileChecksum; }

    // The data name of a map ("Maps/<name>.trmap"); a name with a folder or the extension is
    // taken as it stands.
    static std::string GetMapFileName(const char* szMapName);
    // Loads the scene of a map found through the file manager: the scene loader the host gives
    // the game manager. Tells the game manager the map's checksum, or why the map failed.
    static bool LoadMapScene(const char* szMapName);

private:
    std::map<std::string, std::vector<uint8_t>> m_Entries; // by name: a fixed, sorted order
    std::string m_sError;
    uint32_t m_iFileChecksum = 0;
};
} // namespace Nimbral
