#pragma once
// The definition of wall pieces: its entities are Walls unless an element names another class.
// Beside the common children it reads the wall's height, width and walkable flag (attributes
// of the element), the models placed along the wall (attachment_group / attachment_model), the
// entities placed at wall ends and corners, the builder's proxy and construction model, and the
// mouse-tip badge.

#include "entities/GameEntityDefinition.h"

#include <cstdint>
#include <string>
#include <vector>

class VDynamicMesh;

namespace TorvaneBase
{
class WallDefinition : public GameEntityDefinition
{
    V_DECLARE_DYNCREATE(WallDefinition)

public:
    struct AttachmentModel
    {
        std::string m_sPath;
        DefinitionVector_s m_vOffset;
        int32_t m_iPlacement = 2;
        bool m_bEnabled = true;
        float m_fSpacing = 0.0f;
        VSmartPtr<VDynamicMesh> m_spMesh;
    };
    struct AttachmentGroup
    {
        int32_t m_iType = 0;
        std::vector<AttachmentModel> m_Models;
    };

    // The shape of the pieces, named by the definition's element ("straight", "curved",
    // "cutoff"); WALLTYPE_NONE for any other element.
    enum WallType_e
    {
        WALLTYPE_NONE = -1,
        WALLTYPE_STRAIGHT = 0,
        WALLTYPE_CURVED = 1,
        WALLTYPE_CUTOFF = 2,
    };

    static constexpr float DEFAULT_WALL_HEIGHT = 660.0f;
    static constexpr float DEFAULT_WALL_WIDTH = 150.0f;

    WallDefinition() = default;
    ~WallDefinition() override;

    const char* GetDefaultClassName() const override { return "Wall"; }
    void LoadFromXML(const tinyxml2::XMLElement* pElement) override;

    float GetWallHeight() const { return m_fWallHeight; }
    float GetWallWidth() const { return m_fWallWidth; }
    bool IsWalkable() const { return m_bWalkable; }
    WallType_e GetWallType() const { return m_eWallType; }
    const std::vector<AttachmentGroup>& GetAttachmentGroups() const { return m_AttachmentGroups; }
    const std::string& GetEndEntity() const { return m_sEndEntity; }
    const std::string& GetCurveEntity() const { return m_sCurveEntity; }
    uint32_t GetConstructionModelID() const { return m_iConstructionModelID; }
    const std::string& GetProxyEntity() const { return m_sProxyEntity; }
    const std::string& GetMouseTipBadge() const { return m_sMouseTipBadge; }

private:
    // Reads the wall's own attributes and children after the common reader.
    void LoadWallData(const tinyxml2::XMLElement* pElement);

    float m_fWallHeight = DEFAULT_WALL_HEIGHT;
    float m_fWallWidth = DEFAULT_WALL_WIDTH;
    bool m_bWalkable = false;
    WallType_e m_eWallType = WALLTYPE_NONE;
    std::vector<AttachmentGroup> m_AttachmentGroups;
    std::string m_sEndEntity;
    std::string m_sCurveEntity;
    uint32_t m_iConstructionModelID = 0;
    std::string m_sProxyEntity;
    std::string m_sMouseTipBadge;
};
} // namespace TorvaneBase
