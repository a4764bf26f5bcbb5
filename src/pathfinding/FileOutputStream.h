#pragma once
// A navigation-library output stream onto an open file: every piece is written and flushed at
// once; the file closes with the stream.

#include "navigation/iOutputStream.h"

#include <cstdio>

namespace TorvaneBase
{
class FileOutputStream : public Navigation::iOutputStream
{
public:
    // Takes ownership of the file.
    explicit FileOutputStream(FILE* pFile) : m_pFile(pFile) {}
    ~FileOutputStream() override;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    void Put(const char* pData, uint32_t iSize) override;
    // False once a write has failed.
    bool IsGood() const { return m_bGood; }

private:
    FILE* m_pFile;
    bool m_bGood = true;
};
} // namespace TorvaneBase
