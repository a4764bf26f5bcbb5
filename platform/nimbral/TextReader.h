#pragma once
// Reads a text file line by line through the file manager. Each line comes with the line end it
// had ("\r\n", "\n", "\r" or none for an unterminated last line), as the files were written on
// several systems; callers strip what they do not want. A leading UTF-8 byte-order mark is
// dropped.

#include <string>

namespace Nimbral
{
class TextReader
{
public:
    // False when the file cannot be read (then no lines follow).
    bool Open(const char* szName);
    // Reads the text itself instead of a file.
    void SetText(std::string sText);
    // The next line with its line end; false at the end of the text.
    bool ReadLine(std::string& sLine);

    // The line without one trailing "\r\n", "\n" or "\r".
    static std::string StripLineEnd(const std::string& sLine);

private:
    std::string m_sText;
    size_t m_iPos = 0;
};
} // namespace Nimbral
