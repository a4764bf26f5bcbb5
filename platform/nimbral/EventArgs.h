#pragma once
// The framework's event arguments of animation events: a sound to play at the entity, a particle
// effect to spawn. Created by class name through the engine's type registry.

#include "nimbral/Event.h"

#include <string>

namespace Nimbral
{
// "sound" and "sound2": the two sound values played at the entity.
class SoundEventArgs : public EventArgs
{
    V_DECLARE_DYNCREATE(SoundEventArgs)

public:
    void ReadXMLSettings(const tinyxml2::XMLElement* pElement) override;
    VString GetDescription() const override { return VString("Sound." + m_sSound); }
    std::string m_sSound;
    std::string m_sSound2;
};

// "file" (particle effect), "bone", "chance", "lod_limit" (-1: no level test), "max_distance"
// (-1: no distance test).
class ParticleEventArgs : public EventArgs
{
    V_DECLARE_DYNCREATE(ParticleEventArgs)

public:
    void ReadXMLSettings(const tinyxml2::XMLElement* pElement) override;
    VString GetDescription() const override { return VString("Particle." + m_sFile); }
    std::string m_sFile;
    std::string m_sBone;
    float m_fChance = 1.0f;
    int m_iLODLimit = -1;
    float m_fMaxDistance = -1.0f;
};

// A new event-argument object of the class of that name; null for an unknown name or a class
// that is not an event argument.
VSmartPtr<EventArgs> CreateEventArgs(const char* szTypeName);
} // namespace Nimbral
