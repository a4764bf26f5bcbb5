/*
 * Links type and script action records into their module's lists, and finds and creates classes by
 * name through the type manager. A record appends itself to its module when constructed and
 * unlinks itself when destroyed, so the module must outlive it. A lookup walks the registered
 * modules in order and each one's type list in turn; types of an unregistered module stay linked
 * but are not found.
 */
#include "vision/VType.h"

#include "vision/VTypedObject.h"

#include <algorithm>
#include <cstring>

constinit VModule g_VisionEngineModule("Vision Engine", "", "Engine base classes", 1);

VType::VType(const char* szClassName, CreateFunc pfnCreate, int iObjectSize, VType* pBaseClass,
             VModule* pModule)
    : m_lpszClassName(szClassName), m_pfnCreateObject(pfnCreate), m_iObjectSize(iObjectSize),
      m_pBaseClass(pBaseClass), m_pModule(pModule)
{
    // The parent is set above, before the record is linked into its module.
    if (m_pModule)
        m_pModule->AddType(this);
}

VType::~VType()
{
    if (m_pModule)
        m_pModule->RemoveType(this);
}

bool VType::IsDerivedFrom(const VType* pType) const
{
    // The walk starts at this record, so a type counts as derived from itself; a null pType
    // matches nothing.
    for (const VType* t = this; t; t = t->m_pBaseClass)
        if (t == pType)
            return true;
    return false;
}

VScriptActionRecord::VScriptActionRecord(VModule* pModule, VType* pActionType, const char* szName,
                                         const char* szHelp)
    : m_pModule(pModule), m_pActionType(pActionType), m_szName(szName), m_szHelp(szHelp)
{
    if (m_pModule)
        m_pModule->RegisterScriptAction(this);
}

VScriptActionRecord::~VScriptActionRecord()
{
    if (m_pModule)
        m_pModule->UnregisterScriptAction(this);
}

void VModule::AddType(VType* pType)
{
    // Appended, so the list keeps registration order.
    VType** link = &m_pTypeList;
    while (*link)
        link = &(*link)->m_pNextType;
    // The record must not be in a list already: clearing its link would cut off the records behind
    // it.
    pType->m_pNextType = nullptr;
    *link = pType;
}

void VModule::RemoveType(VType* pType)
{
    // link is the slot that points at the current record, either the list head or the previous
    // record's m_pNextType, so removing the first needs no special case. Taking B out of A, B, C
    // makes A's slot point at C. A record that is not found changes nothing.
    for (VType** link = &m_pTypeList; *link; link = &(*link)->m_pNextType)
    {
        if (*link == pType)
        {
            *link = pType->m_pNextType;
            pType->m_pNextType = nullptr;
            return;
        }
    }
}

int VModule::GetTypeCount() const
{
    int count = 0;
    for (VType* t = m_pTypeList; t; t = t->m_pNextType)
        ++count;
    return count;
}

VType* VModule::FindType(const char* szClassName) const
{
    // Names are not checked on registration; of two equal ones the earlier record is found. The
    // name must not be null, which GetType sees to.
    for (VType* t = m_pTypeList; t; t = t->m_pNextType)
        if (std::strcmp(t->m_lpszClassName, szClassName) == 0)
            return t;
    return nullptr;
}

void VModule::RegisterScriptAction(VScriptActionRecord* pAction)
{
    VScriptActionRecord** link = &m_pActionList;
    while (*link)
        link = &(*link)->m_pNext;
    pAction->m_pNext = nullptr;
    *link = pAction;
}

void VModule::UnregisterScriptAction(VScriptActionRecord* pAction)
{
    for (VScriptActionRecord** link = &m_pActionList; *link; link = &(*link)->m_pNext)
    {
        if (*link == pAction)
        {
            *link = pAction->m_pNext;
            pAction->m_pNext = nullptr;
            return;
        }
    }
}

VModuleCleanup::~VModuleCleanup()
{
    Vision::GetTypeManager().UnregisterModule(m_pModule);
}

VTypeManager::VTypeManager()
{
    // Only the address is taken, and the module is constant-initialised, so this works even during
    // static construction.
    m_Modules.push_back(&g_VisionEngineModule);
}

bool VTypeManager::RegisterModule(VModule* pModule)
{
    // Refusing duplicates keeps one entry per module, so UnregisterModule need erase only one.
    if (!pModule || IsModuleRegistered(pModule))
        return false;
    m_Modules.push_back(pModule);
    return true;
}

bool VTypeManager::UnregisterModule(VModule* pModule)
{
    auto it = std::find(m_Modules.begin(), m_Modules.end(), pModule);
    if (it == m_Modules.end())
        return false;
    m_Modules.erase(it);
    return true;
}

bool VTypeManager::IsModuleRegistered(const VModule* pModule) const
{
    return std::find(m_Modules.begin(), m_Modules.end(), pModule) != m_Modules.end();
}

VType* VTypeManager::GetType(const char* szClassName) const
{
    if (!szClassName)
        return nullptr;
    // Modules registered earlier win when two hold the same class name.
    for (VModule* module : m_Modules)
        if (VType* t = module->FindType(szClassName))
            return t;
    return nullptr;
}

VTypedObject* VTypeManager::CreateObject(const char* szClassName, const VType* pExpectedBase) const
{
    VType* type = GetType(szClassName);
    // The type is tested on the record, before an object exists, so a mismatch leaves nothing to
    // delete.
    if (!type || (pExpectedBase && !type->IsDerivedFrom(pExpectedBase)))
        return nullptr;
    return type->CreateInstance();
}

namespace Vision
{
VTypeManager& GetTypeManager()
{
    // Built on first use, so static constructors of any file may already ask for it, and never
    // destroyed, so clean-ups that run at unload in any order may still reach it.
    static VTypeManager& s_manager = *new VTypeManager();
    return s_manager;
}
} // namespace Vision
