/*
 * Holds a scene's decoration instances grouped by model file, and moves them to and from a byte
 * record. Loading takes two steps: ReadRecord parses and checks the bytes without touching the
 * manager, then SetGroups installs the groups and has CreateModel find a model for each.
 * AddInstance builds up the same groups without models, and WriteRecord stores names and instances
 * but not the models.
 */
#include "vision/VTerrainDecorationModel.h"

#include "vision/VByteStream.h"

#include <cmath>

VTerrainDecorationModelManager& VTerrainDecorationModelManager::GlobalManager()
{
    static VTerrainDecorationModelManager manager;
    return manager;
}

IVTerrainDecorationModel*
VTerrainDecorationModelManager::CreateModel(const char* szFile,
                                            const IVTerrainDecorationModel::ModelProperties_t& properties)
{
    // Where two factories accept the same file, the later registration wins; a null result passes
    // the file on to the next older one.
    for (auto it = m_Factories.rbegin(); it != m_Factories.rend(); ++it)
        if (IVTerrainDecorationModel* model = (*it)->CreateModelInstance(szFile, properties))
            return model;
    return nullptr;
}

void VTerrainDecorationModelManager::AddInstance(const char* szFile,
                                                 const VTerrainDecorationInstance& instance)
{
    const std::string sFile = szFile ? szFile : "";
    // A linear search over a vector keeps the groups in the order their files were first added,
    // which is also the order WriteRecord stores them in.
    auto it = std::find_if(m_Groups.begin(), m_Groups.end(),
                           [&sFile](const VTerrainDecorationGroup& group) { return group.m_sFile == sFile; });
    if (it == m_Groups.end())
    {
        m_Groups.push_back(VTerrainDecorationGroup{sFile, nullptr, {}});
        // push_back may move the storage and invalidates the old end iterator, so the position is
        // taken afresh.
        it = m_Groups.end() - 1;
    }
    it->m_Instances.push_back(instance);
}

size_t VTerrainDecorationModelManager::GetInstanceCount() const
{
    size_t iCount = 0;
    for (const VTerrainDecorationGroup& group : m_Groups)
        iCount += group.m_Instances.size();
    return iCount;
}

void VTerrainDecorationModelManager::WriteRecord(std::vector<uint8_t>& out) const
{
    VByteWriter w;
    w.U32(RECORD_VERSION);
    w.U32(static_cast<uint32_t>(m_Groups.size()));
    for (const VTerrainDecorationGroup& group : m_Groups)
    {
        w.U32(static_cast<uint32_t>(group.m_sFile.size()));
        w.Bytes(reinterpret_cast<const uint8_t*>(group.m_sFile.data()), group.m_sFile.size());
        w.U32(static_cast<uint32_t>(group.m_Instances.size()));
        for (const VTerrainDecorationInstance& instance : group.m_Instances)
        {
            for (float value : instance.m_fTransform)
                w.F32(value);
            w.I32(instance.m_iSector);
        }
    }
    out = std::move(w.Data());
}

bool VTerrainDecorationModelManager::ReadRecord(const uint8_t* pData, size_t iSize, int32_t iSectorCount,
                                                std::vector<VTerrainDecorationGroup>& groups,
                                                std::string& sError)
{
    // The smallest group: a name of one byte and no instances.
    constexpr size_t MIN_GROUP_BYTES = 4 + 1 + 4;
    // The caller's groups are emptied here and filled only after the last check, so a malformed
    // record leaves them empty, never half read.
    groups.clear();
    VByteReader r(pData, iSize);
    const uint32_t version = r.U32();
    if (r.IsFailed() || version != RECORD_VERSION)
    {
        sError = r.IsFailed() ? "decoration record truncated"
                              : "unsupported decoration record version " + std::to_string(version);
        return false;
    }
    const uint32_t count = r.U32();
    // Dividing the bytes left avoids the overflow that multiplying an untested count could cause.
    // With 20 bytes left, at most 2 groups of 9 bytes pass, so a bogus count is refused before the
    // vector is sized from it.
    if (r.IsFailed() || count > r.GetBytesLeft() / MIN_GROUP_BYTES)
    {
        sError = r.IsFailed()
                     ? "decoration record truncated"
                     : "decoration group count " + std::to_string(count) + " larger than the record can hold";
        return false;
    }
    std::vector<VTerrainDecorationGroup> read(count);
    for (VTerrainDecorationGroup& group : read)
    {
        const uint32_t length = r.U32();
        const uint8_t* name = r.IsFailed() ? nullptr : r.Bytes(length);
        if (!name || length == 0)
        {
            sError = name ? "decoration file name empty" : "decoration record truncated";
            return false;
        }
        group.m_sFile.assign(reinterpret_cast<const char*>(name), length);
        // SetGroups hands the name to the factories as a C string, which a zero byte inside would
        // cut short.
        if (group.m_sFile.find('\0') != std::string::npos)
        {
            sError = "decoration file name holds a zero byte";
            return false;
        }
        const uint32_t instances = r.U32();
        // An instance takes 52 bytes, so 103 bytes left allow only 1. Once this passes, the bytes
        // for all the group's instances are present, and the loop below needs no truncation test
        // of its own.
        if (r.IsFailed() || instances > r.GetBytesLeft() / INSTANCE_RECORD_BYTES)
        {
            sError = r.IsFailed() ? "decoration record truncated"
                                  : "decoration instance count " + std::to_string(instances) +
                                        " larger than the record can hold";
            return false;
        }
        group.m_Instances.resize(instances);
        for (VTerrainDecorationInstance& instance : group.m_Instances)
        {
            for (float& value : instance.m_fTransform)
            {
                value = r.F32();
                if (!std::isfinite(value))
                {
                    sError = "decoration transform not a finite number";
                    return false;
                }
            }
            instance.m_iSector = r.I32();
            // With iSectorCount 6, sectors 0 to 5 pass; with 0, any instance makes the record
            // fail.
            if (instance.m_iSector < 0 || instance.m_iSector >= iSectorCount)
            {
                sError = "decoration sector " + std::to_string(instance.m_iSector) + " not on the terrain";
                return false;
            }
        }
    }
    if (r.GetBytesLeft() != 0)
    {
        sError = "unexpected bytes after the decoration";
        return false;
    }
    groups = std::move(read);
    return true;
}

void VTerrainDecorationModelManager::SetGroups(std::vector<VTerrainDecorationGroup> groups)
{
    m_Groups = std::move(groups);
    int32_t iID = 0;
    for (VTerrainDecorationGroup& group : m_Groups)
    {
        group.m_spModel = CreateModel(group.m_sFile.c_str(), IVTerrainDecorationModel::ModelProperties_t());
        // The id advances even when no factory made a model, so it follows the group's position:
        // if the second of three groups has none, the others still get 1 and 3.
        ++iID;
        if (group.m_spModel)
            group.m_spModel->m_iModelID = iID;
    }
}
