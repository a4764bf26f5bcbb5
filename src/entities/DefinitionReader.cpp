/*
 * Reads typed values out of XML elements, the larger readers built from the smaller: a point or a
 * matrix goes through Child and then Float for each number. Every failure ends in Fail, which
 * clears the one shared flag. No method sets that flag again, so each record needs a reader of its
 * own.
 */
#include "entities/DefinitionReader.h"

#include "vision/VisError.h"

#include <tinyxml2.h>

namespace TorvaneBase
{
void DefinitionReader::Fail(const char* szWhat)
{
    // Tested before the flag is cleared, so the first missing piece is named and later ones stay
    // quiet.
    if (m_bValid)
        Vision::Error.Warning("%s : '%s' of definition '%s' has no valid '%s'; skipped.", m_szReader, m_szElement,
                              m_sDefinition.c_str(), szWhat);
    m_bValid = false;
}

bool DefinitionReader::Text(const tinyxml2::XMLElement* pElement, const char* szAttribute, std::string& sOut)
{
    // A null element counts as a missing attribute, so the result of a failed Child can be passed
    // straight in. An empty text is accepted.
    const char* szValue = pElement ? pElement->Attribute(szAttribute) : nullptr;
    if (!szValue)
    {
        Fail(szAttribute);
        return false;
    }
    sOut = szValue;
    return true;
}

bool DefinitionReader::Float(const tinyxml2::XMLElement* pElement, const char* szAttribute, float& fOut)
{
    // Read into a local, so fOut keeps its value when the attribute is absent or not a number.
    float fValue = 0.0f;
    if (!pElement || pElement->QueryFloatAttribute(szAttribute, &fValue) != tinyxml2::XML_SUCCESS)
    {
        Fail(szAttribute);
        return false;
    }
    fOut = fValue;
    return true;
}

bool DefinitionReader::Int(const tinyxml2::XMLElement* pElement, const char* szAttribute, int& iOut)
{
    int iValue = 0;
    if (!pElement || pElement->QueryIntAttribute(szAttribute, &iValue) != tinyxml2::XML_SUCCESS)
    {
        Fail(szAttribute);
        return false;
    }
    iOut = iValue;
    return true;
}

const tinyxml2::XMLElement* DefinitionReader::Child(const tinyxml2::XMLElement* pElement, const char* szChild)
{
    const tinyxml2::XMLElement* pChild = pElement ? pElement->FirstChildElement(szChild) : nullptr;
    if (!pChild)
        Fail(szChild);
    return pChild;
}

bool DefinitionReader::PointOf(const tinyxml2::XMLElement* pPoint, DefinitionVector_s& vOut)
{
    // With x and y present but z missing, vOut keeps all its old values instead of a mix.
    DefinitionVector_s v;
    if (!Float(pPoint, "x", v.x) || !Float(pPoint, "y", v.y) || !Float(pPoint, "z", v.z))
        return false;
    v.w = 1.0f;
    vOut = v;
    return true;
}

bool DefinitionReader::Point(const tinyxml2::XMLElement* pElement, const char* szChild, DefinitionVector_s& vOut)
{
    const tinyxml2::XMLElement* pChild = Child(pElement, szChild);
    return pChild && PointOf(pChild, vOut);
}

bool DefinitionReader::Rotation(const tinyxml2::XMLElement* pElement, const char* szChild, DefinitionRotation_s& out)
{
    // The order sets the layout, row by row: m21 goes to m[3] and m33 to m[8].
    static const char* const NAMES[9] = {"m11", "m12", "m13", "m21", "m22", "m23", "m31", "m32", "m33"};
    const tinyxml2::XMLElement* pChild = Child(pElement, szChild);
    if (!pChild)
        return false;
    DefinitionRotation_s rotation;
    for (int i = 0; i < 9; ++i)
        if (!Float(pChild, NAMES[i], rotation.m[i]))
            return false;
    out = rotation;
    return true;
}

bool DefinitionReader::OptionalPoint(const tinyxml2::XMLElement* pElement, const char* szChild,
                                     DefinitionVector_s& vOut)
{
    // Unlike the required readers, this one needs a non-null pElement.
    return !pElement->FirstChildElement(szChild) || Point(pElement, szChild, vOut);
}

bool DefinitionReader::OptionalRotation(const tinyxml2::XMLElement* pElement, const char* szChild,
                                        DefinitionRotation_s& out)
{
    // A matrix that is present but lacks, say, m23 makes the whole record invalid and leaves out
    // as it was.
    return !pElement->FirstChildElement(szChild) || Rotation(pElement, szChild, out);
}
} // namespace TorvaneBase
