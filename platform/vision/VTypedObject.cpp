/*
 * Defines the root type record, which has no parent and ends each chain that reaches it, and tests
 * types by name along that chain.
 */
#include "vision/VTypedObject.h"

#include <cstring>

VType VTypedObject::classVTypedObject("VTypedObject", nullptr, static_cast<int>(sizeof(VTypedObject)), nullptr,
                                      &g_VisionEngineModule);

bool VTypedObject::IsOfType(const char* szClassName) const
{
    if (!szClassName)
        return false;
    for (const VType* t = GetTypeId(); t; t = t->m_pBaseClass)
        if (std::strcmp(t->m_lpszClassName, szClassName) == 0)
            return true;
    return false;
}
