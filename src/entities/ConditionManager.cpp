/*
 * Loads named expression templates into one list and builds new Condition objects from text. A
 * text that starts with a parenthesis becomes a Condition as it stands; otherwise the part before
 * the parenthesis is looked up in the list and the rest goes along as argument text. The template
 * found is copied and argument tokens are replaced in the copy, so one template serves many calls.
 * Definitions must be loaded before names resolve, while plain expressions need no list.
 */
#include "entities/ConditionManager.h"

#include "assets/DefinitionFile.h"
#include "vision/VisError.h"

#include <cctype>

namespace TorvaneBase
{
ConditionManager ConditionManager::sm_singleton;

namespace
{
// Changes just the bytes a to z, whatever the locale; null gives an empty string.
std::string ToUpperAscii(const char* szText)
{
    std::string sResult(szText ? szText : "");
    for (char& c : sResult)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return sResult;
}
} // namespace

// A skipped element does not make the result false. A second call adds to the list rather than
// replacing it.
bool ConditionManager::LoadDefinitions()
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("definitions/conditions.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s); Aborting Load", sPath.c_str(), sError.c_str());
        DefinitionFile::AddRequiredFileError(DefinitionFile::DescribeFailure(doc, sPath, sError));
        return false;
    }
    // The conditions hang under the document's first node, whatever it is: a file that opens
    // with a declaration or a comment yields none.
    const tinyxml2::XMLElement* pRoot = DefinitionFile::GetRootElement(doc);
    if (!pRoot)
        return true;
    for (const tinyxml2::XMLElement* pElement = pRoot->FirstChildElement("condition"); pElement;
         pElement = pElement->NextSiblingElement("condition"))
    {
        const char* szName = pElement->Attribute("name");
        const char* szExpression = pElement->Attribute("expression");
        if (!szName || !szExpression)
        {
            Vision::Error.Warning("ConditionManager::LoadDefinitions : A condition without its %s attribute "
                                  "(line %d); skipped.",
                                  szName ? "expression" : "name", pElement->GetLineNum());
            continue;
        }
        const std::string sName = ToUpperAscii(szName);
        if (FindDefinition(sName))
        {
            Vision::Error.Warning(
                "ConditionManager::LoadDefinitions : Definition '%s' already loaded; aborting load!",
                sName.c_str());
            continue;
        }
        auto pDefinition = std::make_unique<ConditionDefinition>();
        // Taken before the push, so the first definition gets 1. Skipped elements use up no
        // number: with the second of three skipped, the third gets 2.
        pDefinition->m_iNumber = static_cast<int32_t>(m_Definitions.size()) + 1;
        pDefinition->m_sName = sName;
        pDefinition->m_spTemplate = new Condition(szExpression);
        // The template points back at its definition, which has a heap block of its own, so the
        // address holds when the vector grows.
        pDefinition->m_spTemplate->SetDefinition(pDefinition.get());
        for (const tinyxml2::XMLElement* pArgument = pElement->FirstChildElement("argument"); pArgument;
             pArgument = pArgument->NextSiblingElement("argument"))
        {
            const char* szArgName = pArgument->Attribute("name");
            const char* szDefault = pArgument->Attribute("default");
            // An argument without a name or default is still listed, because its place here
            // decides which piece of a call it takes.
            pDefinition->m_Arguments.emplace_back(szArgName ? szArgName : "", szDefault ? szDefault : "");
        }
        m_Definitions.push_back(std::move(pDefinition));
    }
    return true;
}

void ConditionManager::DeInit()
{
    m_Definitions.clear();
}

// Compares case-sensitively with the upper-cased stored names, so a caller must pass HP_BELOW, not
// hp_below.
ConditionDefinition* ConditionManager::FindDefinition(const std::string& sName) const
{
    if (sName.empty())
        return nullptr;
    for (const std::unique_ptr<ConditionDefinition>& pDefinition : m_Definitions)
        if (pDefinition->m_sName == sName)
            return pDefinition.get();
    return nullptr;
}

Condition* ConditionManager::CreateCondition(const char* szText) const
{
    const std::string sText(szText ? szText : "");
    const size_t iOpen = sText.find('(');
    if (iOpen == 0)
        return new Condition(sText.c_str());
    std::string sName = sText, sArguments;
    // For HP_BELOW(30) iOpen is 8 and the size 12, so the arguments are the 2 characters from
    // index 9, "30". Without a parenthesis the whole text is the name and the arguments take their
    // defaults.
    if (iOpen != std::string::npos)
    {
        sName = sText.substr(0, iOpen);
        // Up to, not including, the last character: the closing parenthesis.
        if (sText.size() > iOpen + 1)
            sArguments = sText.substr(iOpen + 1, sText.size() - iOpen - 2);
    }
    const ConditionDefinition* pDefinition = FindDefinition(sName);
    return pDefinition ? CreateFromDefinition(*pDefinition, sArguments) : nullptr;
}

Condition* ConditionManager::CreateFromDefinition(const ConditionDefinition& definition,
                                                  const std::string& sArguments) const
{
    Condition* pCondition = new Condition(*definition.m_spTemplate);
    size_t iStart = 0;
    for (const auto& [sArgName, sDefault] : definition.m_Arguments)
    {
        std::string sValue = sDefault;
        // "10,,5" gives 10, an empty value and 5: an empty piece between commas replaces the
        // default. With "10," and two arguments, iStart reaches the end after the first, so the
        // second takes its default.
        if (iStart < sArguments.size())
        {
            const size_t iComma = sArguments.find(',', iStart);
            const size_t iEnd = iComma == std::string::npos ? sArguments.size() : iComma;
            sValue = sArguments.substr(iStart, iEnd - iStart);
            iStart = iComma == std::string::npos ? sArguments.size() : iComma + 1;
        }
        const std::vector<std::string>& tokens = pCondition->GetTokens();
        size_t iToken = 0;
        while (iToken < tokens.size() && tokens[iToken] != sArgName)
            ++iToken;
        // The piece is already used up here, so a name that is not in the expression does not
        // shift the values of later arguments.
        if (iToken == tokens.size())
        {
            Vision::Error.Warning("Failed to replace token '%s' with value '%s' in condition '%s'.",
                                  sArgName.c_str(), sValue.c_str(), definition.m_sName.c_str());
            continue;
        }
        pCondition->SetToken(iToken, sValue);
    }
    return pCondition;
}
} // namespace TorvaneBase
