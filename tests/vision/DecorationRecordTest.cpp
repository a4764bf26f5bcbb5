// The engine's terrain decoration record ("VDEC" of a scene): groups by model file in the order
// the files were first met, read back exactly; every count, name, transform and sector checked at
// its boundary; the factories asked for each group's model when a scene's decoration is set.

#include "vision/VTerrainDecorationModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
VTerrainDecorationInstance Instance(float x, int32_t iSector)
{
    VTerrainDecorationInstance instance;
    instance.m_fTransform[3] = x;
    instance.m_iSector = iSector;
    return instance;
}

// A record of one group of the file and the instances' sectors, as the writer lays it out.
std::vector<uint8_t> DecorationRecord(const std::string& sFile, const std::vector<int32_t>& sectors)
{
    VTerrainDecorationModelManager manager;
    for (int32_t iSector : sectors)
        manager.AddInstance(sFile.c_str(), Instance(0.0f, iSector));
    std::vector<uint8_t> record;
    manager.WriteRecord(record);
    return record;
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t iValue)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(iValue >> (8 * i));
}

// Takes files ending in ".tree" only.
class TreeFactory : public IVTerrainDecorationModelFactory
{
public:
    IVTerrainDecorationModel*
    CreateModelInstance(const char* szFile,
                        const IVTerrainDecorationModel::ModelProperties_t& properties) override
    {
        const std::string sFile = szFile;
        if (sFile.size() < 5 || sFile.compare(sFile.size() - 5, 5, ".tree") != 0)
            return nullptr;
        return new IVTerrainDecorationModel(szFile, properties);
    }
};
} // namespace

TEST(DecorationRecordTest, GroupsKeepTheOrderTheirFilesWereFirstMetAndReadBackExactly)
{
    VTerrainDecorationModelManager manager;
    manager.AddInstance("b.tree", Instance(1.0f, 3));
    manager.AddInstance("a.rock", Instance(2.0f, 0));
    manager.AddInstance("b.tree", Instance(3.0f, 15));
    ASSERT_EQ(manager.GetGroups().size(), 2u);
    EXPECT_EQ(manager.GetInstanceCount(), 3u);
    std::vector<uint8_t> record;
    manager.WriteRecord(record);

    std::vector<VTerrainDecorationGroup> groups;
    std::string error;
    ASSERT_TRUE(VTerrainDecorationModelManager::ReadRecord(record.data(), record.size(), 16, groups, error))
        << error;
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].m_sFile, "b.tree");
    EXPECT_EQ(groups[1].m_sFile, "a.rock");
    ASSERT_EQ(groups[0].m_Instances.size(), 2u);
    EXPECT_FLOAT_EQ(groups[0].m_Instances[1].m_fTransform[3], 3.0f);
    EXPECT_EQ(groups[0].m_Instances[1].m_iSector, 15);
    EXPECT_EQ(groups[1].m_Instances[0].m_iSector, 0);

    TreeFactory trees;
    VTerrainDecorationModelManager loaded;
    loaded.RegisterFactory(&trees);
    loaded.SetGroups(std::move(groups));
    ASSERT_NE(loaded.GetGroups()[0].m_spModel, nullptr);
    EXPECT_EQ(loaded.GetGroups()[0].m_spModel->m_iModelID, 1);
    EXPECT_EQ(loaded.GetGroups()[1].m_spModel, nullptr) << "no factory takes the file";
    std::vector<uint8_t> again;
    loaded.WriteRecord(again);
    EXPECT_EQ(again, record);
    loaded.RemoveAllGroups();
    EXPECT_EQ(loaded.GetInstanceCount(), 0u);
}

TEST(DecorationRecordTest, RecordsAreCheckedAtTheirBoundaries)
{
    // A terrain of 16 sectors; one group "a.model" of two instances. Offsets: version 0, group
    // count 4, name length 8, name 12, instance count 19, first instance 23.
    const std::vector<uint8_t> good = DecorationRecord("a.model", {0, 15});
    ASSERT_EQ(good.size(), 23u + 2 * VTerrainDecorationModelManager::INSTANCE_RECORD_BYTES);
    struct Case
    {
        const char* m_szWhat;
        std::vector<uint8_t> m_Bytes;
        const char* m_szReason; // null: accepted
    };
    std::vector<Case> cases;
    cases.push_back({"as written", good, nullptr});
    cases.push_back({"the first sector", DecorationRecord("a.model", {0}), nullptr});
    cases.push_back({"the last sector", DecorationRecord("a.model", {15}), nullptr});
    cases.push_back(
        {"a sector past the last", DecorationRecord("a.model", {16}), "sector 16 not on the terrain"});
    cases.push_back({"a negative sector", DecorationRecord("a.model", {-1}), "sector -1 not on the terrain"});
    cases.push_back({"no groups", DecorationRecord("", {}), nullptr});
    cases.push_back({"a one-byte name", DecorationRecord("a", {1}), nullptr});
    std::vector<uint8_t> bytes = good;
    PutU32(bytes, 19, 3);
    cases.push_back({"one instance more than the bytes hold", bytes, "instance count 3 larger"});
    bytes = good;
    PutU32(bytes, 19, 1);
    bytes.resize(bytes.size() - VTerrainDecorationModelManager::INSTANCE_RECORD_BYTES);
    cases.push_back({"as many instances as the bytes hold", bytes, nullptr});
    bytes = good;
    bytes.resize(bytes.size() - 1);
    cases.push_back({"the last instance cut", bytes, "instance count 2 larger"});
    bytes = good;
    bytes.push_back(0);
    cases.push_back({"a byte after the last group", bytes, "unexpected bytes"});
    bytes = good;
    // 119 bytes after the count hold at most 13 groups of a one-byte name and no instances.
    PutU32(bytes, 4, 14);
    cases.push_back({"more groups than the bytes hold", bytes, "group count 14 larger"});
    bytes = good;
    PutU32(bytes, 4, 13);
    cases.push_back({"as many groups as the bytes hold, the rest missing", bytes, "truncated"});
    bytes = good;
    PutU32(bytes, 0, 2);
    cases.push_back({"a later version", bytes, "version 2"});
    bytes = good;
    PutU32(bytes, 23 + 4 * 3, 0x7FC00000u); // NaN for x
    cases.push_back({"a transform that is no number", bytes, "not a finite number"});
    bytes = good;
    bytes[14] = 0;
    cases.push_back({"a zero byte in the name", bytes, "zero byte"});
    cases.push_back({"an empty name", DecorationRecord("", {0}), "name empty"});

    for (const Case& c : cases)
    {
        std::vector<VTerrainDecorationGroup> groups;
        std::string error;
        const bool read =
            VTerrainDecorationModelManager::ReadRecord(c.m_Bytes.data(), c.m_Bytes.size(), 16, groups, error);
        EXPECT_EQ(read, c.m_szReason == nullptr) << c.m_szWhat << ": " << error;
        if (c.m_szReason)
        {
            EXPECT_NE(error.find(c.m_szReason), std::string::npos) << c.m_szWhat << ": " << error;
            EXPECT_TRUE(groups.empty()) << c.m_szWhat;
        }
    }
    // Without a terrain no instance has a sector to stand in.
    std::vector<VTerrainDecorationGroup> groups;
    std::string error;
    EXPECT_FALSE(VTerrainDecorationModelManager::ReadRecord(good.data(), good.size(), 0, groups, error));
}
