/*
 * Turns scene bytes into the engine's current scene and back. Loading has two phases: the first
 * walks the chunks, verifies them and decodes terrain and decoration into locals, and the second
 * hands the results to the global managers and the chunk callback. Custom chunks stay as pointers
 * into the caller's buffer throughout, so that buffer must live until the load returns. Saving
 * gathers the engine's chunks, lets the callback's handlers append theirs to the same list, and
 * then writes header and chunks in one go. The file variants only move bytes between disk and the
 * buffer functions.
 */
#include "vision/VSceneFile.h"

#include "vision/VByteStream.h"
#include "vision/VEditableTerrain.h"
#include "vision/VSceneLoader.h"
#include "vision/VTerrainDecorationModel.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <array>
#include <fstream>
#include <iterator>

// Scene file layout (little-endian), version 1:
//   char[4]  magic "TVSC"
//   uint32   format version (1)
//   uint32   chunk count
//   chunks, count of them, in file order:
//     uint32  identifier (four letters, first letter in the high byte: "TERR" = 0x54455252)
//     uint32  payload length in bytes
//     uint32  CRC-32 of the payload
//     payload
//   nothing after the last chunk.
// The chunk "VTRN" (at most one) is the engine's terrain record (VEditableTerrain::ReadRecord),
// the chunk "VDEC" (at most one, only with a terrain) its decoration
// (VTerrainDecorationModelManager::ReadRecord); every other chunk belongs to whichever handler
// of the custom-chunk callback knows it.
namespace
{
constexpr uint8_t MAGIC[4] = {'T', 'V', 'S', 'C'};
// Identifier, length and CRC, 4 bytes each: the least a chunk can take, with an empty payload.
constexpr size_t CHUNK_HEADER_BYTES = 12;

// Each entry is a byte value after eight steps of the reflected division. For 128, seven shifts
// leave 1 and the eighth yields the polynomial itself, so entry 128 is 0xEDB88320.
std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// A custom chunk waiting for replay. It points into the caller's buffer and owns nothing.
struct ParsedChunk
{
    uint32_t m_iID;
    const uint8_t* m_pData;
    size_t m_iSize;
};

// Returns false in every case, so a check can return its result directly. The message promises
// that nothing was loaded, so call it only before the apply phase begins.
bool Refuse(const char* szName, const std::string& sReason)
{
    Vision::Error.Warning("VSceneFile: cannot load scene '%s': %s; nothing was loaded", szName, sReason.c_str());
    return false;
}
} // namespace

namespace
{
// Eight tables, so that eight bytes cost eight independent look-ups instead of a chain of eight
// (a save game is checked whole before it loads): table k gives the CRC of a byte followed by
// k zero bytes.
std::array<std::array<uint32_t, 256>, 8> MakeCrcSlices()
{
    std::array<std::array<uint32_t, 256>, 8> slices{};
    slices[0] = MakeCrcTable();
    // Each table extends the one before it by one zero byte, so they must be filled in rising
    // order of k.
    for (size_t k = 1; k < 8; ++k)
        for (size_t i = 0; i < 256; ++i)
            slices[k][i] = (slices[k - 1][i] >> 8) ^ slices[0][slices[k - 1][i] & 0xFFu];
    return slices;
}
} // namespace

uint32_t VSceneFile::Checksum(const uint8_t* pData, size_t iSize)
{
    // Built on the first call and kept for all later ones.
    static const std::array<std::array<uint32_t, 256>, 8> t = MakeCrcSlices();
    uint32_t crc = 0xFFFFFFFFu;
    size_t i = 0;
    // Whole groups of eight go through the tables and the rest byte by byte: 20 bytes take two
    // rounds here and four single steps below.
    for (; i + 8 <= iSize; i += 8)
    {
        const uint8_t* p = pData + i;
        // The running CRC is four bytes wide, so it mixes into the first four bytes only. They are
        // assembled low byte first, which gives the same result on any host byte order.
        const uint32_t lo = crc ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                   static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        // The table number is how many bytes of the group follow: p[0] has seven after it and uses
        // t[7], p[7] has none and uses t[0].
        crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; i < iSize; ++i)
        crc = t[0][(crc ^ pData[i]) & 0xFFu] ^ (crc >> 8);
    // An empty range never reads pData and gives 0, as the start value and this final inversion
    // cancel out.
    return crc ^ 0xFFFFFFFFu;
}

