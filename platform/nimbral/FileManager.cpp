/*
 * Maps the names the game uses for files to real paths in two places, the data directory and the
 * user directory, and reads, writes and checksums files through that mapping. Names are split into
 * segments first, then ResolveAbsolutePath picks the base folder and ResolveBelow matches the rest
 * against the disk without regard to case. Both directories and the user folders must be set
 * before names resolve as meant, and a user folder can be added only once the user directory is
 * known. Reading also reaches into map archives, while writing goes to registered user folders
 * alone.
 */
#include "nimbral/FileManager.h"

#include "nimbral/MapArchive.h"
#include "vision/VisError.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace Nimbral
{
namespace
{
// Changes A to Z only and ignores the locale, so names compare alike on every machine; other
// bytes, such as those of UTF-8 letters, must match exactly.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToLowerAscii(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// A real folder path in one spelling: absolute, normalised, without a trailing separator.
std::string NormaliseDirectory(const std::string& sPath)
{
    // Empty stays empty, which the methods below take as "no directory set".
    if (sPath.empty())
        return std::string();
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(sPath), ec);
    if (ec)
        path = fs::path(sPath);
    // Dots are resolved in the text alone, without following links: "/game/./data/" becomes
    // "/game/data". The loop stops at one character so that the root "/" survives.
    std::string s = path.lexically_normal().generic_string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// A name cut into its folders and file. When m_bEscapes is set the segments are not a faithful
// path, since ".." is not among them.
struct SplitName_s
{
    bool m_bAbsolute = false;
    bool m_bEscapes = false;
    std::vector<std::string> m_Segments;
};

// Splits a name at "/" and "\", dropping empty and "." segments.
SplitName_s SplitName(const std::string& sName)
{
    SplitName_s split;
    split.m_bAbsolute = !sName.empty() && (sName[0] == '/' || sName[0] == '\\');
    // A drive letter ("C:") names a place outside every folder of ours.
    if (sName.size() >= 2 && sName[1] == ':')
        split.m_bEscapes = true;
    std::string segment;
    // Runs one step past the end with a pretended "/" so that the last segment is stored too:
    // "Maps\a//b" gives Maps, a, b.
    for (size_t i = 0; i <= sName.size(); ++i)
    {
        const char c = i < sName.size() ? sName[i] : '/';
        if (c != '/' && c != '\\')
        {
            segment.push_back(c);
            continue;
        }
        // Any ".." marks the name, even one that would stay inside, as in "a/../b".
        if (segment == "..")
            split.m_bEscapes = true;
        else if (!segment.empty() && segment != ".")
            split.m_Segments.push_back(segment);
        segment.clear();
    }
    return split;
}

// Whether the segments of an absolute path start with those of a folder; how many they share.
bool StartsWithFolder(const std::vector<std::string>& segments, const std::string& sFolder, size_t& iCount)
{
    // An unset folder has no segments and would otherwise match every path.
    if (sFolder.empty())
        return false;
    const SplitName_s folder = SplitName(sFolder);
    if (folder.m_Segments.size() > segments.size())
        return false;
    // Whole segments are compared, case included, so "/game/data2" is not taken to lie in
    // "/game/data".
    for (size_t i = 0; i < folder.m_Segments.size(); ++i)
        if (folder.m_Segments[i] != segments[i])
            return false;
    iCount = folder.m_Segments.size();
    return true;
}

// Segments a, b, c from 1 give "b/c"; a start at the end gives an empty string.
std::string JoinFrom(const std::vector<std::string>& segments, size_t iFirst)
{
    std::string out;
    for (size_t i = iFirst; i < segments.size(); ++i)
    {
        if (!out.empty())
            out.push_back('/');
        out += segments[i];
    }
    return out;
}

constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i;
        // One step for each bit of the byte, lowest first; the polynomial is mixed in when the bit
        // shifted out is 1.
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> CRC_TABLE = MakeCrcTable();
} // namespace

FileManager& FileManager::Instance()
{
    static FileManager s_instance;
    return s_instance;
}

void FileManager::SetDataDirectory(const std::string& sPath)
{
    m_sDataDirectory = NormaliseDirectory(sPath);
}

void FileManager::SetUserDirectory(const std::string& sPath)
{
    m_sUserDirectory = NormaliseDirectory(sPath);
}

std::string FileManager::AddUserFolder(const char* szName)
{
    const std::string sName = szName ? szName : "";
    const SplitName_s split = SplitName(sName);
    // The size test must come before the first segment is read. The last comparison refuses names
    // that splitting would tidy up, such as "Maps/".
    if (split.m_bAbsolute || split.m_bEscapes || split.m_Segments.size() != 1 || split.m_Segments[0] != sName)
    {
        Vision::Error.Warning("FileManager::AddUserFolder : '%s' is not a folder name", sName.c_str());
        return std::string();
    }
    if (m_sUserDirectory.empty())
    {
        Vision::Error.Warning("FileManager::AddUserFolder : No user directory for the folder '%s'",
                              sName.c_str());
        return std::string();
    }
    // The key is lower case for lookup, the value keeps the spelling used on disk. Adding "MAPS"
    // after "Maps" replaces that spelling.
    m_UserFolders[ToLowerAscii(sName)] = sName;
    return GetUserFolder(sName.c_str(), true);
}

std::string FileManager::GetUserFolder(const char* szName, bool bCreate) const
{
    if (!szName || m_sUserDirectory.empty())
        return std::string();
    const auto it = m_UserFolders.find(ToLowerAscii(szName));
    if (it == m_UserFolders.end())
        return std::string();
    const std::string sPath = m_sUserDirectory + "/" + it->second;
    if (bCreate)
    {
        std::error_code ec;
        // An existing folder is no error. A failure is only warned about, and the path is returned
        // all the same.
        fs::create_directories(sPath, ec);
        if (ec)
            Vision::Error.Warning("FileManager : Unable to create the folder '%s' (%s)", sPath.c_str(),
                                  ec.message().c_str());
    }
    return sPath;
}

void FileManager::AddArchiveExtension(const char* szExtension)
{
    std::string sExtension = ToLowerAscii(szExtension ? szExtension : "");
    if (sExtension.empty() || sExtension == ".")
        return;
    // "MAP" and ".map" both end up as ".map", the form IsArchiveFile compares with.
    if (sExtension[0] != '.')
        sExtension.insert(sExtension.begin(), '.');
    for (const std::string& known : m_ArchiveExtensions)
        if (known == sExtension)
            return;
    m_ArchiveExtensions.push_back(sExtension);
}

bool FileManager::IsArchiveFile(const char* szName) const
{
    const std::string sName = szName ? szName : "";
    const size_t iSlash = sName.find_last_of("/\\");
    const size_t iDot = sName.rfind('.');
    // A dot before the last separator belongs to a folder: "maps.v2/readme" has no extension.
    if (iDot == std::string::npos || (iSlash != std::string::npos && iDot < iSlash))
        return false;
    const std::string sExtension = ToLowerAscii(sName.substr(iDot));
    for (const std::string& known : m_ArchiveExtensions)
        if (known == sExtension)
            return true;
    return false;
}

// Appends the segments from iFirst to the base, correcting the case of each against the disk. A
// segment that is not found is no failure: it and those after it keep the spelling given, so paths
// of files still to be made resolve too.
std::string FileManager::ResolveBelow(const std::string& sBase, const std::vector<std::string>& segments,
                                      size_t iFirst)
{
    std::string sPath = sBase;
    bool bExisting = true;
    for (size_t i = iFirst; i < segments.size(); ++i)
    {
        const std::string& segment = segments[i];
        std::string sChosen = segment;
        if (bExisting)
        {
            std::error_code ec;
            // An exact match wins and saves listing the folder.
            if (!fs::exists(fs::path(sPath) / segment, ec))
            {
                // The exact spelling is missing: take the first entry, in byte order, that
                // differs only in case, so every machine picks the same one.
                std::string sMatch;
                fs::directory_iterator it(sPath.empty() ? fs::path(".") : fs::path(sPath), ec);
                for (; !ec && it != fs::directory_iterator(); it.increment(ec))
                {
                    const std::string sEntry = it->path().filename().string();
                    if (EqualsNoCase(sEntry, segment) && (sMatch.empty() || sEntry < sMatch))
                        sMatch = sEntry;
                }
                // Nothing can exist below a missing entry, so the remaining segments are no longer
                // looked up.
                if (sMatch.empty())
                    bExisting = false;
                else
                    sChosen = sMatch;
            }
        }
        if (!sPath.empty() && sPath.back() != '/')
            sPath.push_back('/');
        sPath += sChosen;
    }
    return sPath;
}

// Relative names start in the data directory unless their first segment is a registered user
// folder. A name without segments, such as ".", gives the data directory itself. An empty result
// means the name was empty or refused, or that the directory it needs is not set.
std::string FileManager::ResolveAbsolutePath(const char* szName) const
{
    const std::string sName = szName ? szName : "";
    if (sName.empty())
        return std::string();
    const SplitName_s split = SplitName(sName);
    if (!split.m_bEscapes)
    {
        if (split.m_bAbsolute)
        {
            // An absolute path is taken only inside our own folders.
            size_t iShared = 0;
            // With the data directory "/game/data", the name "/game/data/maps/x" shares 2
            // segments, and only "maps/x" is matched without regard to case.
            if (StartsWithFolder(split.m_Segments, m_sDataDirectory, iShared))
                return ResolveBelow(m_sDataDirectory, split.m_Segments, iShared);
            if (StartsWithFolder(split.m_Segments, m_sUserDirectory, iShared))
                return ResolveBelow(m_sUserDirectory, split.m_Segments, iShared);
        }
        else if (!split.m_Segments.empty())
        {
            const auto it = m_UserFolders.find(ToLowerAscii(split.m_Segments[0]));
            if (it == m_UserFolders.end() || m_sUserDirectory.empty())
                return ResolveBelow(m_sDataDirectory, split.m_Segments, 0);
            // The user's own file first; then one the game ships under the same name (a
            // bundled map); a file not yet made goes to the user's folder.
            std::error_code ec;
            // Segment 0 is skipped because the registered spelling already stands for it in the
            // base.
            const std::string sUserPath =
                ResolveBelow(m_sUserDirectory + "/" + it->second, split.m_Segments, 1);
            if (fs::exists(sUserPath, ec))
                return sUserPath;
            const std::string sDataPath = ResolveBelow(m_sDataDirectory, split.m_Segments, 0);
            return fs::exists(sDataPath, ec) ? sDataPath : sUserPath;
        }
        else
            return m_sDataDirectory;
    }
    Vision::Error.Warning("FileManager : Refused the path '%s': it leads outside the game's folders",
                          sName.c_str());
    return std::string();
}

std::string FileManager::ResolveRelativePath(const char* szPath) const
{
    const std::string sPath = szPath ? szPath : "";
    // A relative path is taken from the current directory here, not from the data directory, and
    // inner ".." segments are folded away before the split.
    const SplitName_s split = SplitName(NormaliseDirectory(sPath));
    if (sPath.empty() || split.m_bEscapes)
        return std::string();
    size_t iShared = 0;
    if (StartsWithFolder(split.m_Segments, m_sDataDirectory, iShared))
        return JoinFrom(split.m_Segments, iShared);
    // The user directory itself has no folder segment to look up, hence the second test.
    if (StartsWithFolder(split.m_Segments, m_sUserDirectory, iShared) && iShared < split.m_Segments.size())
    {
        const auto it = m_UserFolders.find(ToLowerAscii(split.m_Segments[iShared]));
        if (it != m_UserFolders.end())
            return JoinFrom(split.m_Segments, iShared);
    }
    return std::string();
}

bool FileManager::Exists(const char* szName) const
{
    // Looks at the disk alone: an entry inside a map archive counts as absent, though ReadFile can
    // read it.
    const std::string sPath = ResolveAbsolutePath(szName);
    std::error_code ec;
    return !sPath.empty() && fs::exists(sPath, ec);
}

bool FileManager::ReadFile(const char* szName, std::string& sContent) const
{
    sContent.clear();
    const std::string sPath = ResolveAbsolutePath(szName);
    std::error_code ec;
    if (sPath.empty())
        return false;
    if (!fs::is_regular_file(sPath, ec))
    {
        // A side file of a map lives inside the map's archive: "<map file>/<entry name>".
        const fs::path path(sPath);
        // For an entry name the resolved path runs through the archive as if it were a folder, so
        // its parent is the archive file. Only one level is looked up: the last segment is the
        // entry name.
        const std::string sArchive = path.parent_path().string();
        if (!IsArchiveFile(sArchive.c_str()) || !fs::is_regular_file(sArchive, ec))
            return false;
        MapArchive map;
        if (!map.LoadFromFile(sArchive.c_str()))
            return false;
        const std::vector<uint8_t>* entry = map.GetEntry(path.filename().string());
        if (!entry)
            return false;
        // The entry belongs to the local map object, so its bytes are copied out before that goes
        // away.
        sContent.assign(entry->begin(), entry->end());
        return true;
    }
    std::ifstream in(sPath, std::ios::binary);
    if (!in)
        return false;
    sContent.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A failed read leaves no partial content with the caller.
    if (in.bad())
    {
        sContent.clear();
        return false;
    }
    return true;
}

bool FileManager::WriteFile(const char* szName, const std::string& sContent) const
{
    const std::string sName = szName ? szName : "";
    const SplitName_s split = SplitName(sName);
    // At least two segments are needed, the folder and something in it; "Maps" alone cannot be
    // written.
    const auto it = split.m_Segments.size() >= 2 ? m_UserFolders.find(ToLowerAscii(split.m_Segments[0]))
                                                 : m_UserFolders.end();
    if (split.m_bAbsolute || split.m_bEscapes || it == m_UserFolders.end() || m_sUserDirectory.empty())
    {
        Vision::Error.Warning("FileManager : Refused to write '%s': only the user's folders are written",
                              sName.c_str());
        return false;
    }
    // Matching the case on disk makes writing "maps/A.txt" replace an existing "a.txt" rather than
    // put a second file beside it.
    const std::string sPath = ResolveBelow(GetUserFolder(it->second.c_str(), true), split.m_Segments, 1);
    std::error_code ec;
    // The error is not tested here: without the folder the stream below fails to open, and that is
    // reported.
    fs::create_directories(fs::path(sPath).parent_path(), ec);
    // The content goes to a neighbouring file first, and the rename then puts it in place. If
    // writing fails, the earlier file is still there untouched.
    const std::string sTemporary = sPath + ".tmp";
    {
        std::ofstream out(sTemporary, std::ios::binary | std::ios::trunc);
        out.write(sContent.data(), static_cast<std::streamsize>(sContent.size()));
        // Closing flushes what is buffered, so the stream is tested only afterwards; a full disk
        // may show up no sooner.
        out.close();
        if (!out)
        {
            fs::remove(sTemporary, ec);
            Vision::Error.Warning("FileManager : Unable to write '%s'", sPath.c_str());
            return false;
        }
    }
    fs::rename(sTemporary, sPath, ec);
    if (ec)
    {
        fs::remove(sTemporary, ec);
        Vision::Error.Warning("FileManager : Unable to write '%s'", sPath.c_str());
        return false;
    }
    return true;
}

// Gives 0 for a file that cannot be read, but also for an empty one: the start value 0xFFFFFFFF is
// inverted unchanged to 0. A caller that must tell them apart has to ask otherwise.
uint32_t FileManager::GenerateCRC(const char* szName) const
{
    std::string sContent;
    if (!ReadFile(szName, sContent))
        return 0;
    uint32_t iCrc = 0xFFFFFFFFu;
    for (const char c : sContent)
        iCrc = CRC_TABLE[(iCrc ^ static_cast<uint8_t>(c)) & 0xFFu] ^ (iCrc >> 8);
    return iCrc ^ 0xFFFFFFFFu;
}

// Directories, user folders and archive extensions all return to their initial state, so they have
// to be set up again before names resolve.
void FileManager::Reset()
{
    *this = FileManager();
}
} // namespace Nimbral
