#pragma once
// Type records: one static record per class, giving its name, creation by name, instance size
// and parent, linked into the module that owns the class. The type manager finds records by
// class name across the registered modules; archives use it to re-create objects.

#include <cstddef>
#include <cstdint>
#include <vector>

class VTypedObject;
class VModule;
class VArchive;

// Where the saving archive that marks objects (see VArchive) last wrote an object or a class:
// the archive's pass and the index it gave. It finds what it wrote with one comparison instead
// of a lookup. A copy of an object is a new object: its mark starts empty.
class VArchiveMark
{
public:
    VArchiveMark() = default;
    VArchiveMark(const VArchiveMark&) {}
    VArchiveMark& operator=(const VArchiveMark&) { return *this; }

private:
    friend class VArchive;
    uint64_t m_iPass = 0;
    uint32_t m_iIndex = 0;
};

struct VType
{
    using CreateFunc = VTypedObject* (*)();

    VType(const char* szClassName, CreateFunc pfnCreate, int iObjectSize, VType* pBaseClass, VModule* pModule);
    ~VType();
    VType(const VType&) = delete;
    VType& operator=(const VType&) = delete;

    // True when this record is pType or has it among its ancestors.
    bool IsDerivedFrom(const VType* pType) const;
    // A new object of this class, or null when the class cannot be created by name.
    VTypedObject* CreateInstance() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

    const char* m_lpszClassName;
    CreateFunc m_pfnCreateObject;
    int m_iObjectSize;
    VType* m_pBaseClass;
    VModule* m_pModule;
    VType* m_pNextType = nullptr; // the module's intrusive type list
    mutable VArchiveMark m_ArchiveMark;
};

// A console command record: an action class and the command name that runs it.
struct VScriptActionRecord
{
    VScriptActionRecord(VModule* pModule, VType* pActionType, const char* szName, const char* szHelp);
    ~VScriptActionRecord();
    VScriptActionRecord(const VScriptActionRecord&) = delete;
    VScriptActionRecord& operator=(const VScriptActionRecord&) = delete;

    VModule* m_pModule;
    VType* m_pActionType;
    const char* m_szName;
    const char* m_szHelp;
    VScriptActionRecord* m_pNext = nullptr;
};

// A module record: name, maker, description, version, and the lists of its types and script
// actions. Its constructor is a constant expression, so the record is complete before any
// static constructor of any file adds a type to it, whatever the order of the files.
class VModule
{
public:
    constexpr VModule(const char* szName, const char* szMaker, const char* szDescription, int iVersion)
        : m_szName(szName), m_szMaker(szMaker), m_szDescription(szDescription), m_iVersion(iVersion)
    {
    }

    const char* GetName() const { return m_szName; }
    const char* GetMaker() const { return m_szMaker; }
    const char* GetDescription() const { return m_szDescription; }
    int GetVersion() const { return m_iVersion; }

    void AddType(VType* pType);
    void RemoveType(VType* pType);
    VType* GetFirstType() const { return m_pTypeList; }
    int GetTypeCount() const;
    VType* FindType(const char* szClassName) const;

    void RegisterScriptAction(VScriptActionRecord* pAction);
    void UnregisterScriptAction(VScriptActionRecord* pAction);
    VScriptActionRecord* GetFirstScriptAction() const { return m_pActionList; }

private:
    const char* m_szName;
    const char* m_szMaker;
    const char* m_szDescription;
    int m_iVersion;
    VType* m_pTypeList = nullptr;
    VScriptActionRecord* m_pActionList = nullptr;
};

// Clean-up object built beside a module record; at unload it drops the module from the engine.
class VModuleCleanup
{
public:
    explicit VModuleCleanup(VModule* pModule) : m_pModule(pModule) {}
    ~VModuleCleanup();

private:
    VModule* m_pModule;
};

// The engine's registry of modules. The engine's own module is always known.
class VTypeManager
{
public:
    VTypeManager();

    bool RegisterModule(VModule* pModule);
    bool UnregisterModule(VModule* pModule);
    bool IsModuleRegistered(const VModule* pModule) const;
    const std::vector<VModule*>& GetModules() const { return m_Modules; }

    // Finds a record by exact class name in the registered modules.
    VType* GetType(const char* szClassName) const;
    // Creates an object by class name; null when unknown, not creatable, or (with pExpectedBase)
    // not of that type.
    VTypedObject* CreateObject(const char* szClassName, const VType* pExpectedBase = nullptr) const;

private:
    std::vector<VModule*> m_Modules;
};

// The engine's own module, holding the records of the engine's base classes.
extern constinit VModule g_VisionEngineModule;

namespace Vision
{
VTypeManager& GetTypeManager();
}

// Declares the type record of a class and its GetTypeId. Put in the class body.
#define V_DECLARE_DYNAMIC(CLASS)                                                                            \
public:                                                                                                     \
    static VType class##CLASS;                                                                              \
    VType* GetTypeId() const override { return &class##CLASS; }                                             \
    static VType* GetClassTypeId() { return &class##CLASS; }

// As V_DECLARE_DYNAMIC, for a class the engine can create by name.
#define V_DECLARE_DYNCREATE(CLASS)                                                                          \
    V_DECLARE_DYNAMIC(CLASS)                                                                                \
    static VTypedObject* CreateObject();

// Defines the record of a class that cannot be created by name.
#define V_IMPLEMENT_DYNAMIC(CLASS, BASE, MODULE)                                                            \
    VType CLASS::class##CLASS(#CLASS, nullptr, static_cast<int>(sizeof(CLASS)), &BASE::class##BASE, MODULE);

// Defines the record and creation function of a class; registering a class is this one line.
#define V_IMPLEMENT_DYNCREATE(CLASS, BASE, MODULE)                                                          \
    VType CLASS::class##CLASS(#CLASS, &CLASS::CreateObject, static_cast<int>(sizeof(CLASS)),                \
                              &BASE::class##BASE, MODULE);                                                  \
    VTypedObject* CLASS::CreateObject() { return new CLASS(); }
