#pragma once
// The engine's terrain decoration (vegetation): models the decoration-model manager asks its
// registered factories for, one per model file met while a scene loads, and the instances of
// them placed on the terrain. Headless: a model keeps what the game sets on it, and drawing is
// recorded through the render-loop helper.

#include "vision/VCompiledShaderPass.h"
#include "vision/VRefCounter.h"
#include "vision/VString.h"
#include "vision/VisBoundingBox.h"
#include "vision/VisCallback.h"
#include "vision/VisMeshBuffer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// One placed decoration: the three rows of its 3 x 4 transform and the terrain sector it is in.
struct VTerrainDecorationInstance
{
    float m_fTransform[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    int32_t m_iSector = 0;
};

class IVTerrainDecorationModel : public VRefCounter
{
public:
    struct ModelProperties_t
    {
        float m_fNearClip = 0.0f;
        float m_fFarClip = 0.0f;
    };
    IVTerrainDecorationModel(const char* szFile, const ModelProperties_t& properties)
        : m_sFilename(szFile ? szFile : ""), m_Properties(properties)
    {
    }
    ~IVTerrainDecorationModel() override = default;

    const VString& GetFilename() const { return m_sFilename; }
    // The managed resource's reload and unload; 1 when done.
    virtual int Reload() { return 1; }
    virtual int Unload() { return 1; }
    virtual void GetDebugText(VString& sText) const { sText = ""; }
    virtual void UpdateParameter() {}
    // Draws count instances (the engine hands the model its instances batched by the caller).
    virtual void RenderBatch(const VTerrainDecorationInstance* const* ppInstances, int iCount,
                             bool bHasContext)
    {
        (void)ppInstances;
        (void)iCount;
        (void)bHasContext;
    }
    uint32_t GetResourceTime() const { return m_iResourceTime; }
    void SetResourceTime(uint32_t iTime) { m_iResourceTime = iTime; }

    bool m_bValid = false;
    VisBoundingBox_cl m_LocalBBox;
    int32_t m_iTerrainColourSampler = -1;
    bool m_bUsesTerrainColour = false;
    int32_t m_iModelID = 0;
    bool m_bIgnored = false;
    uint32_t m_iFlags = 0;

protected:
    VString m_sFilename;
    ModelProperties_t m_Properties;
    uint32_t m_iResourceTime = 0;
};

// The data of the model callback: the model that was (re)loaded, which the views refresh.
class VTerrainDecorationModelDataObject : public IVisCallbackDataObject_cl
{
public:
    VTerrainDecorationModelDataObject(VisCallback_cl* pSender, IVTerrainDecorationModel* pModel)
        : IVisCallbackDataObject_cl(pSender), m_pModel(pModel)
    {
    }
    IVTerrainDecorationModel* m_pModel;
};

class IVTerrainDecorationModelFactory
{
public:
    virtual ~IVTerrainDecorationModelFactory() = default;
    // The model of a file, or null to leave the file to the other factories.
    virtual IVTerrainDecorationModel*
    CreateModelInstance(const char* szFile,
                        const IVTerrainDecorationModel::ModelProperties_t& properties) = 0;
    virtual bool ThirdOperation() { return false; }
};

// The decoration of one model file in a scene: its instances, and the model the factories made
// of the file when the scene loaded (null when every factory declined it).
struct VTerrainDecorationGroup
{
    std::string m_sFile;
    VSmartPtr<IVTerrainDecorationModel> m_spModel;
    std::vector<VTerrainDecorationInstance> m_Instances;
};

class VTerrainDecorationModelManager
{
public:
    // The scene's decoration record (chunk "VDEC"), little-endian:
    //   uint32 version (1)
    //   uint32 group count; per group, in the order the files were first met:
    //     uint32 file name length, the name's bytes (no zero byte; not empty)
    //     uint32 instance count; per instance: 12 floats (the transform's three rows, finite),
    //            int32 terrain sector (0 .. the terrain's sector count - 1)
    //   nothing after the last group.
    // Every count is checked against the bytes left before anything is made of it.
    static constexpr uint32_t RECORD_VERSION = 1;
    static constexpr size_t INSTANCE_RECORD_BYTES = 12 * 4 + 4;

    static VTerrainDecorationModelManager& GlobalManager();

    void RegisterFactory(IVTerrainDecorationModelFactory* pFactory)
    {
        if (std::find(m_Factories.begin(), m_Factories.end(), pFactory) == m_Factories.end())
            m_Factories.push_back(pFactory);
    }
    void UnregisterFactory(IVTerrainDecorationModelFactory* pFactory)
    {
        m_Factories.erase(std::remove(m_Factories.begin(), m_Factories.end(), pFactory), m_Factories.end());
    }
    const std::vector<IVTerrainDecorationModelFactory*>& GetFactories() const { return m_Factories; }
    // The first factory's model of the file (newest factory first), or null.
    IVTerrainDecorationModel* CreateModel(const char* szFile,
                                          const IVTerrainDecorationModel::ModelProperties_t& properties);

    // Authoring (the map tools): one more instance of a file's decoration, without a model.
    void AddInstance(const char* szFile, const VTerrainDecorationInstance& instance);
    const std::vector<VTerrainDecorationGroup>& GetGroups() const { return m_Groups; }
    // The instances of every group, in all.
    size_t GetInstanceCount() const;

    void WriteRecord(std::vector<uint8_t>& out) const;
    // The groups of a record (without models), or false with sError set when it is malformed;
    // sectors are checked against iSectorCount.
    static bool ReadRecord(const uint8_t* pData, size_t iSize, int32_t iSectorCount,
                           std::vector<VTerrainDecorationGroup>& groups, std::string& sError);
    // A loaded scene's decoration: replaces the groups held and asks the factories for each
    // group's model (ids 1, 2, ... in group order).
    void SetGroups(std::vector<VTerrainDecorationGroup> groups);
    // The scene unloads: every group and model goes.
    void RemoveAllGroups() { m_Groups.clear(); }

    float m_fSetting = 1.0f;
    // Triggered when a model is (re)loaded in the tool mode, so views refresh; its data is a
    // VTerrainDecorationModelDataObject naming the model.
    VisCallback_cl m_OnModelChanged;
    // The instance buffer shared by every model's instanced draws, and its streams.
    VSmartPtr<VisMeshBufferStore> m_spInstanceBuffer;
    uint32_t m_iInstanceStreamMask = 0;

private:
    std::vector<IVTerrainDecorationModelFactory*> m_Factories;
    std::vector<VTerrainDecorationGroup> m_Groups;
};
