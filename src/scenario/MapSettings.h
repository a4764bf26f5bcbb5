#pragma once
// Names one map: the base file name asked for, the file found for it, its checksum, and what the
// lobby shows of it (details and briefing). Held by the lobby and, later, the lockstep peer.
//
// Base file names are plain file names ("castle.trmap") in the user's "Maps" folder, where the
// game's bundled maps are found too. They travel between machines, so a name with a folder, a
// "..", or an absolute path is refused for reading and for writing alike.
//
// The checksum identifies a map's content between machines: the CRC-32 of the map's
// "world.wd" when it holds one, else of the whole file (the bundled maps carry no "world.wd";
// any 32-bit checksum serves as long as every machine computes the same one).
//
// Side files read from the map archive:
//   "map_settings.dat"  an archive named "MapSettings" holding one MapDetails_s record:
//       int32 version (<= 0 ends the record, nothing changed); int32 map type; int32 mission
//       type; bool balanced; int32 game type; bool second flag; versions below 4: two int32
//       read and dropped; versions 3 and above: int32 max players (versions 1 and 2: 8).
//   "briefing_text.dat" uint32 length, then that many bytes of text up to the first zero byte
//       (a length of 0 leaves the briefing as it was).
//   "world.sob"         int32 version; uint32 count; count entries: [version 1 and above: int32
//       list index, 0 win, 1 lose, 2 neutral; version 0 puts every entry in the neutral list];
//       uint32 length; that many bytes of text up to the first zero byte. Entries with an index
//       outside 0..2 are read and dropped.
// All little-endian. A length or count larger than the bytes that remain refuses the whole file:
// the target is left as it was (the briefing) or empty (the objective lists).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class VArchive;

namespace TorvaneBase
{
struct MapDetails_s
{
    int32_t m_iMapType = 0;
    int32_t m_iMissionType = 0;
    int32_t m_iGameType = 0;
    bool m_bBalanced = false;
    bool m_bSecondFlag = false;
    // A map without its settings file is taken as a full lobby's worth.
    int32_t m_iMaxPlayers = 8;

    // Reads one record (the library never writes one).
    void Serialize(VArchive& ar);
};

struct MapSettings_s
{
    std::string m_sBaseFileName;
    std::string m_sMapPath;
    uint32_t m_iMapCRC = 0;
    bool m_bFound = false;
    MapDetails_s m_Details;
    std::string m_sBriefing;

    // True when the file exists and, for a non-zero expected checksum, its checksum matches.
    static bool CheckMap(const std::string& sPath, uint32_t iExpectedCRC);
    // Finds the map for a base file name: the name itself, then the name with its extension
    // replaced by "." + the checksum in decimal + ".trmap". 0 accepts any content. A candidate
    // whose "map_settings.dat" ends before its record does is refused with a warning naming it;
    // until a candidate is taken whole, the record keeps what it held.
    bool LoadSettings(const std::string& sBaseFileName, uint32_t iExpectedCRC);

    // Whether a name from outside is a plain file name (no folder, no "..", not absolute).
    static bool IsPlainFileName(const std::string& sName);
    // The real path of a plain map name in the user's "Maps" folder (or the bundled maps);
    // "" for a refused name.
    static std::string ResolveMapPath(const std::string& sName);
    // Where a received map of that plain name is written: always the user's own "Maps" folder.
    static std::string GetWritePath(const std::string& sName);
    // The name with its extension replaced by "." + checksum + ".trmap".
    static std::string ChecksummedName(const std::string& sName, uint32_t iCRC);
    // The checksum of a map file as described above; 0 for a file that cannot be read.
    static uint32_t ComputeCRC(const std::string& sPath);
    // The same of a map's bytes in memory (named for the archive reader's messages).
    static uint32_t ComputeCRC(const std::vector<uint8_t>& data, const std::string& sName);

    // Readers of the mounted map's side files (Nimbral::GameManager::MountMap).
    // The briefing text; left as it was when the file is missing, empty or refused.
    static void ReadMissionBriefing(std::string& sText);
    enum ObjectiveList_e
    {
        OBJECTIVES_WIN = 0,
        OBJECTIVES_LOSE = 1,
        OBJECTIVES_NEUTRAL = 2,
    };
    using ObjectiveLists = std::array<std::vector<std::string>, 3>;
    // The objective texts by list; all three empty when the file is missing or refused.
    static void ReadObjectivesInfoFile(ObjectiveLists& lists);
    // The same readers over a side file's bytes.
    static bool ParseMissionBriefing(const std::vector<uint8_t>& data, std::string& sText);
    static bool ParseObjectives(const std::vector<uint8_t>& data, ObjectiveLists& lists);
};
} // namespace TorvaneBase
