#pragma once
// An entity type: everything all entities of one kind share, read once from one element of a
// definition file and never changed by the entities that use it (only the "Perimeter" node
// group may be added later). Definition files name the definition class of all their elements
// (GenericEntityDefinition, ActorDefinition, WallDefinition or this class) in their root's
// "type" attribute; GameEntityManager creates one instance per element and lets it read.
//
// Element format: <name-of-element name="..." class="..."> with children looked up by name in
// a fixed order (see LoadFromXMLElement): scripting, model, physics, placement, obstacle,
// terraindetail, wallconnectionpoint, portal, decorationpoint, footprint, collisionplane, node,
// light, attachment, particle, volumetriccone, thinkfunction, auto_animation, group,
// visibility, wallsnap, tunnel, selectionboundingbox. A "point" is an element with the reals
// x, y and z; a "rotation" one with the nine reals m11 ... m33, row by row.
//
// Bad data: a required attribute or child that is absent or not a number skips the record it
// belongs to (the one light, node, particle ...) with a warning naming the element, the
// definition and what is missing; reading goes on with the next child.

#include "entities/NodeGroup.h"
#include "nimbral/OrientedBoundingBox.h"
#include "nimbral/ResourcePackage.h"
#include "vision/VRefCounter.h"
#include "vision/VTypedObject.h"
#include "vision/VisPathNode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace TorvaneBase
{
class ConvexHull2D;
class GameEntityManager;

// Four floats; w is 1.0 for points.
struct DefinitionVector_s
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};
// A 3x3 rotation stored row by row (m11 m12 m13 m21 ... m33).
struct DefinitionRotation_s
{
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

class GameEntityDefinition : public VTypedObject, public VRefCounter
{
    V_DECLARE_DYNCREATE(GameEntityDefinition)

public:
    struct ObstacleInfo
    {
        std::unique_ptr<ConvexHull2D> m_pHull;
        // The hull's floored outline, wrapped once here rather than for every building placed.
        std::vector<VisVector_cl> m_Outline;
        bool m_bHollowCombined = false;
    };
    struct TerrainDetailInfo
    {
        Nimbral::OrientedBoundingBox m_Box;
        std::string m_sDiffuse;
        std::string m_sNormals;
        std::string m_sAlphaMask;
    };
    struct WallConnectionPointInfo
    {
        DefinitionVector_s m_vPosition;
        DefinitionVector_s m_vEmbeddedPosition;
        std::string m_sScriptUserData;
    };
    struct PortalInfo
    {
        DefinitionVector_s m_vCorners[4];
        DefinitionVector_s m_vTarget;
    };
    struct DecorationPointInfo
    {
        DefinitionVector_s m_vPosition;
        DefinitionRotation_s m_Rotation;
        std::map<std::string, std::string> m_Styles; // style name -> entity definition name
    };
    struct BoxInfo
    {
        DefinitionVector_s m_vMin;
        DefinitionVector_s m_vMax;
        DefinitionVector_s m_vPosition;
        DefinitionRotation_s m_Rotation;
        // A footprint's detail textures ("detail_texture" with "colour", "second" and "shape"),
        // laid on the ground under the building; empty names when it has none.
        std::string m_sColourTexture;
        std::string m_sSecondTexture;
        std::string m_sShapeTexture;
    };
    struct LightInfo
    {
        std::string m_sName;
        DefinitionVector_s m_vPosition;
        DefinitionRotation_s m_Rotation;
        int32_t m_iType = 1;
        bool m_bLensFlare = false;
        uint8_t m_iRed = 0, m_iGreen = 0, m_iBlue = 0, m_iAlpha = 0;
        float m_fProjectionAngle = 0.0f;
        std::string m_sProjectionTexture;
        bool m_bCoronaEnabled = false;
        std::string m_sCoronaTexture;
        int32_t m_iCoronaMode = 0;
        float m_fCoronaScale = 0.0f;
        bool m_bWorldShadows = false;
        bool m_bObjectShadows = false;
        float m_fRadius = 0.0f;
        float m_fIntensity = 0.0f;
        float m_fIntensityMultiplier = 0.0f;
        std::string m_sAttenuationTexture;
    };
    struct AttachmentInfo
    {
        std::string m_sName;
        std::string m_sType;
        DefinitionVector_s m_vPosition;
        DefinitionRotation_s m_Rotation;
    };
    struct ParticleInfo
    {
        std::string m_sName;
        std::string m_sPath;
        DefinitionVector_s m_vPosition;
        DefinitionRotation_s m_Rotation;
        float m_fScale = 1.0f;
    };
    struct VolumetricConeInfo
    {
        DefinitionVector_s m_vPosition;
        DefinitionRotation_s m_Rotation;
        float m_fAngleX = 0.0f;
        float m_fAngleY = 0.0f;
        uint8_t m_iRed = 0, m_iGreen = 0, m_iBlue = 0, m_iAlpha = 0;
        float m_fDensity = 0.0f;
        float m_fLength = 0.0f;
        float m_fStartSize = 0.0f;
        float m_fStartDistance = 0.0f;
        std::string m_sTexture;
    };
    struct TunnelInfo
    {
        std::string m_sName;
        int32_t m_iPenalty = 0;
        bool m_bEnabled = true;
        bool m_bRestrictedToPlayer = false;
        std::vector<VisPathNode_cl> m_PathNodes;
        std::vector<uint8_t> m_Transitions;
    };

