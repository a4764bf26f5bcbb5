/*
 * Finds the file for a map name, compares its content with an expected checksum, and reads the
 * details, briefing and objectives stored with the map. LoadSettings joins the steps: it refuses
 * names that are not plain, tries two candidate names through ResolveMapPath and CheckMap, reads
 * the side files into copies and stores them together once a candidate is accepted. The parsers
 * work on bytes in memory, so the briefing parser serves both LoadSettings and the reader for the
 * mounted map. They build their result apart from the caller's data and hand it over only when the
 * whole input was readable.
 */
#include "scenario/MapSettings.h"

#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/MapArchive.h"
#include "vision/VArchive.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace TorvaneBase
{
namespace
{
// An empty file is a success with no data; false means that it could not be opened or that reading
// broke off.
bool ReadWholeFile(const std::string& sPath, std::vector<uint8_t>& data)
{
    std::ifstream in(sPath, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Little-endian values from a side file; any read past the end fails the reader for good.
class SideFileReader
{
public:
    // Only a reference is kept, so the bytes must outlive the reader.
    explicit SideFileReader(const std::vector<uint8_t>& data) : m_Data(data) {}
    bool Failed() const { return m_bFailed; }
    // Reporting 0 after a failure makes each later read fail too, so callers may read several
    // values and test once.
    size_t Left() const { return m_bFailed ? 0 : m_Data.size() - m_iPos; }
    uint32_t U32()
    {
        if (Left() < 4)
        {
            m_bFailed = true;
            return 0;
        }
        const uint8_t* p = m_Data.data() + m_iPos;
        m_iPos += 4;
        // Lowest byte first: 01 02 00 00 gives 513. The top byte is widened to unsigned before the
        // shift, since a value of 128 or more would reach the sign bit of an int.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // A length-prefixed text, cut at its first zero byte; a length beyond the bytes left fails.
    std::string Text()
    {
        const uint32_t n = U32();
        if (m_bFailed || n > Left())
        {
            m_bFailed = true;
            return std::string();
        }
        std::string text(reinterpret_cast<const char*>(m_Data.data() + m_iPos), n);
        // The position moves by the full length even when the text is cut: a length of 5 over
        // "ab", a zero byte and "cd" returns "ab" but skips all 5 bytes, so the next entry starts
        // in the right place.
        m_iPos += n;
        return text.substr(0, text.find('\0'));
    }

private:
    const std::vector<uint8_t>& m_Data;
    size_t m_iPos = 0;
    bool m_bFailed = false;
};

// Files that are not map archives at all (a test's raw bytes, an empty file) are checksummed
// whole without the archive reader's complaint.
bool IsMapArchive(const std::vector<uint8_t>& data)
{
    // The size is tested first, so a shorter file is never indexed past its end.
    return data.size() >= 4 && data[0] == 'T' && data[1] == 'M' && data[2] == 'A' && data[3] == 'P';
}
} // namespace

void MapDetails_s::Serialize(VArchive& ar)
{
    int32_t iVersion = 1;
    if (ar.GetBytesLeft() >= 4)
        ar >> iVersion;
    if (iVersion <= 0)
        return;
    // Reading into a copy means that a record cut short changes none of the fields.
    MapDetails_s read = *this;
    ar >> read.m_iMapType >> read.m_iMissionType >> read.m_bBalanced >> read.m_iGameType >>
        read.m_bSecondFlag;
    // Versions 1 and 2 drop two values and take 8 players, version 3 drops two and then reads the
    // player count, and version 4 reads the count at once.
    if (iVersion < 4)
    {
        int32_t iDropped = 0;
        ar >> iDropped >> iDropped;
    }
    if (iVersion >= 3)
        ar >> read.m_iMaxPlayers;
    else
        read.m_iMaxPlayers = 8;
    if (!ar.IsFailed())
        *this = read;
}

bool MapSettings_s::IsPlainFileName(const std::string& sName)
{
    // A zero byte has to be refused because ResolveMapPath passes the name on as a C string, which
    // would end there and name a different file from the one checked.
    if (sName.empty() || sName == "." || sName == ".." || sName.find_first_of("/\\:") != std::string::npos ||
        sName.find('\0') != std::string::npos)
        return false;
    // Two dots in a row are refused anywhere, so "a..b.trmap" fails as well.
    return sName.find("..") == std::string::npos;
}

std::string MapSettings_s::ResolveMapPath(const std::string& sName)
{
    if (!IsPlainFileName(sName))
        return std::string();
    return Nimbral::FileManager::Instance().ResolveAbsolutePath(("Maps/" + sName).c_str());
}

std::string MapSettings_s::GetWritePath(const std::string& sName)
{
    if (!IsPlainFileName(sName))
        return std::string();
    const std::string sFolder = Nimbral::FileManager::Instance().GetUserFolder("Maps", true);
    // Without a folder the result must stay empty, as joining would give a path at the file
    // system's root.
    return sFolder.empty() ? std::string() : sFolder + "/" + sName;
}

std::string MapSettings_s::ChecksummedName(const std::string& sName, uint32_t iCRC)
{
    // Only the last extension is replaced: "castle.trmap" with 1234 becomes "castle.1234.trmap",
    // and a name without a dot is kept whole as the stem.
    const size_t dot = sName.rfind('.');
    const std::string sStem = dot == std::string::npos ? sName : sName.substr(0, dot);
    return sStem + "." + std::to_string(iCRC) + ".trmap";
}

uint32_t MapSettings_s::ComputeCRC(const std::string& sPath)
{
    std::vector<uint8_t> data;
    if (!ReadWholeFile(sPath, data))
        return 0;
    return ComputeCRC(data, sPath);
}

uint32_t MapSettings_s::ComputeCRC(const std::vector<uint8_t>& data, const std::string& sName)
{
    Nimbral::MapArchive map;
    // The signature test comes first to keep other files away from the archive reader. An archive
    // that does not load, or has no such entry, falls through to the checksum of all its bytes.
    if (IsMapArchive(data) && map.LoadFromBuffer(data.data(), data.size(), sName.c_str()))
        if (const std::vector<uint8_t>* wd = map.GetEntry("world.wd"))
            return VSceneFile::Checksum(wd->data(), wd->size());
    return VSceneFile::Checksum(data.data(), data.size());
}

bool MapSettings_s::CheckMap(const std::string& sPath, uint32_t iExpectedCRC)
{
    std::error_code ec;
    // With the error code a file system error reads as "not a regular file" instead of throwing.
    if (sPath.empty() || !std::filesystem::is_regular_file(sPath, ec))
    {
        Vision::Error.SystemMessage("MapSettings_s::CheckMap: File does not exist: %s", sPath.c_str());
        return false;
    }
    const uint32_t iCRC = ComputeCRC(sPath);
    if (iExpectedCRC != 0 && iExpectedCRC != iCRC)
    {
        // The casts make large checksums print as negative numbers, 4294967295 as -1, while
        // ChecksummedName writes them unsigned.
        Vision::Error.SystemMessage("MapSettings_s::CheckMap: CRC does not match: %d != %d",
                                    static_cast<int>(iExpectedCRC), static_cast<int>(iCRC));
        return false;
    }
    Vision::Error.SystemMessage("MapSettings_s::CheckMap: Map exists (%s) and CRC matches (%d)",
                                sPath.c_str(), static_cast<int>(iCRC));
    return true;
}

bool MapSettings_s::LoadSettings(const std::string& sBaseFileName, uint32_t iExpectedCRC)
{
    // The base name is stored before any check, so it changes even when the load fails, as does
    // the found flag.
    m_sBaseFileName = sBaseFileName;
    Vision::Error.SystemMessage("MapSettings_s::LoadSettings: Base filename set to '%s'",
                                sBaseFileName.c_str());
    if (!IsPlainFileName(sBaseFileName))
    {
        Vision::Error.Warning("MapSettings_s::LoadSettings: Refused the map name '%s': not a plain file name",
                              sBaseFileName.c_str());
        m_bFound = false;
        return false;
    }
    // The plain name goes first; if its content does not match, the checksummed name can still
    // supply the right map.
    const std::string candidates[] = {sBaseFileName, ChecksummedName(sBaseFileName, iExpectedCRC)};
    for (const std::string& sCandidate : candidates)
    {
        const std::string sPath = ResolveMapPath(sCandidate);
        Vision::Error.SystemMessage("MapSettings_s::LoadSettings: Trying to load path '%s'", sPath.c_str());
        if (!CheckMap(sPath, iExpectedCRC))
            continue;
        Vision::Error.SystemMessage("MapSettings_s::LoadSettings: Map path selected: '%s'", sPath.c_str());
        // Read into copies: a map whose settings are damaged leaves this record as it was.
        MapDetails_s details = m_Details;
        std::string briefing = m_sBriefing;
        std::vector<uint8_t> data;
        Nimbral::MapArchive map;
        // A file that is no map archive, or does not load as one, is still accepted once CheckMap
        // has passed; its details and briefing then stay as they were.
        if (ReadWholeFile(sPath, data) && IsMapArchive(data) &&
            map.LoadFromBuffer(data.data(), data.size(), sPath.c_str()))
        {
            if (const std::vector<uint8_t>* settings = map.GetEntry("map_settings.dat"))
            {
                VArchive ar(settings->data(), settings->size());
                details.Serialize(ar);
                if (ar.IsFailed())
                {
                    Vision::Error.Warning(
                        "MapSettings_s::LoadSettings: Refused 'map_settings.dat' of '%s': it ends "
                        "before its record does",
                        sPath.c_str());
                    // Nothing has been stored yet, so the next candidate starts again from the
                    // record's own values.
                    continue;
                }
            }
            // The result is not tested: a refused briefing leaves the copy unchanged and the map
            // is still taken.
            if (const std::vector<uint8_t>* text = map.GetEntry("briefing_text.dat"))
                ParseMissionBriefing(*text, briefing);
        }
        m_sMapPath = sPath;
        // Computed from the file and not copied from the expected value, which may be 0 for any
        // content.
        m_iMapCRC = ComputeCRC(sPath);
        m_Details = details;
        m_sBriefing = std::move(briefing);
        m_bFound = true;
        return true;
    }
    Vision::Error.SystemMessage("MapSettings_s::LoadSettings: Map file not found for base file '%s'",
                                sBaseFileName.c_str());
    m_bFound = false;
    return false;
}
bool MapSettings_s::ParseMissionBriefing(const std::vector<uint8_t>& data, std::string& sText)
{
    SideFileReader in(data);
    // Text would return an empty string for a zero length and so wipe the caller's text. A file
    // under four bytes skips this test and is refused below.
    if (in.Left() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 0)
        return true; // an empty briefing leaves the text as it was
    std::string text = in.Text();
    if (in.Failed())
    {
        Vision::Error.Warning("MapSettings_s::ReadMissionBriefing : Refused 'briefing_text.dat': a length runs "
                              "past the end of the file");
        return false;
    }
    sText = std::move(text);
    return true;
}

bool MapSettings_s::ParseObjectives(const std::vector<uint8_t>& data, ObjectiveLists& lists)
{
    // Cleared before parsing, so a refused file leaves the lists empty and not filled from an
    // earlier map.
    for (std::vector<std::string>& list : lists)
        list.clear();
    SideFileReader in(data);
    const int32_t version = in.I32();
    const uint32_t count = in.U32();
    ObjectiveLists read;
    // Each entry is at least a length (and from version 1 an index).
    const size_t entryBytes = version >= 1 ? 8 : 4;
    // The count is checked before the loop: with 80 bytes left, version 1 allows at most 10
    // entries. A header cut short is refused here too.
    bool refused = in.Failed() || count > in.Left() / entryBytes;
    for (uint32_t i = 0; i < count && !refused; ++i)
    {
        const int32_t index = version >= 1 ? in.I32() : OBJECTIVES_NEUTRAL;
        std::string text = in.Text();
        refused = in.Failed();
        // An index outside the lists is dropped only after its text was read, which keeps the
        // reader in step with the following entries.
        if (!refused && index >= 0 && index <= OBJECTIVES_NEUTRAL)
            read[static_cast<size_t>(index)].push_back(std::move(text));
    }
    if (refused)
    {
        Vision::Error.Warning("MapSettings_s::ReadObjectivesInfoFile : Refused 'world.sob': a count or length runs "
                              "past the end of the file");
        return false;
    }
    lists = std::move(read);
    return true;
}

void MapSettings_s::ReadMissionBriefing(std::string& sText)
{
    if (const std::vector<uint8_t>* data = Nimbral::GameManager::Instance().GetMountedFile("briefing_text.dat"))
        ParseMissionBriefing(*data, sText);
}

void MapSettings_s::ReadObjectivesInfoFile(ObjectiveLists& lists)
{
    // ParseObjectives clears the lists as well, but it does not run when the file is missing.
    for (std::vector<std::string>& list : lists)
        list.clear();
    if (const std::vector<uint8_t>* data = Nimbral::GameManager::Instance().GetMountedFile("world.sob"))
        ParseObjectives(*data, lists);
}
} // namespace TorvaneBase
