#pragma once
// A named local point of an entity or a definition: a position and a 3x3 rotation (row by row,
// m11 m12 m13 m21 ... m33) in the owner's own space.

#include "vision/VString.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

namespace TorvaneBase
{
class Node : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Node)

public:
    Node();
    Node(const char* szName, const VisVector_cl& vPosition, const float rotation[9]);

    const VString& GetName() const { return m_sName; }
    void SetName(const char* szName) { m_sName = szName; }
    const VisVector_cl& GetPosition() const { return m_vPosition; }
    void SetPosition(const VisVector_cl& vPosition) { m_vPosition = vPosition; }
    const float* GetRotation() const { return m_Rotation; }
    void SetRotation(const float rotation[9]);

private:
    VString m_sName;
    VisVector_cl m_vPosition;
    float m_Rotation[9];
};
} // namespace TorvaneBase
