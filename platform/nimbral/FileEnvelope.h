#pragma once
// The envelope that the game's own files put around an engine archive: saved games ("TSAV") and
// replays ("TRPL") are both written and read through it, each with its own magic and version.
//
// Layout, little-endian:
//   magic      4 bytes, the kind of file
//   version    uint32, the envelope version of that kind (1 to the kind's newest)
//   checksum   uint32, CRC-32 (reflected polynomial 0xEDB88320, VSceneFile::Checksum) of every
//              byte after this field
//   map        uint32, the checksum of the map file the content was made on (0: a world without
//              a map file)
//   archive    the engine archive, to the end of the file
// A file that starts with the archive's own header ("TVAR") predates the envelope: it opens as
// it stands, unchecked and without a map checksum. Open checks the rest in the order above and
// names the first fault; what each fault is called is the caller's, per kind of file.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Nimbral
{
class FileEnvelope
{
public:
    static constexpr size_t HEADER_SIZE = 16;

    enum Status_e
    {
        // Sound: the archive and the map checksum are those of the envelope.
        OPENED,
        // The bare archive of a file from before the envelope.
        UNENVELOPED,
        // Neither this kind's magic nor the archive's header.
        NOT_THIS_KIND,
        // This kind's magic, but shorter than the header.
        CUT_SHORT,
        VERSION_ZERO,
        // A version above the kind's newest (in Contents_s::m_iVersion).
        NEWER_VERSION,
        // The checksum does not match the bytes after it.
        DAMAGED
    };

    // What Open found; the archive points into the bytes given to it.
    struct Contents_s
    {
        Status_e m_eStatus = NOT_THIS_KIND;
        uint32_t m_iVersion = 0;
        bool m_bHasMapChecksum = false;
        uint32_t m_iMapChecksum = 0;
        const uint8_t* m_pArchive = nullptr;
        size_t m_iArchiveSize = 0;
    };

    // What ReadFile found.
    enum ReadStatus_e
    {
        READ,
        // fopen failed; the errno it left is given.
        NOT_OPENED,
        // The file opened but reading it failed (a folder, an I/O error).
        READ_ERROR
    };

    // The kind of file: its four-byte magic and its newest envelope version.
    constexpr FileEnvelope(const char (&szMagic)[5], uint32_t iVersion)
        : m_Magic{static_cast<uint8_t>(szMagic[0]), static_cast<uint8_t>(szMagic[1]),
                  static_cast<uint8_t>(szMagic[2]), static_cast<uint8_t>(szMagic[3])},
          m_iVersion(iVersion)
    {
    }

    // The file's bytes: the header of the newest version with the map checksum, then the archive.
    std::vector<uint8_t> Wrap(const uint8_t* pArchive, size_t iArchiveSize, uint32_t iMapChecksum) const;
    // Checks the envelope of a whole file's bytes (see above).
    Contents_s Open(const std::vector<uint8_t>& bytes) const;

    uint32_t GetVersion() const { return m_iVersion; }

    // Reads a whole file into bytes; on NOT_OPENED iErrno is fopen's errno.
    static ReadStatus_e ReadFile(const char* szPath, std::vector<uint8_t>& bytes, int& iErrno);

private:
    uint8_t m_Magic[4];
    uint32_t m_iVersion;
};
} // namespace Nimbral
