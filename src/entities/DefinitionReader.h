#pragma once
// Reading help for one record of a definition element (a light, a node, a wall attachment):
// required attributes and children are fetched through it, and the first one that is absent
// or not a number is reported once, naming the reader, the element, the definition and what
// is missing. The caller keeps the record only while IsValid() holds, so bad data is skipped
// whole and never half read, and an absent text never reaches a string as a null pointer.

#include "entities/GameEntityDefinition.h"

#include <string>

namespace tinyxml2
{
class XMLElement;
}

namespace TorvaneBase
{
class DefinitionReader
{
public:
    DefinitionReader(const char* szReader, const char* szElement, const std::string& sDefinition)
        : m_szReader(szReader), m_szElement(szElement), m_sDefinition(sDefinition)
    {
    }

    bool IsValid() const { return m_bValid; }

    // Required pieces: false (and the record invalid) when absent or malformed.
    bool Text(const tinyxml2::XMLElement* pElement, const char* szAttribute, std::string& sOut);
    bool Float(const tinyxml2::XMLElement* pElement, const char* szAttribute, float& fOut);
    bool Int(const tinyxml2::XMLElement* pElement, const char* szAttribute, int& iOut);
    const tinyxml2::XMLElement* Child(const tinyxml2::XMLElement* pElement, const char* szChild);
    // A point element's x, y and z (w 1.0).
    bool PointOf(const tinyxml2::XMLElement* pPoint, DefinitionVector_s& vOut);
    bool Point(const tinyxml2::XMLElement* pElement, const char* szChild, DefinitionVector_s& vOut);
    bool Rotation(const tinyxml2::XMLElement* pElement, const char* szChild, DefinitionRotation_s& out);
    // Optional children: absent leaves the output alone and is fine; present must be whole.
    bool OptionalPoint(const tinyxml2::XMLElement* pElement, const char* szChild, DefinitionVector_s& vOut);
    bool OptionalRotation(const tinyxml2::XMLElement* pElement, const char* szChild, DefinitionRotation_s& out);

    // Reports a piece as missing (once per record) and makes the record invalid.
    void Fail(const char* szWhat);

private:
    const char* m_szReader;
    const char* m_szElement;
    const std::string& m_sDefinition;
    bool m_bValid = true;
};
} // namespace TorvaneBase
