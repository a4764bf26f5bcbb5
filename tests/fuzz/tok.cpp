// "tok" navigation meshes, loaded as the path finding manager loads its mesh file: through the
// navigation root. A mesh that loads saves to a file that loads again and saves to the same bytes.

#include "FuzzSupport.h"

#include "navigation/Mesh.h"
#include "navigation/Root.h"
#include "navigation/iOutputStream.h"

#include <memory>

namespace
{
class ByteSink : public Navigation::iOutputStream
{
public:
    void Put(const char* pData, uint32_t iSize) override
    {
        m_Bytes.insert(m_Bytes.end(), pData, pData + iSize);
    }
    std::vector<uint8_t> m_Bytes;
};

std::vector<uint8_t> Save(const Navigation::Mesh& mesh)
{
    ByteSink sink;
    FUZZ_CHECK("tok", mesh.Save("tok", sink));
    return sink.m_Bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    Navigation::Root root(nullptr);
    std::unique_ptr<Navigation::Mesh> mesh =
        root.LoadMesh("tok", reinterpret_cast<const char*>(pData), iSize, nullptr);
    if (!mesh)
        return 0;
    const std::vector<uint8_t> first = Save(*mesh);
    std::unique_ptr<Navigation::Mesh> again =
        root.LoadMesh("tok", reinterpret_cast<const char*>(first.data()), first.size(), nullptr);
    FUZZ_CHECK("tok", again != nullptr);
    FuzzSupport::ExpectSameBytes("tok", "saved mesh saved again", first, Save(*again));
    return 0;
}
