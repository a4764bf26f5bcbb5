/*
 * Writes and reads map archives and starts a map's scene from one. Loading runs from LoadMapScene
 * through LoadFromFile to LoadFromBuffer, which checks the bytes with a bounds-checked Reader and
 * fills a local map before touching the stored entries. LoadMapScene then hands the scene entry to
 * VSceneFile and, once that succeeds, reports checksum and path to the game manager. Saving walks
 * the entries in name order, so equal contents give equal bytes and an equal checksum.
 */
#include "nimbral/MapArchive.h"

#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace Nimbral
{
namespace
{
constexpr uint8_t MAGIC[4] = {'T', 'M', 'A', 'P'};

// Appends the lowest byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads little-endian values from a byte range, refusing to pass its end.
class Reader
{
public:
    Reader(const uint8_t* pData, size_t iSize) : m_pData(pData), m_iSize(iSize) {}
    bool U16(uint16_t& value)
    {
        // Compares with the bytes left instead of adding to m_iPos, because a sum with a large
        // count could wrap. The subtraction cannot wrap, as m_iPos moves forward only after this
        // test and so stays within m_iSize.
        if (m_iSize - m_iPos < 2)
            return false;
        value = static_cast<uint16_t>(m_pData[m_iPos] | (m_pData[m_iPos + 1] << 8));
        m_iPos += 2;
        return true;
    }
    bool U32(uint32_t& value)
    {
        if (m_iSize - m_iPos < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(m_pData[m_iPos + i]) << (8 * i);
        m_iPos += 4;
        return true;
    }
    // Returns a pointer into the caller's buffer, not a copy, so it holds just as long as that
    // buffer does. On null the position is unchanged.
    const uint8_t* Bytes(size_t iCount)
    {
        if (m_iSize - m_iPos < iCount)
            return nullptr;
        const uint8_t* bytes = m_pData + m_iPos;
        m_iPos += iCount;
        return bytes;
    }
    bool AtEnd() const { return m_iPos == m_iSize; }

private:
    const uint8_t* m_pData;
    size_t m_iSize;
    size_t m_iPos = 0;
};

// Entry names are plain relative names: no folders above, no absolute paths.
bool IsPlainName(const std::string& sName)
{
    // The ".." test looks at the whole name, so "a..b" is refused as well as "../a".
    if (sName.empty() || sName[0] == '/' || sName[0] == '\\' || sName.find("..") != std::string::npos)
        return false;
    // The cast keeps UTF-8 bytes of 0x80 and up acceptable where char is signed; without it they
    // would compare as negative and count as control characters.
    for (char c : sName)
        if (static_cast<unsigned char>(c) < 32 || c == ':')
            return false;
    return true;
}
} // namespace

const std::vector<uint8_t>* MapArchive::GetEntry(const std::string& sName) const
{
    auto it = m_Entries.find(sName);
    return it == m_Entries.end() ? nullptr : &it->second;
}

std::vector<uint8_t> MapArchive::SaveToBuffer() const
{
    std::vector<uint8_t> out(MAGIC, MAGIC + 4);
    PutU32(out, FORMAT_VERSION);
    PutU32(out, static_cast<uint32_t>(m_Entries.size()));
    for (const auto& [name, data] : m_Entries)
    {
        // The name length goes out as two bytes, low one first, to match Reader::U16.
        out.push_back(static_cast<uint8_t>(name.size()));
        out.push_back(static_cast<uint8_t>(name.size() >> 8));
        out.insert(out.end(), name.begin(), name.end());
        PutU32(out, static_cast<uint32_t>(data.size()));
        PutU32(out, VSceneFile::Checksum(data.data(), data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    // The checksum is computed before PutU32 appends to the buffer, so it covers everything up to
    // its own field and not the field itself.
    PutU32(out, VSceneFile::Checksum(out.data(), out.size()));
    return out;
}

bool MapArchive::SaveToFile(const char* szPath) const
{
    const std::vector<uint8_t> bytes = SaveToBuffer();
    std::ofstream out(szPath ? szPath : "", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
    {
        Vision::Error.Warning("MapArchive : Unable to write the map '%s'", szPath ? szPath : "");
        return false;
    }
    return true;
}

// A refused buffer leaves the entries and checksum of an earlier load in place; just the error
// text changes. The members are replaced at the end, after the last check has passed.
bool MapArchive::LoadFromBuffer(const uint8_t* pData, size_t iSize, const char* szName)
{
    m_sError.clear();
    auto refuse = [this, szName](const char* szReason)
    {
        Vision::Error.Warning("MapArchive : The map '%s' is damaged (%s); not loaded", szName, szReason);
        m_sError = std::string("the map file '") + (szName ? szName : "") + "' is damaged (" + szReason + ")";
        return false;
    };
    Reader reader(pData, iSize);
    const uint8_t* magic = reader.Bytes(4);
    uint32_t version = 0, count = 0;
    if (!magic || std::memcmp(magic, MAGIC, 4) != 0 || !reader.U32(version))
        return refuse("not a map file");
    if (version < 1 || version > FORMAT_VERSION)
        return refuse("unknown version");
    // A first-format file has no checksum field: its map checksum is the CRC of the whole file.
    uint32_t iMapChecksum = 0;
    if (version < 2)
        iMapChecksum = VSceneFile::Checksum(pData, iSize);
    else
    {
        // The file checksum first: nothing of a changed file is looked at.
        if (iSize < 16)
            return refuse("truncated");
        // Sizes below 16 (magic, version, count and checksum, four bytes apiece) are already
        // refused, so iSize - 4 cannot wrap.
        uint32_t fileChecksum = 0;
        Reader(pData + iSize - 4, 4).U32(fileChecksum);
        if (VSceneFile::Checksum(pData, iSize - 4) != fileChecksum)
            return refuse("checksum mismatch");
        // The field itself is the map's checksum (the CRC of a file that ends in its own CRC is
        // the same for every file).
        iMapChecksum = fileChecksum;
        // Restarts over a range without the trailing checksum, so no entry can read into it and
        // AtEnd means the entries stop exactly where it begins. The 8 bytes skipped are the magic
        // and version; a version 1 file goes on with the first reader, which already stands there.
        reader = Reader(pData, iSize - 4);
        reader.Bytes(8);
    }
    if (!reader.U32(count))
        return refuse("truncated");
    std::map<std::string, std::vector<uint8_t>> entries;
    // The count is not used to reserve memory: one that is too large fails as truncated when the
    // bytes run out.
    for (uint32_t i = 0; i < count; ++i)
    {
        uint16_t nameLength = 0;
        uint32_t size = 0, checksum = 0;
        const uint8_t* name = reader.U16(nameLength) ? reader.Bytes(nameLength) : nullptr;
        if (!name || !reader.U32(size) || !reader.U32(checksum))
            return refuse("truncated");
        const std::string entryName(reinterpret_cast<const char*>(name), nameLength);
        // A repeated name is refused because the later entry would otherwise silently replace the
        // earlier one.
        if (!IsPlainName(entryName) || entries.count(entryName))
            return refuse("bad entry name");
        const uint8_t* bytes = reader.Bytes(size);
        if (!bytes)
            return refuse("truncated");
        if (VSceneFile::Checksum(bytes, size) != checksum)
            return refuse("checksum mismatch");
        entries[entryName].assign(bytes, bytes + size);
    }
    if (!reader.AtEnd())
        return refuse("bytes after the last entry");
    m_Entries = std::move(entries);
    m_iFileChecksum = iMapChecksum;
    return true;
}

bool MapArchive::LoadFromFile(const char* szPath)
{
    std::ifstream in(szPath ? szPath : "", std::ios::binary);
    if (!in)
    {
        Vision::Error.Warning("MapArchive : Unable to open the map '%s'", szPath ? szPath : "");
        m_sError = std::string("the map file '") + (szPath ? szPath : "") + "' cannot be opened";
        return false;
    }
    // Read in one piece: a world load reads its map more than once, and a byte at a time through
    // the stream buffer was a tenth of loading a saved game.
    std::vector<uint8_t> bytes;
    in.seekg(0, std::ios::end);
    const std::streamoff iSize = in.tellg();
    in.seekg(0, std::ios::beg);
    // An empty file, or a failed tellg (-1), leaves the buffer empty, and LoadFromBuffer then
    // refuses it as no map file.
    if (iSize > 0)
    {
        bytes.resize(static_cast<size_t>(iSize));
        in.read(reinterpret_cast<char*>(bytes.data()), iSize);
        // Cuts the buffer to what was really read, so a short read is checked as a shorter file
        // and not padded with zeros.
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    return LoadFromBuffer(bytes.data(), bytes.size(), szPath);
}

// "arena" gives "Maps/arena.trmap", "sub/arena" gives "sub/arena.trmap", and "arena.trmap" gains
// just the folder. The extension must follow at least one character and match in case.
std::string MapArchive::GetMapFileName(const char* szMapName)
{
    const std::string name = szMapName ? szMapName : "";
    const bool hasFolder = name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
    const bool hasExtension = name.size() > 6 && name.compare(name.size() - 6, 6, EXTENSION) == 0;
    return (hasFolder ? "" : "Maps/") + name + (hasExtension ? "" : EXTENSION);
}

bool MapArchive::LoadMapScene(const char* szMapName)
{
    GameManager& game = GameManager::Instance();
    const std::string fileName = GetMapFileName(szMapName);
    const std::string path = FileManager::Instance().ResolveAbsolutePath(fileName.c_str());
    // Passing an error code makes exists() report a file system error through it instead of
    // throwing, so such a path ends up as not found.
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error))
    {
        game.SetLastError("the map '" + std::string(szMapName ? szMapName : "") + "' was not found (no " +
                          fileName + " in the data or user folder)");
        return false;
    }
    MapArchive map;
    if (!map.LoadFromFile(path.c_str()))
    {
        game.SetLastError(map.GetError());
        return false;
    }
    const std::vector<uint8_t>* scene = map.GetEntry(SCENE_ENTRY);
    if (!scene)
    {
        Vision::Error.Warning("MapArchive : The map '%s' holds no scene; not loaded", path.c_str());
        game.SetLastError("the map file '" + path + "' holds no scene");
        return false;
    }
    // The scene bytes belong to the local archive, so the pointer is good until this function
    // returns.
    if (!VSceneFile::LoadFromBuffer(scene->data(), scene->size(), path.c_str()))
    {
        game.SetLastError("the scene of the map file '" + path + "' is damaged");
        return false;
    }
    // Checksum and mount come after the last failure exit, so a failed load does not set them for
    // a map that was not loaded.
    game.SetMapChecksum(map.GetFileChecksum());
    // The loaded map stays mounted, so the game's scripts read its side files (the briefing,
    // the objective texts) by their plain names.
    game.MountMap(path.c_str());
    return true;
}
} // namespace Nimbral
