// "tanim" animation sets, loaded as an animation definition loads its file: by data name through
// the sequence-set manager. A set that loads keeps its promises (known types, finite lengths of
// 0 to a day, finite event times, every sequence found by its name and type), and written back
// as text it loads again alike.

#include "FuzzSupport.h"

#include "nimbral/FileManager.h"
#include "vision/VisAnimSequenceSet.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
const char* const TARGET = "tanim";

// The folder the inputs are written into, made once per process.
const std::string& DataFolder()
{
    static const std::string sFolder = []
    {
        FuzzSupport::QuietLog();
        const std::filesystem::path folder = FuzzSupport::ScratchFolder() + "_tanim";
        std::filesystem::create_directories(folder);
        Nimbral::FileManager::Instance().SetDataDirectory(folder.string());
        return folder.string();
    }();
    return sFolder;
}

VSmartPtr<VisAnimSequenceSet_cl> Load(const std::string& sText)
{
    std::ofstream(DataFolder() + "/input.tanim", std::ios::binary) << sText;
    return VisAnimSequenceSetManager_cl::GlobalManager().LoadAnimSequenceSet("input.tanim");
}

// The set in the file's own form, every number to the last bit.
std::string Describe(const VisAnimSequenceSet_cl& set)
{
    std::ostringstream out;
    out.precision(9);
    out << "tanim 1\n";
    for (int i = 0; i < set.GetSequenceCount(); ++i)
    {
        const VisAnimSequence_cl* pSequence = set.GetSequence(i);
        out << "sequence " << static_cast<const std::string&>(pSequence->m_sName) << ' '
            << (pSequence->GetType() == VIS_MODELANIM_SKELETAL ? "skeletal" : "vertex") << ' '
            << pSequence->GetLength();
        for (float fTime : pSequence->m_EventTimes)
            out << ' ' << fTime;
        out << '\n';
    }
    return out.str();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    VSmartPtr<VisAnimSequenceSet_cl> spSet = Load(std::string(reinterpret_cast<const char*>(pData), iSize));
    if (!spSet)
        return 0;
    for (int i = 0; i < spSet->GetSequenceCount(); ++i)
    {
        const VisAnimSequence_cl* pSequence = spSet->GetSequence(i);
        FUZZ_CHECK(TARGET, pSequence->GetType() == VIS_MODELANIM_SKELETAL ||
                               pSequence->GetType() == VIS_MODELANIM_VERTEX);
        FUZZ_CHECK(TARGET, std::isfinite(pSequence->GetLength()) && pSequence->GetLength() >= 0.0f &&
                               pSequence->GetLength() <= VisAnimSequence_cl::MAX_LENGTH);
        // Whole ticks of 1/40 s fit a signed 32-bit count.
        FUZZ_CHECK(TARGET, static_cast<double>(pSequence->GetLength()) * 40.0 < 2147483647.0);
        for (float fTime : pSequence->m_EventTimes)
            FUZZ_CHECK(TARGET, std::isfinite(fTime));
        if (pSequence->m_sName.find('\0') == std::string::npos)
            FUZZ_CHECK(TARGET, spSet->GetSequence(pSequence->GetName(), pSequence->GetType()) != nullptr);
    }
    const std::string sFirst = Describe(*spSet);
    VSmartPtr<VisAnimSequenceSet_cl> spAgain = Load(sFirst);
    FUZZ_CHECK(TARGET, spAgain != nullptr);
    const std::string sSecond = Describe(*spAgain);
    FuzzSupport::ExpectSameBytes(TARGET, "set written back and read again",
                                 reinterpret_cast<const uint8_t*>(sFirst.data()), sFirst.size(),
                                 reinterpret_cast<const uint8_t*>(sSecond.data()), sSecond.size());
    return 0;
}
