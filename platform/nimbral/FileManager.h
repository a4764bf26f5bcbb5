#pragma once
// The framework's file manager: turns the names the game data uses into real paths.
//
// Names are relative to the data root (the game content folder the host sets), or begin with a
// registered user folder ("Maps", "Saved Games", "Profiles"), which lives under the user
// directory the host sets. The data was written on a system whose file names ignore case and
// separate folders with "\": each name segment matches an existing entry regardless of ASCII
// case (the exact spelling wins, otherwise the first match in byte order, so every machine picks
// the same file), and "\" is taken as "/". Segments that do not exist yet are kept as written,
// so a path for a file about to be created resolves too.
//
// A name that would leave those folders is refused with a warning and resolves to "": any ".."
// segment, and an absolute path that lies outside the data root and the user directory. Names
// arrive from maps and scripts made by other players, so this is a safety boundary, not a nicety.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Nimbral
{
class FileManager
{
public:
    static FileManager& Instance();

    void SetDataDirectory(const std::string& sPath);
    const std::string& GetDataDirectory() const { return m_sDataDirectory; }
    void SetUserDirectory(const std::string& sPath);
    const std::string& GetUserDirectory() const { return m_sUserDirectory; }

    // Registers a user folder by name (one plain segment) and creates it under the user
    // directory. Returns its full path, "" (with a warning) for a bad name or no user directory.
    std::string AddUserFolder(const char* szName);
    // The full path of a registered user folder (matched without regard to case), created first
    // when bCreate is set; "" when not registered.
    std::string GetUserFolder(const char* szName, bool bCreate) const;

    // Registers an archive extension (".trmap"; the dot is optional); matched without regard to case.
    void AddArchiveExtension(const char* szExtension);
    bool IsArchiveFile(const char* szName) const;
    const std::vector<std::string>& GetArchiveExtensions() const { return m_ArchiveExtensions; }

    // The real path of a data name, or "" when the name is empty or refused.
    std::string ResolveAbsolutePath(const char* szName) const;
    // The data name of a real path under the data root or a user folder ("scripts/game.lua",
    // "Maps/castle.trmap"); "" when it lies elsewhere.
    std::string ResolveRelativePath(const char* szPath) const;

    bool Exists(const char* szName) const;
    // Reads a whole file; false, with the output emptied, when it cannot be read. A name whose
    // folder is a map archive ("Maps/castle.trmap/world.tok") reads that entry of the map.
    bool ReadFile(const char* szName, std::string& sContent) const;
    // Writes a whole file, replacing it (through a temporary file renamed into place, so a
    // failed write leaves the old file whole). Only names inside a registered user folder
    // ("Assets/missing.resdex") are written: the game's own data and everything outside the
    // user directory stay untouched. False, with a warning, when refused or unwritable.
    bool WriteFile(const char* szName, const std::string& sContent) const;
    // CRC-32 (the common reflected polynomial 0xEDB88320) of a file's bytes; 0 when unreadable.
    // Peers compare it to tell whether they hold the same map.
    uint32_t GenerateCRC(const char* szName) const;

    // Whether the engine's resource loading is tracked (files it misses are reported on the
    // framework's missing-resource callback); the game turns it on at start-up.
    void SetResourceTracking(bool bOn) { m_bResourceTracking = bOn; }
    bool IsResourceTracking() const { return m_bResourceTracking; }

    // Back to no folders, no extensions.
    void Reset();

private:
    // Resolves the segments below a real base folder, matching existing entries without case.
    static std::string ResolveBelow(const std::string& sBase, const std::vector<std::string>& segments,
                                    size_t iFirst);

    std::string m_sDataDirectory;
    std::string m_sUserDirectory;
    // Lower-cased name -> the name as registered; ordered for a stable listing.
    std::map<std::string, std::string> m_UserFolders;
    std::vector<std::string> m_ArchiveExtensions; // lower case, with the dot
    bool m_bResourceTracking = false;
};
} // namespace Nimbral