    // Hull types.
    static constexpr int32_t HULL_NONE = -1;
    static constexpr int32_t HULL_BOX = 0;
    static constexpr int32_t HULL_CONVEX = 2;
    static constexpr int32_t HULL_PHYSICS = 3;
    // The largest float: the empty selection box runs from +MAX to -MAX.
    static constexpr float EMPTY_BOX_EXTENT = 3.4028235e38f;

    GameEntityDefinition();
    ~GameEntityDefinition() override;
    GameEntityDefinition(const GameEntityDefinition&) = delete;
    GameEntityDefinition& operator=(const GameEntityDefinition&) = delete;

    // The entity class used when the element names none.
    virtual const char* GetDefaultClassName() const { return ""; }
    // The class of the per-entity holder of definition-made objects.
    virtual const char* GetAttachmentsClassName() const { return "GameEntityDefinitionAttachments"; }
    // Reads one element body into this definition; szGroupName names the node group of its
    // nodes ("" for the definition element itself).
    virtual void LoadFromXMLElement(const tinyxml2::XMLElement* pElement, const char* szGroupName);
    // Reads the head (name, class), then the body.
    virtual void LoadFromXML(const tinyxml2::XMLElement* pElement);
    // Creates the definition's Lua table (named after it) in the script globals.
    virtual void RegisterScriptTable();

    // The first node group of that name (without regard to case), or null.
    NodeGroup* FindNodeGroup(const char* szName) const;
    // The node of that name in the named group, or in every group for an empty group name.
    Node* FindNode(const char* szGroupName, const char* szNodeName) const;
    void AddNodeGroup(NodeGroup* pGroup);

    // Fields.
    const std::string& GetName() const { return m_sName; }
    void SetName(const char* szName) { m_sName = szName ? szName : ""; }
    const std::string& GetEntityClassName() const { return m_sClassName; }
    const std::string& GetScriptPath() const { return m_sScriptPath; }
    uint32_t GetModelID() const { return m_iModelID; }
    GameEntityManager* GetOwner() const { return m_pOwner; }
    void SetOwner(GameEntityManager* pOwner) { m_pOwner = pOwner; }
    std::set<std::string>& GetGroups() { return m_Groups; }
    const std::set<std::string>& GetGroups() const { return m_Groups; }

