#pragma once
// Scene files: the engine's terrain plus the game's named chunks ("TERR", "WATR", "SCNR", ...),
// read from and written to a byte buffer or a file. Reading checks the whole file first (its
// header, every chunk's length and checksum, the terrain record) and applies nothing unless
// all of it is sound: then OnWorldInit fires, the terrain becomes the engine's terrain
// resource, the decoration's models are made by the factories registered by then (a scene
// without decoration leaves none), and every custom chunk is replayed, in file order, through
// VSceneLoader::OnCustomChunkSerialization. Writing asks the same callback's handlers for
// their chunks. The file format is described next to the reader.

#include "vision/VSceneChunkDataObject.h"

#include <cstdint>
#include <string>
#include <vector>

class VSceneFile
{
public:
    static constexpr uint32_t FORMAT_VERSION = 1;
    static constexpr uint32_t TERRAIN_CHUNK_ID = VSceneChunkDataObject_cl::MakeChunkID("VTRN");
    static constexpr uint32_t DECORATION_CHUNK_ID = VSceneChunkDataObject_cl::MakeChunkID("VDEC");

    // Checks and loads a scene; false with a warning naming the scene and the fault, and
    // nothing changed, when the bytes are not a sound scene file.
    static bool LoadFromBuffer(const uint8_t* pData, size_t iSize, const char* szName = "<memory>");
    static bool LoadFromFile(const char* szPath);

    // The current scene (the engine's terrain and the handlers' chunks) as a scene file.
    static std::vector<uint8_t> SaveToBuffer();
    static bool SaveToFile(const char* szPath);

    // Drops the engine's terrain and its decoration.
    static void Unload();

    // CRC-32 (the common reflected polynomial 0xEDB88320) of a byte range.
    static uint32_t Checksum(const uint8_t* pData, size_t iSize);
};
