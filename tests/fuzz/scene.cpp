// Scene files (the "world.vscene" of a map), loaded as a world is loaded: the bundled game
// started, its managers listening for their chunks. The first byte, when odd, has the chunk
// checksums set right before loading, so mutated chunk bodies reach the chunk readers instead of
// stopping at the checksum. A refused scene leaves no world; an accepted one saves a scene that
// loads again and saves to the same bytes.

#include "FuzzSupport.h"

#include "nimbral/GameManager.h"
#include "vision/VSceneFile.h"

#include <cstring>

namespace
{
std::vector<uint8_t> g_Scene;

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Sets every chunk's checksum that lies within the bytes to that of its payload.
void FixChecksums(std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 12)
        return;
    size_t at = 12;
    for (uint32_t i = 0, count = U32(bytes.data() + 8); i < count && bytes.size() - at >= 12; ++i)
    {
        const uint32_t length = U32(bytes.data() + at + 4);
        if (bytes.size() - at - 12 < length)
            return;
        const uint32_t crc = VSceneFile::Checksum(bytes.data() + at + 12, length);
        for (int b = 0; b < 4; ++b)
            bytes[at + 8 + size_t(b)] = uint8_t(crc >> (8 * b));
        at += 12 + length;
    }
}

bool LoadWorld()
{
    Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    game.SetSceneFunctions([](const char*)
                           { return VSceneFile::LoadFromBuffer(g_Scene.data(), g_Scene.size(), "fuzz"); },
                           &VSceneFile::Unload);
    return game.LoadWorld("castle");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::StartBundledGame("scene");
    const uint8_t iMode = FuzzSupport::TakeSelector(pData, iSize);
    g_Scene.assign(pData, pData + iSize);
    if (iMode & 1)
        FixChecksums(g_Scene);
    Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    if (!LoadWorld())
    {
        FUZZ_CHECK("scene", !game.IsWorldLoaded());
        return 0;
    }
    const std::vector<uint8_t> first = VSceneFile::SaveToBuffer();
    game.UnloadWorld();
    g_Scene = first;
    FUZZ_CHECK("scene", LoadWorld());
    FuzzSupport::ExpectSameBytes("scene", "loaded scene saved again", first, VSceneFile::SaveToBuffer());
    game.UnloadWorld();
    return 0;
}
