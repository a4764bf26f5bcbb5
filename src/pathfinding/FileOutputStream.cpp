/*
 * Writes each piece straight to the owned file; one short write clears the good flag, and nothing
 * here restores it.
 */
#include "pathfinding/FileOutputStream.h"

namespace TorvaneBase
{
FileOutputStream::~FileOutputStream()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

void FileOutputStream::Put(const char* pData, uint32_t iSize)
{
    if (!m_pFile || (iSize > 0 && !pData))
        return;
    if (std::fwrite(pData, 1, iSize, m_pFile) != iSize)
        m_bGood = false;
    std::fflush(m_pFile);
}
} // namespace TorvaneBase
