#pragma once
// The registry of named animations read from "definitions/animations.xml"; everything else refers
// to an animation by its 1-based id (0 = none). A definition names an engine sequence, the
// animation-set file holding it, whether it may blend, the props attached while it plays and the
// events fired at given times.
//
// animations.xml: the root and every "group" element give a name prefix ("name" attribute, case
// as written, joined with "."); an element's "animation" children come before its sub-groups.
//   <animation name="walk" sequence="Walk" file="anims/peasant.tanim" noblend="true">
//     <prop model="units.sword" joint="hand_r" animation="units.sword.swing"/>
//     <event frame_time="0.25" name="OnStep"/>          (seconds)
//     <event frame_number="20" args_type="SoundEventArgs" sound="step"/>  (frames at 40 per second)
//   </animation>
// Names are stored in upper case and found without regard to case; a name ending in "*" selects
// every animation whose name begins with the rest, in load order (answers are cached per prefix).
// Prop animations are resolved once the whole file is read, so a prop may name a later animation.

#include "nimbral/EventArgs.h"
#include "nimbral/ResourcePackage.h"
#include "vision/VisAnimSequenceSet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace TorvaneBase
{
struct AnimationProp
{
    uint32_t m_iModelID = 0;     // 0 when no model has the name written
    uint32_t m_iAnimationID = 0; // 0 when absent or not found
    std::string m_sJoint;
};

struct AnimationEvent
{
    int m_iEventID = 0;
    VSmartPtr<Nimbral::EventArgs> m_spArgs;
    std::string m_sName;
    float m_fTime = 0.0f; // seconds from the start of the animation
};

struct AnimationDefinition
{
    uint32_t m_iID = 0;
    std::string m_sName; // full dotted name, upper case
    std::string m_sSequence;
    std::string m_sFile;
    VSmartPtr<VisAnimSequenceSet_cl> m_spAnimationSet; // filled on first use
    bool m_bNoBlend = false;
    std::vector<std::unique_ptr<AnimationProp>> m_Props;
    std::vector<std::unique_ptr<AnimationEvent>> m_Events;

    uint32_t GetID() const { return m_iID; }
    const std::string& GetName() const { return m_sName; }
};

class AnimationManager
{
public:
    static AnimationManager sm_singleton;
    // Frame numbers in the file count at the simulation's rate.
    static constexpr float FRAMES_PER_SECOND = 40.0f;

    // Reads "definitions/animations.xml". False, with the warning "Unable to open file '%s'
    // (%s); Aborting", when the file cannot be opened; the registry then stays empty.
    bool LoadDefinitions();
    // Drops every definition, set and cache.
    void DeInit();

    uint32_t GetDefinitionCount() const { return static_cast<uint32_t>(m_Definitions.size()); }
    // The name of the animation definition of a 1-based id; null for 0 or an id beyond the list.
    const char* GetDefinitionName(uint32_t iID) const;
    // The id of a name (any case) or the first match of a "*" pattern, with every match in
    // pIDs when given; 0 (pIDs untouched) when nothing matches.
    uint32_t GetDefinitionID(const char* szName, std::vector<uint32_t>* pIDs = nullptr);
    AnimationDefinition* GetDefinition(uint32_t iID) const;
    const std::vector<std::unique_ptr<AnimationDefinition>>& GetDefinitions() const { return m_Definitions; }

    // The definition's animation set, loaded and kept on first use; null for an invalid id.
    VisAnimSequenceSet_cl* GetAnimationSet(uint32_t iID);
    // The set of a file, from the cache or loaded into it; a failed load is warned about and
    // retried on every request.
    VisAnimSequenceSet_cl* GetAnimationSet(const char* szFile);

    void AddAnimationResources(Nimbral::ResourcePackage& package,
                               const AnimationDefinition& definition) const;

private:
    void ReadGroup(tinyxml2::XMLElement* pElement, const std::string& sParentPrefix);
    void ReadAnimation(tinyxml2::XMLElement* pElement, const std::string& sPrefix);

    std::vector<std::unique_ptr<AnimationDefinition>> m_Definitions;
    std::map<std::string, AnimationDefinition*> m_NameIndex;            // upper-case full name
    std::map<std::string, std::vector<uint32_t>> m_PrefixCache;         // upper-case prefix -> ids
    std::map<std::string, VSmartPtr<VisAnimSequenceSet_cl>> m_SetCache; // file as written
    // While loading: (definition position, prop position) -> the prop's animation name.
    std::map<std::pair<size_t, size_t>, std::string> m_PendingPropAnimations;
};
} // namespace TorvaneBase
