/*
 * Holds a whole text in memory and hands it out line by line from a moving position. Open and
 * SetText both replace the text and restart the reading.
 */
#include "nimbral/TextReader.h"

#include "nimbral/FileManager.h"

namespace Nimbral
{
bool TextReader::Open(const char* szName)
{
    std::string sText;
    const bool bRead = FileManager::Instance().ReadFile(szName, sText);
    // Runs after a failed read too, so lines of an earlier file are not served again.
    SetText(std::move(sText));
    return bRead;
}

void TextReader::SetText(std::string sText)
{
    m_sText = std::move(sText);
    // Skips a UTF-8 byte order mark, which would otherwise stick to the first line.
    m_iPos = m_sText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

bool TextReader::ReadLine(std::string& sLine)
{
    sLine.clear();
    if (m_iPos >= m_sText.size())
        return false;
    size_t iEnd = m_sText.find_first_of("\r\n", m_iPos);
    if (iEnd == std::string::npos)
        iEnd = m_sText.size();
    else if (m_sText[iEnd] == '\r' && iEnd + 1 < m_sText.size() && m_sText[iEnd + 1] == '\n')
        iEnd += 2;
    else
        iEnd += 1;
    // The line keeps its ending: "a\r\n\nb" reads as "a\r\n", "\n" and "b".
    sLine.assign(m_sText, m_iPos, iEnd - m_iPos);
    m_iPos = iEnd;
    return true;
}

std::string TextReader::StripLineEnd(const std::string& sLine)
{
    size_t iLength = sLine.size();
    if (iLength >= 2 && sLine[iLength - 2] == '\r' && sLine[iLength - 1] == '\n')
        iLength -= 2;
    else if (iLength >= 1 && (sLine[iLength - 1] == '\n' || sLine[iLength - 1] == '\r'))
        iLength -= 1;
    return sLine.substr(0, iLength);
}
} // namespace Nimbral
