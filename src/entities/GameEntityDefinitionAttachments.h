#pragma once
// The per-entity holder of what an entity's definition made for it: lights, particle effects,
// named attached entities, volumetric cones, decoration points, portals, footprint and
// collision boxes and wall sockets. The entity owns its holder; every object in it is also
// attached to the entity under "DefinitionProps", so removing that label detaches them all while
// the holder's lists stay until Clear.
//
// Every list holds at most MAX_OBJECTS objects: its archive count is 16 bits wide, and an
// append beyond that is refused rather than written as a wrapped count.

#include "nimbral/OrientedBoundingBox.h"
#include "vision/VRefCounter.h"
#include "vision/VTypedObject.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class VisLightSource_cl;
class VisParticleEffect_cl;
class VolumetricCone_cl;
class VisTypedEngineObject_cl;

namespace TorvaneBase
{
class DecorationPoint;
class GameEntity;
class Portal;
class WallConnection;

class GameEntityDefinitionAttachments : public VTypedObject
{
    V_DECLARE_DYNCREATE(GameEntityDefinitionAttachments)

public:
    static constexpr size_t MAX_OBJECTS = 65535;
    static constexpr int32_t ARCHIVE_VERSION = 1;

    GameEntityDefinitionAttachments() = default;
    ~GameEntityDefinitionAttachments() override;
    GameEntityDefinitionAttachments(const GameEntityDefinitionAttachments&) = delete;
    GameEntityDefinitionAttachments& operator=(const GameEntityDefinitionAttachments&) = delete;

    // Forgets one held light, particle effect (disposed), attached entity (its map entry) or
    // cone (disposed), tried in that order; false for anything else or an object not held.
    // Decoration points, portals, wall sockets and boxes never leave this way.
    virtual bool Remove(VisTypedEngineObject_cl* pObject);
    // Releases everything: sockets and decoration points also leave the entity manager.
    virtual void Clear();

    // Appenders; false (nothing kept) once a list holds MAX_OBJECTS.
    bool AddLight(VisLightSource_cl* pLight);
    bool AddParticle(VisParticleEffect_cl* pEffect);
    // The entry of the name becomes the entity (an earlier one under the name is forgotten).
    bool SetAttachedEntity(const std::string& sName, GameEntity* pEntity);
    bool AddVolumetricCone(VolumetricCone_cl* pCone);
    bool AddDecorationPoint(DecorationPoint* pPoint);
    bool AddPortal(Portal* pPortal);
    bool AddFootprintBox(const Nimbral::OrientedBoundingBox& box);
    bool AddCollisionBox(const Nimbral::OrientedBoundingBox& box);
    bool AddWallConnection(WallConnection* pConnection);
    void ClearFootprintBoxes() { m_FootprintBoxes.clear(); }

    const std::vector<VSmartPtr<VisLightSource_cl>>& GetLights() const { return m_Lights; }
    const std::vector<VSmartPtr<VisParticleEffect_cl>>& GetParticles() const { return m_Particles; }
    const std::map<std::string, VSmartPtr<GameEntity>>& GetAttachedEntities() const
    {
        return m_AttachedEntities;
    }
    GameEntity* GetAttachedEntity(const std::string& sName) const;
    const std::vector<VSmartPtr<VolumetricCone_cl>>& GetVolumetricCones() const { return m_Cones; }
    const std::vector<VSmartPtr<DecorationPoint>>& GetDecorationPoints() const { return m_DecorationPoints; }
    const std::vector<VSmartPtr<Portal>>& GetPortals() const { return m_Portals; }
    const std::vector<Nimbral::OrientedBoundingBox>& GetFootprintBoxes() const { return m_FootprintBoxes; }
    const std::vector<Nimbral::OrientedBoundingBox>& GetCollisionBoxes() const { return m_CollisionBoxes; }
    const std::vector<VSmartPtr<WallConnection>>& GetWallConnections() const { return m_WallConnections; }

    // Every held engine object that is attached to the entity (all but the boxes), in list
    // order: what a restored entity attaches again.
    std::vector<VisTypedEngineObject_cl*> GetAttachableObjects() const;

    // Record, little-endian: int32 version (1); then each list as a uint16 count followed by its
    // items: lights, particle effects (object references); attached entities (name string,
    // entity reference; in name order); cones, decoration points (object references);
    // footprint boxes, collision boxes (centre, three axes, half extents: 15 floats);
    // wall sockets (object references). Portals are not kept: a restored entity has none.
    // Lights, particle effects and cones are this machine's view of the entity: a comparing
    // archive writes their counts as 0. Reading refuses a version other than 1 and a count the
    // bytes left cannot hold.
    void Serialize(VArchive& ar) override;

private:
    std::vector<VSmartPtr<VisLightSource_cl>> m_Lights;
    std::vector<VSmartPtr<VisParticleEffect_cl>> m_Particles;
    std::map<std::string, VSmartPtr<GameEntity>> m_AttachedEntities;
    std::vector<VSmartPtr<VolumetricCone_cl>> m_Cones;
    std::vector<VSmartPtr<DecorationPoint>> m_DecorationPoints;
    std::vector<VSmartPtr<Portal>> m_Portals;
    std::vector<Nimbral::OrientedBoundingBox> m_FootprintBoxes;
    std::vector<Nimbral::OrientedBoundingBox> m_CollisionBoxes;
    std::vector<VSmartPtr<WallConnection>> m_WallConnections;
};
} // namespace TorvaneBase
