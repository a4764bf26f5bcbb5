/*
 * Holds the objects and boxes created for one entity: smart pointers to lights, particles, cones,
 * decoration points, portals and wall connections, attached entities under a name, and footprint
 * and collision boxes. The Add methods fill the lists up to MAX_OBJECTS, and Remove takes out a
 * single light, particle effect, attached entity or cone. Clear empties everything and also takes
 * wall connections and decoration points out of the entity manager; the destructor runs it too.
 * Serialize reads and writes one fixed sequence of counted lists, so its saving and loading halves
 * must change together.
 */
#include "entities/GameEntityDefinitionAttachments.h"

#include "entities/DecorationPoint.h"
#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "scenario/Portal.h"
#include "vision/VArchive.h"
#include "vision/VisLighting.h"
#include "vision/VolumetricCone.h"
#include "walls/WallConnection.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(GameEntityDefinitionAttachments, VTypedObject, &g_TorvaneModule)

namespace
{
// Refuses the item once the list is full, which the Add methods pass on as false. Serialize casts
// list sizes to uint16_t, so MAX_OBJECTS must not exceed 65535 or the written count would wrap.
// Neither null nor duplicates are filtered here.
template <class T, class U> bool Append(std::vector<T>& list, U item)
{
    if (list.size() >= GameEntityDefinitionAttachments::MAX_OBJECTS)
        return false;
    list.emplace_back(item);
    return true;
}

// Drops only the first match, so an object added twice stays in the list once.
template <class T> bool Erase(std::vector<VSmartPtr<T>>& list, VisTypedEngineObject_cl* pObject)
{
    auto it = std::find_if(list.begin(), list.end(),
                           [pObject](const VSmartPtr<T>& sp)
                           { return static_cast<VisTypedEngineObject_cl*>(sp.GetPtr()) == pObject; });
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// The smallest archived object reference: its one-byte tag.
constexpr size_t MIN_REFERENCE_BYTES = 1;
// A box: centre, three axes and the half extents, three floats each.
constexpr size_t BOX_BYTES = 15 * 4;
// An attached-entity entry: the name's length and the reference's tag.
constexpr size_t MIN_ENTRY_BYTES = 4 + MIN_REFERENCE_BYTES;

// A 16-bit count, refused (the archive fails) when the bytes left cannot hold that many items.
uint16_t ReadCount16(VArchive& ar, size_t iMinItemBytes)
{
    // The division rounds down to whole items: with 179 bytes left and 60 per box, 179 / 60 = 2,
    // so a count of 3 fails the archive. This stops a corrupt count before the caller loops over
    // it. Callers get 0 on failure, and their loops then do nothing.
    uint16_t iCount = 0;
    ar >> iCount;
    if (ar.IsFailed())
        return 0;
    if (iCount > ar.GetBytesLeft() / iMinItemBytes)
    {
        ar.Fail("element count larger than the data left");
        return 0;
    }
    return iCount;
}

// Five vectors of three floats make the 60 bytes of BOX_BYTES; ReadBox must take them in the same
// order.
void WriteBox(VArchive& ar, const Nimbral::OrientedBoundingBox& box)
{
    ar << box.GetCenter() << box.GetBasis(0) << box.GetBasis(1) << box.GetBasis(2) << box.GetExtents();
}

Nimbral::OrientedBoundingBox ReadBox(VArchive& ar)
{
    VisVector_cl vCenter, vAxes[3], vExtents;
    ar >> vCenter >> vAxes[0] >> vAxes[1] >> vAxes[2] >> vExtents;
    return Nimbral::OrientedBoundingBox(vCenter, vAxes, vExtents);
}

// With bWrite false a zero count still goes out, so the record keeps its layout and a reader finds
// an empty list.
template <class T>
void WriteReferences(VArchive& ar, const std::vector<VSmartPtr<T>>& list, bool bWrite = true)
{
    ar << static_cast<uint16_t>(bWrite ? list.size() : 0);
    if (bWrite)
        for (const VSmartPtr<T>& sp : list)
            ar.WriteObject(sp.GetPtr());
}

template <class T> void ReadReferences(VArchive& ar, std::vector<VSmartPtr<T>>& list)
{
    const uint16_t iCount = ReadCount16(ar, MIN_REFERENCE_BYTES);
    // A reference that reads as null is skipped, so the list can end up shorter than the stored
    // count.
    for (uint16_t i = 0; i < iCount && !ar.IsFailed(); ++i)
        if (T* pObject = ar.ReadObject<T>())
            list.emplace_back(pObject);
}
} // namespace

GameEntityDefinitionAttachments::~GameEntityDefinitionAttachments()
{
    Clear();
}

bool GameEntityDefinitionAttachments::AddLight(VisLightSource_cl* pLight)
{
    return Append(m_Lights, pLight);
}

bool GameEntityDefinitionAttachments::AddParticle(VisParticleEffect_cl* pEffect)
{
    return Append(m_Particles, pEffect);
}

bool GameEntityDefinitionAttachments::SetAttachedEntity(const std::string& sName, GameEntity* pEntity)
{
    // A full map still accepts a name it already holds, because replacing that entity doesn't make
    // it grow.
    if (m_AttachedEntities.size() >= MAX_OBJECTS && m_AttachedEntities.count(sName) == 0)
        return false;
    m_AttachedEntities[sName] = pEntity;
    return true;
}

bool GameEntityDefinitionAttachments::AddVolumetricCone(VolumetricCone_cl* pCone)
{
    return Append(m_Cones, pCone);
}

bool GameEntityDefinitionAttachments::AddDecorationPoint(DecorationPoint* pPoint)
{
    return Append(m_DecorationPoints, pPoint);
}

bool GameEntityDefinitionAttachments::AddPortal(Portal* pPortal)
{
    return Append(m_Portals, pPortal);
}

bool GameEntityDefinitionAttachments::AddFootprintBox(const Nimbral::OrientedBoundingBox& box)
{
    return Append(m_FootprintBoxes, box);
}

bool GameEntityDefinitionAttachments::AddCollisionBox(const Nimbral::OrientedBoundingBox& box)
{
    return Append(m_CollisionBoxes, box);
}

bool GameEntityDefinitionAttachments::AddWallConnection(WallConnection* pConnection)
{
    return Append(m_WallConnections, pConnection);
}

// Null means either an unknown name or a name stored with a null entity.
GameEntity* GameEntityDefinitionAttachments::GetAttachedEntity(const std::string& sName) const
{
    auto it = m_AttachedEntities.find(sName);
    return it == m_AttachedEntities.end() ? nullptr : it->second.GetPtr();
}

// Searches lights, particles, attached entities and cones in that order and stops at the first
// hit. Decoration points, portals and wall connections are not searched, so they give false.
bool GameEntityDefinitionAttachments::Remove(VisTypedEngineObject_cl* pObject)
{
    if (!pObject)
        return false;
    if (Erase(m_Lights, pObject))
        return true;
    // DisposeObject has to come before erase, which destroys the smart pointer it is called
    // through. Returning at once keeps the invalidated iterator from being used.
    for (auto it = m_Particles.begin(); it != m_Particles.end(); ++it)
        if (it->GetPtr() == pObject)
        {
            (*it)->DisposeObject();
            m_Particles.erase(it);
            return true;
        }
    for (auto it = m_AttachedEntities.begin(); it != m_AttachedEntities.end(); ++it)
        if (static_cast<VisTypedEngineObject_cl*>(it->second.GetPtr()) == pObject)
        {
            m_AttachedEntities.erase(it);
            return true;
        }
    for (auto it = m_Cones.begin(); it != m_Cones.end(); ++it)
        if (it->GetPtr() == pObject)
        {
            (*it)->DisposeObject();
            m_Cones.erase(it);
            return true;
        }
    return false;
}

void GameEntityDefinitionAttachments::Clear()
{
    m_Lights.clear();
    m_Particles.clear();
    m_AttachedEntities.clear();
    m_Cones.clear();
    Nimbral::EntityManager& entities = Nimbral::EntityManager::Instance();
    // The list is moved to a local first, so the member is already empty while RemoveEntity runs;
    // a call back into this holder can't disturb the loop. The local also keeps its references
    // until Clear returns.
    std::vector<VSmartPtr<WallConnection>> connections = std::move(m_WallConnections);
    m_WallConnections.clear();
    for (const VSmartPtr<WallConnection>& spConnection : connections)
        entities.RemoveEntity(spConnection, 0);
    std::vector<VSmartPtr<DecorationPoint>> points = std::move(m_DecorationPoints);
    m_DecorationPoints.clear();
    for (const VSmartPtr<DecorationPoint>& spPoint : points)
        entities.RemoveEntity(spPoint, 0);
    m_Portals.clear();
    m_FootprintBoxes.clear();
    m_CollisionBoxes.clear();
}

// The pointers carry no reference of their own, so they are good only while something else, such
// as this holder, keeps the objects alive. Boxes are left out because they are plain values.
std::vector<VisTypedEngineObject_cl*> GameEntityDefinitionAttachments::GetAttachableObjects() const
{
    std::vector<VisTypedEngineObject_cl*> objects;
    for (const auto& sp : m_Lights)
        objects.push_back(sp);
    for (const auto& sp : m_Particles)
        objects.push_back(sp);
    for (const auto& [sName, sp] : m_AttachedEntities)
        objects.push_back(sp);
    for (const auto& sp : m_Cones)
        objects.push_back(sp);
    for (const auto& sp : m_DecorationPoints)
        objects.push_back(sp);
    for (const auto& sp : m_Portals)
        objects.push_back(sp);
    for (const auto& sp : m_WallConnections)
        objects.push_back(sp);
    return objects;
}

void GameEntityDefinitionAttachments::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        // When archives are being compared, lights, particles and cones are written as empty
        // lists, so differences in them don't affect the result.
        const bool bPresentation = !ar.IsComparing();
        ar << ARCHIVE_VERSION;
        WriteReferences(ar, m_Lights, bPresentation);
        WriteReferences(ar, m_Particles, bPresentation);
        ar << static_cast<uint16_t>(m_AttachedEntities.size());
        for (const auto& [sName, spEntity] : m_AttachedEntities)
        {
            ar << sName;
            ar.WriteObject(spEntity.GetPtr());
        }
        WriteReferences(ar, m_Cones, bPresentation);
        WriteReferences(ar, m_DecorationPoints);
        ar << static_cast<uint16_t>(m_FootprintBoxes.size());
        for (const Nimbral::OrientedBoundingBox& box : m_FootprintBoxes)
            WriteBox(ar, box);
        ar << static_cast<uint16_t>(m_CollisionBoxes.size());
        for (const Nimbral::OrientedBoundingBox& box : m_CollisionBoxes)
            WriteBox(ar, box);
        WriteReferences(ar, m_WallConnections);
        return;
    }
    // Loading adds to the lists without clearing them, so it expects an empty holder. Portals are
    // not part of the record.
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed())
        return;
    if (iVersion != ARCHIVE_VERSION)
    {
        ar.Fail("definition attachments record of an unknown version");
        return;
    }
    ReadReferences(ar, m_Lights);
    ReadReferences(ar, m_Particles);
    // An entry takes at least 5 bytes, so 12 bytes left allow at most 2 entries.
    const uint16_t iEntities = ReadCount16(ar, MIN_ENTRY_BYTES);
    for (uint16_t i = 0; i < iEntities && !ar.IsFailed(); ++i)
    {
        std::string sName;
        ar >> sName;
        // The reference is read before the null test, so the archive stays in step even when the
        // entry is dropped.
        GameEntity* pEntity = ar.ReadObject<GameEntity>();
        if (pEntity)
            m_AttachedEntities[sName] = pEntity;
    }
    ReadReferences(ar, m_Cones);
    ReadReferences(ar, m_DecorationPoints);
    // Footprint boxes come first, as in the saving half; both lists have the same format, so a
    // swap would go unnoticed.
    for (std::vector<Nimbral::OrientedBoundingBox>* pList : {&m_FootprintBoxes, &m_CollisionBoxes})
    {
        const uint16_t iBoxes = ReadCount16(ar, BOX_BYTES);
        for (uint16_t i = 0; i < iBoxes && !ar.IsFailed(); ++i)
            pList->push_back(ReadBox(ar));
    }
    ReadReferences(ar, m_WallConnections);
}
} // namespace TorvaneBase
