// Map files (".trmap"), read as the game reads a map: the whole file checked before any entry is
// used. A refused file leaves the archive as it was; an accepted one writes a file that reads
// back to the same entries and writes again to the same bytes (entries are kept by name, so a
// file listing them out of order is written sorted).

#include "FuzzSupport.h"

#include "nimbral/MapArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::QuietLog();
    Nimbral::MapArchive archive;
    archive.SetEntry("kept.bin", {1, 2, 3});
    const auto before = archive.GetEntries();
    if (!archive.LoadFromBuffer(pData, iSize, "fuzz"))
    {
        FUZZ_CHECK("maparchive", archive.GetEntries() == before);
        return 0;
    }
    const std::vector<uint8_t> written = archive.SaveToBuffer();
    Nimbral::MapArchive again;
    FUZZ_CHECK("maparchive", again.LoadFromBuffer(written.data(), written.size(), "written"));
    FUZZ_CHECK("maparchive", again.GetEntries() == archive.GetEntries());
    FuzzSupport::ExpectSameBytes("maparchive", "map written twice", written, again.SaveToBuffer());
    return 0;
}
