/*
 * Puts a 16-byte header in front of an engine archive and checks that header when the file is read
 * back. Wrap builds the bytes in memory; ReadFile loads a file whole, and Open then sorts the
 * bytes into a status and, where they pass, a view of the archive.
 */
#include "nimbral/FileEnvelope.h"

#include "vision/VByteStream.h"
#include "vision/VSceneFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Nimbral
{
namespace
{
constexpr uint8_t ARCHIVE_MAGIC[4] = {'T', 'V', 'A', 'R'};
// The checksum covers everything after its own field.
constexpr size_t CHECKED_FROM = 12;
} // namespace

std::vector<uint8_t> FileEnvelope::Wrap(const uint8_t* pArchive, size_t iArchiveSize,
                                        uint32_t iMapChecksum) const
{
    std::vector<uint8_t> bytes;
    bytes.reserve(HEADER_SIZE + iArchiveSize);
    bytes.insert(bytes.end(), m_Magic, m_Magic + 4);
    VAppendU32LE(bytes, m_iVersion);
    VAppendU32LE(bytes, 0); // the checksum, once the rest is there
    VAppendU32LE(bytes, iMapChecksum);
    if (iArchiveSize > 0)
        bytes.insert(bytes.end(), pArchive, pArchive + iArchiveSize);
    const uint32_t iChecksum = VSceneFile::Checksum(bytes.data() + CHECKED_FROM, bytes.size() - CHECKED_FROM);
    // The field at offset 8 is filled low byte first, as VReadU32LE reads it: 0x11223344 is stored
    // as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = static_cast<uint8_t>(iChecksum >> (8 * i));
    return bytes;
}

FileEnvelope::Contents_s FileEnvelope::Open(const std::vector<uint8_t>& bytes) const
{
    Contents_s contents;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), ARCHIVE_MAGIC, 4) == 0)
    {
        // Written before the envelope: nothing to check it against.
        contents.m_eStatus = UNENVELOPED;
        contents.m_pArchive = bytes.data();
        contents.m_iArchiveSize = bytes.size();
        return contents;
    }
    if (bytes.size() < 4 || std::memcmp(bytes.data(), m_Magic, 4) != 0)
    {
        contents.m_eStatus = NOT_THIS_KIND;
        return contents;
    }
    if (bytes.size() < HEADER_SIZE)
    {
        contents.m_eStatus = CUT_SHORT;
        return contents;
    }
    contents.m_iVersion = VReadU32LE(bytes.data() + 4);
    if (contents.m_iVersion == 0)
    {
        contents.m_eStatus = VERSION_ZERO;
        return contents;
    }
    // Tested before the checksum, so a file of a newer version is reported as such and not as
    // damaged.
    if (contents.m_iVersion > m_iVersion)
    {
        contents.m_eStatus = NEWER_VERSION;
        return contents;
    }
    if (VSceneFile::Checksum(bytes.data() + CHECKED_FROM, bytes.size() - CHECKED_FROM) !=
        VReadU32LE(bytes.data() + 8))
    {
        contents.m_eStatus = DAMAGED;
        return contents;
    }
    contents.m_eStatus = OPENED;
    contents.m_bHasMapChecksum = true;
    contents.m_iMapChecksum = VReadU32LE(bytes.data() + 12);
    // The archive is not copied: the caller must keep the bytes alive and unchanged while using
    // it. A file of exactly 16 bytes gives an archive of size 0.
    contents.m_pArchive = bytes.data() + HEADER_SIZE;
    contents.m_iArchiveSize = bytes.size() - HEADER_SIZE;
    return contents;
}

FileEnvelope::ReadStatus_e FileEnvelope::ReadFile(const char* szPath, std::vector<uint8_t>& bytes,
                                                  int& iErrno)
{
    FILE* pFile = std::fopen(szPath ? szPath : "", "rb");
    if (!pFile)
    {
        iErrno = errno;
        return NOT_OPENED;
    }
    uint8_t chunk[65536];
    size_t iGot;
    // Chunks are appended, so anything already in the vector stays in front. After a read error,
    // the bytes read up to then remain.
    while ((iGot = std::fread(chunk, 1, sizeof(chunk), pFile)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + iGot);
    const bool bError = std::ferror(pFile) != 0;
    std::fclose(pFile);
    return bError ? READ_ERROR : READ;
}
} // namespace Nimbral
