#pragma once
// The bridge tool ("Bridge"; the builder manager also routes "StoneBridge" and "WoodBridge"
// here): a bridge laid between two clicks from a start part, as many middle parts as the
// distance needs and an end part, all shown as previews, and sent as one build command with one
// item per part. It places only in the framework's reduced mode (the editing mode); outside it
// clicks do nothing.
//
// The bridge kinds come from "editor_data\bridges.xml", read when the builder is initialised:
// a root of any name whose "bridge" children each carry "startEntity", "middleEntity",
// "endEntity" (definition names) and "length" (the distance between consecutive parts' origins,
// read with atof). A bridge without all four, or whose length is not above 0 (the part count
// divides the distance by it), is refused with a warning.

#include "entities/GameEntityProxy.h"
#include "placement/BaseBuilder.h"
#include "vision/VRefCounter.h"

#include <string>
#include <vector>

namespace TorvaneBase
{

class BridgeBuilder : public BaseBuilder
{
public:
    struct BridgeDefinition
    {
        std::string m_sStartEntity;
        std::string m_sMiddleEntity;
        std::string m_sEndEntity;
        float m_fLength = 0.0f;
    };

    static constexpr const char* BRIDGES_FILE = "editor_data\\bridges.xml";
    // A drag shorter than this has no direction: the bridge runs along +x.
    static constexpr float MIN_DIRECTION_LENGTH = 0.01f;
    // Every bridge shows at least its start, one middle and its end part.
    static constexpr int MIN_PARTS = 3;

    ~BridgeBuilder() override;

    bool Init() override;
    bool DeInit() override;
    bool BuildPositionValid() override { return true; }
    void Reset() override;
    void Start(const char* szDefinition, int iCount, Estate* pEstate) override;
    std::vector<int64_t> Place(bool bNewClick) override;
    void Stop() override { Reset(); }
    void Update(const VisVector_cl& vPoint) override;
    const char* GetName() const override { return "Bridge"; }
    // The builder's own operation after the base's: angle := the argument modulo 360.
    virtual void SetAngle(float fAngle);

    // Reads the bridges file; false (with the log line) when it cannot be read.
    bool LoadFromXML(const char* szFile);
    const std::vector<BridgeDefinition>& GetBridgeDefinitions() const { return m_Definitions; }
    const std::vector<VSmartPtr<GameEntityProxy>>& GetParts() const { return m_Parts; }
    const BridgeDefinition* GetCurrentBridge() const { return m_pCurrentBridge; }
    bool IsStartPlaced() const { return m_bStartPlaced; }

private:
    bool MakePart(const std::string& sName);
    bool MakeInitialParts();
    void RemoveParts();
    void LayOut();

    std::vector<BridgeDefinition> m_Definitions;
    std::vector<VSmartPtr<GameEntityProxy>> m_Parts;
    const BridgeDefinition* m_pCurrentBridge = nullptr;
    bool m_bStartPlaced = false;
    VisVector_cl m_vStartPosition;
};
} // namespace TorvaneBase
