#pragma once
// A byte sink the navigation library saves meshes to; the caller implements it (a file, a
// buffer). Put is called any number of times with consecutive pieces of the output.

#include <cstdint>

namespace Navigation
{
class iOutputStream
{
public:
    virtual ~iOutputStream() = default;
    virtual void Put(const char* pData, uint32_t iSize) = 0;
};
} // namespace Navigation
