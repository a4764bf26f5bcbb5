#pragma once
// The named condition expressions read once at start-up from "definitions/conditions.xml",
// and the factory that turns a text into a Condition: either a plain expression, which must
// start with "(", or the name of a definition with an optional argument list, NAME(a,b), whose
// values replace the argument names in the definition's expression.
//
// File:
//   <conditions>                                     root: the document's first node
//     <condition name="hp_below" expression="(Health<LIMIT)">   name stored upper-cased
//       <argument name="LIMIT" default="50"/>         token replaced; value when none is given
//     </condition>
//   </conditions>
// A later condition of a name already loaded (in any case) is reported and skipped. One that
// lacks its name or expression is reported and skipped as well.
//
// Arguments are cut at every "," and taken verbatim (no blanks removed); the i-th piece fills
// the i-th argument, pieces beyond the arguments are ignored, and an argument whose piece lies
// past the end of the text takes its default. Only the first token equal to an argument's
// name is replaced.

#include "entities/Condition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TorvaneBase
{
struct ConditionDefinition
{
    // 1-based position in the manager's list.
    int32_t m_iNumber = 0;
    std::string m_sName;
    VSmartPtr<Condition> m_spTemplate;
    // (name, default) in document order.
    std::vector<std::pair<std::string, std::string>> m_Arguments;
};

class ConditionManager
{
public:
    static ConditionManager sm_singleton;

    // Reads "definitions/conditions.xml". False, with the warning "Unable to open file '%s'
    // (%s); Aborting Load", when the file cannot be opened or parsed; nothing is added then.
    bool LoadDefinitions();
    // Deletes every definition; Conditions made from them must not be used afterwards.
    void DeInit();

    // A new Condition (no references yet) from a plain expression or a definition call; null
    // for a text that names no loaded definition.
    Condition* CreateCondition(const char* szText) const;
    // A copy of the definition's template with the argument text filled in.
    Condition* CreateFromDefinition(const ConditionDefinition& definition,
                                    const std::string& sArguments) const;

    const std::vector<std::unique_ptr<ConditionDefinition>>& GetDefinitions() const { return m_Definitions; }
    // By exact name; null for an empty name or one no definition has.
    ConditionDefinition* FindDefinition(const std::string& sName) const;
    uint32_t GetDefinitionCount() const { return static_cast<uint32_t>(m_Definitions.size()); }

private:
    std::vector<std::unique_ptr<ConditionDefinition>> m_Definitions;
};
} // namespace TorvaneBase