    const std::vector<ObstacleInfo>& GetObstacles() const { return m_Obstacles; }
    const std::vector<TerrainDetailInfo>& GetTerrainDetails() const { return m_TerrainDetails; }
    const std::vector<VSmartPtr<NodeGroup>>& GetNodeGroups() const { return m_NodeGroups; }
    const std::vector<LightInfo>& GetLights() const { return m_Lights; }
    const std::vector<AttachmentInfo>& GetAttachments() const { return m_Attachments; }
    const std::vector<ParticleInfo>& GetParticles() const { return m_Particles; }
    const std::vector<VolumetricConeInfo>& GetVolumetricCones() const { return m_VolumetricCones; }
    const std::vector<WallConnectionPointInfo>& GetWallConnectionPoints() const { return m_WallConnectionPoints; }
    const std::vector<DecorationPointInfo>& GetDecorationPoints() const { return m_DecorationPoints; }
    const std::vector<PortalInfo>& GetPortals() const { return m_Portals; }
    const std::vector<BoxInfo>& GetFootprints() const { return m_Footprints; }
    const std::vector<BoxInfo>& GetCollisionPlanes() const { return m_CollisionPlanes; }
    const DefinitionVector_s& GetSelectionBoxMin() const { return m_vSelectionMin; }
    const DefinitionVector_s& GetSelectionBoxMax() const { return m_vSelectionMax; }
    // Minimum not above maximum on x, y and z.
    bool IsSelectionBoxValid() const;
    // Adds the files the definition uses to a package: the script, the model with all its
    // LODs, the detail and light textures, the attached definitions' files, the particles and
    // the volumetric cone textures.
    void GetLoadedResources(Nimbral::ResourcePackage& package) const;
    int32_t GetPlacementType() const { return m_iPlacementType; }
    bool GetIntersection() const { return m_bIntersection; }
    int32_t GetHullType() const { return m_iHullType; }
    uint32_t GetRagdollPhysicsID() const { return m_iRagdollPhysicsID; }
    uint32_t GetHullPhysicsID() const { return m_iHullPhysicsID; }
    bool GetThink() const { return m_bThink; }
    bool IsVisibleInGame() const { return m_bVisibleInGame; }
    bool IsVisibleInEditor() const { return m_bVisibleInEditor; }
    uint32_t GetAutoAnimationID() const { return m_iAutoAnimationID; }
    int32_t GetWallSnapType() const { return m_iWallSnapType; }
    int32_t GetConnectionPoints() const { return m_iConnectionPoints; }
    float GetEmbedOffset() const { return m_fEmbedOffset; }
    bool GetWallGap() const { return m_bWallGap; }
    const std::vector<TunnelInfo>& GetTunnels() const { return m_Tunnels; }

protected:
    void DeleteThis() override { delete this; }

private:
    void ReadScripting(const tinyxml2::XMLElement* pElement);
    void ReadModel(const tinyxml2::XMLElement* pElement);
    void ReadPhysics(const tinyxml2::XMLElement* pElement);
    void ReadPlacement(const tinyxml2::XMLElement* pElement);
    void ReadObstacle(const tinyxml2::XMLElement* pElement);
    void ReadTerrainDetail(const tinyxml2::XMLElement* pElement);
    void ReadWallConnectionPoint(const tinyxml2::XMLElement* pElement);
    void ReadPortal(const tinyxml2::XMLElement* pElement);
    void ReadDecorationPoint(const tinyxml2::XMLElement* pElement);
    void ReadBox(const tinyxml2::XMLElement* pElement, std::vector<BoxInfo>& list);
    void ReadNodes(const tinyxml2::XMLElement* pElement, const char* szGroupName);
    void ReadLight(const tinyxml2::XMLElement* pElement);
    void ReadAttachment(const tinyxml2::XMLElement* pElement);
    void ReadParticle(const tinyxml2::XMLElement* pElement);
    void ReadVolumetricCone(const tinyxml2::XMLElement* pElement);
    void ReadThinkFunction(const tinyxml2::XMLElement* pElement);
    void ReadAutoAnimation(const tinyxml2::XMLElement* pElement);
    void ReadVisibility(const tinyxml2::XMLElement* pElement);
    void ReadWallSnap(const tinyxml2::XMLElement* pElement);
    void ReadTunnel(const tinyxml2::XMLElement* pElement);
    void ReadSelectionBox(const tinyxml2::XMLElement* pElement);

    std::string m_sName;
    std::string m_sClassName;
    std::string m_sScriptPath;
    uint32_t m_iModelID = 0;
    GameEntityManager* m_pOwner = nullptr;
    std::set<std::string> m_Groups;
    std::vector<ObstacleInfo> m_Obstacles;
    std::vector<TerrainDetailInfo> m_TerrainDetails;
    std::vector<VSmartPtr<NodeGroup>> m_NodeGroups;
    std::vector<LightInfo> m_Lights;
    std::vector<AttachmentInfo> m_Attachments;
    std::vector<ParticleInfo> m_Particles;
    std::vector<VolumetricConeInfo> m_VolumetricCones;
    std::vector<WallConnectionPointInfo> m_WallConnectionPoints;
    std::vector<DecorationPointInfo> m_DecorationPoints;
    std::vector<PortalInfo> m_Portals;
    std::vector<BoxInfo> m_Footprints;
    std::vector<BoxInfo> m_CollisionPlanes;
    DefinitionVector_s m_vSelectionMin{EMPTY_BOX_EXTENT, EMPTY_BOX_EXTENT, EMPTY_BOX_EXTENT, 1.0f};
    DefinitionVector_s m_vSelectionMax{-EMPTY_BOX_EXTENT, -EMPTY_BOX_EXTENT, -EMPTY_BOX_EXTENT, 1.0f};
    int32_t m_iPlacementType = 0;
    bool m_bIntersection = true;
    int32_t m_iHullType = HULL_NONE;
    uint32_t m_iRagdollPhysicsID = 0;
    uint32_t m_iHullPhysicsID = 0;
    bool m_bThink = true;
    bool m_bVisibleInGame = true;
    bool m_bVisibleInEditor = true;
    uint32_t m_iAutoAnimationID = 0;
    int32_t m_iWallSnapType = 0;
    int32_t m_iConnectionPoints = 0;
    float m_fEmbedOffset = 0.0f;
    bool m_bWallGap = false;
    std::vector<TunnelInfo> m_Tunnels;
};
} // namespace TorvaneBase
