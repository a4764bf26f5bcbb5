#include "vision/VTypedObject.h"

#include <cstring>

VType VTypedObject::classVTypedObject("VTypedObject", nullptr, static_cast<int>(sizeof(VTypedObject)), nullptr,
                                      &g_VisionEngineModule);

void VTypedObject::PrefetchRecord(int iStage) const
{
    if (iStage != 0)
        return;
    // The whole object: its record reads fields from end to end.
    const int iSize = GetTypeId()->m_iObjectSize;
    const char* pBytes = reinterpret_cast<const char*>(this);
    for (int i = 64; i < iSize; i += 64)
        __builtin_prefetch(pBytes + i);
}

bool VTypedObject::IsOfType(const char* szClassName) const
{
    if (!szClassName)
        return false;
    for (const VType* t = GetTypeId(); t; t = t->m_pBaseClass)
        if (std::strcmp(t->m_lpszClassName, szClassName) == 0)
            return true;
    return false;
}