bool VSceneFile::LoadFromBuffer(const uint8_t* pData, size_t iSize, const char* szName)
{
    if (!szName)
        szName = "";
    if (!pData && iSize > 0)
        return Refuse(szName, "no data");
    VByteReader r(pData, iSize);
    const uint8_t* magic = r.Bytes(4);
    if (!magic || magic[0] != MAGIC[0] || magic[1] != MAGIC[1] || magic[2] != MAGIC[2] || magic[3] != MAGIC[3])
        return Refuse(szName, "not a scene file (bad header)");
    const uint32_t version = r.U32();
    if (r.IsFailed())
        return Refuse(szName, "truncated header");
    if (version != FORMAT_VERSION)
        return Refuse(szName, "unsupported format version " + std::to_string(version));
    const uint32_t count = r.U32();
    if (r.IsFailed())
        return Refuse(szName, "truncated header");
    // Dividing avoids the overflow that count times 12 could cause, and bounds the reserve below.
    // With 30 bytes left, 30 / 12 = 2, so a count of 3 is refused.
    if (count > r.GetBytesLeft() / CHUNK_HEADER_BYTES)
        return Refuse(szName, "chunk count " + std::to_string(count) + " larger than the file can hold");

    std::vector<ParsedChunk> chunks;
    chunks.reserve(count);
    const uint8_t* terrainRecord = nullptr;
    size_t terrainSize = 0;
    // A flag rather than the pointer marks the chunk as seen, since an empty payload may come back
    // as null.
    bool hasDecoration = false;
    const uint8_t* decorationRecord = nullptr;
    size_t decorationSize = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t id = r.U32();
        const uint32_t length = r.U32();
        const uint32_t crc = r.U32();
        const uint8_t* payload = r.IsFailed() ? nullptr : r.Bytes(length);
        // A null payload means truncation only if bytes were expected; the reader's failure state
        // is tested separately for a chunk whose length reads as 0.
        if (!payload && length > 0)
            return Refuse(szName, "chunk " + std::to_string(i) + " truncated");
        if (r.IsFailed())
            return Refuse(szName, "chunk " + std::to_string(i) + " truncated");
        if (Checksum(payload, length) != crc)
            return Refuse(szName, "chunk " + std::to_string(i) + " corrupted (checksum mismatch)");
        // The engine's own two chunks are picked out here and never reach the custom-chunk
        // handlers.
        if (id == TERRAIN_CHUNK_ID)
        {
            if (terrainRecord)
                return Refuse(szName, "more than one terrain chunk");
            terrainRecord = payload;
            terrainSize = length;
        }
        else if (id == DECORATION_CHUNK_ID)
        {
            if (hasDecoration)
                return Refuse(szName, "more than one decoration chunk");
            hasDecoration = true;
            decorationRecord = payload;
            decorationSize = length;
        }
        else
            chunks.push_back({id, payload, length});
    }
    if (r.GetBytesLeft() != 0)
        return Refuse(szName, "unexpected bytes after the last chunk");

    // Decoded into locals, so a bad decoration record can still refuse the scene after the terrain
    // was read.
    VSmartPtr<VEditableTerrain> terrain;
    if (terrainRecord)
    {
        std::string error;
        terrain = VEditableTerrain::ReadRecord(terrainRecord, terrainSize, error);
        if (!terrain)
            return Refuse(szName, error);
    }
    std::vector<VTerrainDecorationGroup> decoration;
    if (hasDecoration)
    {
        std::string error;
        if (!VTerrainDecorationModelManager::ReadRecord(
                decorationRecord, decorationSize, terrain ? terrain->GetSectorCount() : 0, decoration, error))
            return Refuse(szName, error);
    }

    // Everything checked: apply.
    Vision::Callbacks.OnWorldInit.TriggerCallbacks();
    // Also called with null, when the scene has no terrain chunk.
    VTerrainManager::GlobalManager().SetTerrain(terrain);
    // The factories joined on OnWorldInit are asked for the decoration's models.
    VTerrainDecorationModelManager::GlobalManager().SetGroups(std::move(decoration));
    // Replayed last, so handlers run with the new terrain and decoration already handed to their
    // managers.
    for (const ParsedChunk& chunk : chunks)
    {
        VSceneChunkDataObject_cl data(&VSceneLoader::OnCustomChunkSerialization, chunk.m_iID, chunk.m_pData,
                                      chunk.m_iSize);
        VSceneLoader::OnCustomChunkSerialization.TriggerCallbacks(&data);
    }
    return true;
}

