// "tmesh" model meshes, loaded as the model manager loads a level of detail: by data name through
// the file manager. A mesh that loads keeps its promises (every bone's parent comes before it,
// bounds are finite, a skeleton only with bones), and written back as text it loads again alike.

#include "FuzzSupport.h"

#include "nimbral/FileManager.h"
#include "vision/VDynamicMesh.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
const char* const TARGET = "tmesh";

// The folder the inputs are written into, made once per process.
const std::string& DataFolder()
{
    static const std::string sFolder = []
    {
        FuzzSupport::QuietLog();
        const std::filesystem::path folder = FuzzSupport::ScratchFolder() + "_tmesh";
        std::filesystem::create_directories(folder);
        Nimbral::FileManager::Instance().SetDataDirectory(folder.string());
        return folder.string();
    }();
    return sFolder;
}

VSmartPtr<VDynamicMesh> Load(const std::string& sText)
{
    std::ofstream(DataFolder() + "/input.tmesh", std::ios::binary) << sText;
    return VDynamicMesh::LoadDynamicMesh("input.tmesh", true, false);
}

// The mesh in the file's own form: bounds to the last bit, bones in index order, surfaces.
std::string Describe(const VDynamicMesh& mesh)
{
    std::ostringstream out;
    out.precision(9);
    const VisVector_cl& lo = mesh.GetBoundingBoxMin();
    const VisVector_cl& hi = mesh.GetBoundingBoxMax();
    out << "tmesh 1\nbbox " << lo.x << ' ' << lo.y << ' ' << lo.z << ' ' << hi.x << ' ' << hi.y << ' ' << hi.z
        << '\n';
    if (const VisSkeleton_cl* pSkeleton = mesh.GetSkeleton())
        for (const VisSkeleton_cl::Bone_s& bone : pSkeleton->m_Bones)
            out << "bone " << static_cast<const std::string&>(bone.m_sName) << ' ' << bone.m_iParent << '\n';
    if (VisShaderSet_cl* pSurfaces = mesh.GetShaderSet())
        for (int i = 0; i < pSurfaces->GetSurfaceCount(); ++i)
            out << "surface " << static_cast<const std::string&>(pSurfaces->GetAt(i)->m_sName) << '\n';
    return out.str();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    VSmartPtr<VDynamicMesh> spMesh = Load(std::string(reinterpret_cast<const char*>(pData), iSize));
    if (!spMesh)
        return 0;
    if (const VisSkeleton_cl* pSkeleton = spMesh->GetSkeleton())
    {
        FUZZ_CHECK(TARGET, pSkeleton->GetBoneCount() > 0);
        for (int i = 0; i < pSkeleton->GetBoneCount(); ++i)
        {
            const VisSkeleton_cl::Bone_s& bone = pSkeleton->m_Bones[static_cast<size_t>(i)];
            FUZZ_CHECK(TARGET, bone.m_iParent >= -1 && bone.m_iParent < i);
            // Names are looked up as C strings: one with a zero byte in it cannot be asked for.
            if (bone.m_sName.find('\0') == std::string::npos)
            {
                const int iFound = pSkeleton->GetBoneIndexByName(bone.m_sName.c_str());
                FUZZ_CHECK(TARGET, iFound >= 0 && iFound <= i);
            }
        }
    }
    for (const VisVector_cl& v : {spMesh->GetBoundingBoxMin(), spMesh->GetBoundingBoxMax()})
        FUZZ_CHECK(TARGET, std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    const std::string sFirst = Describe(*spMesh);
    VSmartPtr<VDynamicMesh> spAgain = Load(sFirst);
    FUZZ_CHECK(TARGET, spAgain != nullptr);
    const std::string sSecond = Describe(*spAgain);
    FuzzSupport::ExpectSameBytes(TARGET, "mesh written back and read again",
                                 reinterpret_cast<const uint8_t*>(sFirst.data()), sFirst.size(),
                                 reinterpret_cast<const uint8_t*>(sSecond.data()), sSecond.size());
    return 0;
}