bool VSceneFile::LoadFromFile(const char* szPath)
{
    // Binary mode matters: newline translation would shift lengths and break checksums.
    std::ifstream in(szPath ? szPath : "", std::ios::binary);
    if (!in)
    {
        Vision::Error.Warning("VSceneFile: cannot open scene '%s'", szPath ? szPath : "");
        return false;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadFromBuffer(bytes.data(), bytes.size(), szPath);
}

std::vector<uint8_t> VSceneFile::SaveToBuffer()
{
    std::vector<VSceneChunkDataObject_cl::Chunk_s> chunks;
    // Decoration is looked at only inside this branch, so a scene without terrain never gets a
    // decoration chunk.
    if (VEditableTerrain* terrain = VTerrainManager::GlobalManager().GetResourceByIndex(0))
    {
        chunks.push_back({TERRAIN_CHUNK_ID, {}});
        terrain->WriteRecord(chunks.back().m_Data);
        const VTerrainDecorationModelManager& decoration = VTerrainDecorationModelManager::GlobalManager();
        if (!decoration.GetGroups().empty())
        {
            chunks.push_back({DECORATION_CHUNK_ID, {}});
            decoration.WriteRecord(chunks.back().m_Data);
        }
    }
    // Handlers append to the list that already holds the engine's chunks. The chunk count is final
    // only after this call, so the header is written afterwards.
    VSceneChunkDataObject_cl data(&VSceneLoader::OnCustomChunkSerialization, &chunks);
    VSceneLoader::OnCustomChunkSerialization.TriggerCallbacks(&data);

    VByteWriter w;
    w.Bytes(MAGIC, sizeof(MAGIC));
    w.U32(FORMAT_VERSION);
    w.U32(static_cast<uint32_t>(chunks.size()));
    for (const VSceneChunkDataObject_cl::Chunk_s& chunk : chunks)
    {
        w.U32(chunk.m_iID);
        w.U32(static_cast<uint32_t>(chunk.m_Data.size()));
        w.U32(Checksum(chunk.m_Data.data(), chunk.m_Data.size()));
        w.Bytes(chunk.m_Data.data(), chunk.m_Data.size());
    }
    return std::move(w.Data());
}

bool VSceneFile::SaveToFile(const char* szPath)
{
    // The scene is gathered in full before opening the file truncates its old contents.
    const std::vector<uint8_t> bytes = SaveToBuffer();
    std::ofstream out(szPath ? szPath : "", std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open skips the write and ends in this same warning.
    if (!out)
    {
        Vision::Error.Warning("VSceneFile: cannot write scene '%s'", szPath ? szPath : "");
        return false;
    }
    return true;
}

// Clears the two managers only; no chunk handler is called.
void VSceneFile::Unload()
{
    VTerrainManager::GlobalManager().RemoveAllTerrains();
    VTerrainDecorationModelManager::GlobalManager().RemoveAllGroups();
}
