/*
 * Turns values and linked objects into a flat byte stream and back. Saving moves a cursor through
 * a write buffer that either grows or is emptied into a sink; loading moves a read position
 * through a fixed block, with Require testing the room before bytes are taken. Objects and classes
 * are numbered at first appearance, so WriteObjectSlow and ReadObject must assign numbers and
 * queue put-off records at the same points, or later references resolve wrongly. The first failure
 * sticks and stops further reads. Loading ends with Close, which runs the queued call-backs before
 * dropping the references that kept the created objects alive.
 */
#include "vision/VArchive.h"

#include "os/ReplaceFile.h"

#include "vision/VRefCounter.h"
#include "vision/VTypedObject.h"
#include "vision/VisError.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace
{
constexpr uint8_t HEADER_MAGIC[4] = {'T', 'V', 'A', 'R'};
// Four magic bytes plus the four of the uint32 version; ReadHeader tests for both at once.
constexpr size_t HEADER_SIZE = 8;
// A sink gets the bytes in blocks of about this size: large enough that passing them on costs
// nothing, small enough to stay in the cache.
constexpr size_t SINK_BLOCK_SIZE = 8 * 1024;

enum ObjectTag : uint8_t
{
    // These numbers are stored in archives, so changing one makes existing data unreadable. The
    // inline write path uses the header's own copy of the back-reference tag, held equal by the
    // static_assert in WriteObjectSlow.
    TAG_NULL = 0,
    TAG_NEW_CLASS = 1,
    TAG_KNOWN_CLASS = 2,
    TAG_BACK_REFERENCE = 3,
    // A new object whose record follows later (see VArchive.h), then a class tag 1 or 2 with
    // its class as above.
    TAG_DEFERRED = 4,
};
// Whether a saving archive holds the objects' marks, and the last pass given out.
std::atomic<bool> s_bMarksHeld{false};
// Starts at 0 and is incremented before use, so the first pass is 1 and 0 stays free to mean "no
// marks held".
uint64_t s_iLastMarkPass = 0; // changed only by the archive that takes the marks

// The object's reference count, or null when its class is not counted. A cast across to the
// counter walks the class graph, and an archive asks it of every object it reads or writes; the
// answer depends only on the object's class (each holds one VTypedObject), so the counter's
// offset from it is remembered per class.
VRefCounter* AsCounted(const VTypedObject* pObject)
{
    // One class's remembered answer. A class that is not counted is remembered too, with
    // m_bCounted false, so its failed cast is not repeated.
    struct Entry_s
    {
        const std::type_info* m_pType = nullptr;
        ptrdiff_t m_iOffset = 0;
        bool m_bCounted = false;
    };
    // One table per thread, so lookups need no lock.
    thread_local std::array<Entry_s, 64> s_cache;
    const std::type_info& type = typeid(*pObject);
    Entry_s& entry = s_cache[(reinterpret_cast<uintptr_t>(&type) >> 4) % s_cache.size()];
    // Two classes may share a slot: the later one overwrites the entry, which costs another cast
    // but cannot give a wrong answer, since the full type pointer is compared.
    if (entry.m_pType != &type)
    {
        const VRefCounter* pCounted = dynamic_cast<const VRefCounter*>(pObject);
        entry.m_pType = &type;
        entry.m_bCounted = pCounted != nullptr;
        entry.m_iOffset =
            pCounted ? reinterpret_cast<const char*>(pCounted) - reinterpret_cast<const char*>(pObject) : 0;
    }
    if (!entry.m_bCounted)
        return nullptr;
    return reinterpret_cast<VRefCounter*>(const_cast<char*>(reinterpret_cast<const char*>(pObject)) +
                                          entry.m_iOffset);
}
} // namespace

// Does not wait: when another archive holds the marks, m_iMarkPass stays 0 and this one numbers
// through its pointer tables instead. Because each holder gets a new pass number, marks left on
// objects by earlier archives do not match and need no clearing.
void VArchive::ClaimMarks()
{
    bool bHeld = false;
    if (s_bMarksHeld.compare_exchange_strong(bHeld, true, std::memory_order_acquire))
        m_iMarkPass = ++s_iLastMarkPass;
}

VArchive::VArchive() : m_bLoading(false)
{
    ClaimMarks();
    // There is no buffer yet, so this first write takes WriteSlow, which allocates 4096 bytes.
    Write(HEADER_MAGIC, sizeof(HEADER_MAGIC));
    WriteValue(FORMAT_VERSION);
}

VArchive::VArchive(VArchiveSink& sink) : m_bLoading(false), m_pSink(&sink)
{
    ClaimMarks();
    // The block must exist before the header is written; the header then waits in it until the
    // first flush. The sink has to outlive the archive, whose destructor flushes again.
    m_pWriteBuffer.reset(new uint8_t[SINK_BLOCK_SIZE]);
    m_pCursor = m_pWriteBuffer.get();
    m_pWriteEnd = m_pCursor + SINK_BLOCK_SIZE;
    Write(HEADER_MAGIC, sizeof(HEADER_MAGIC));
    WriteValue(FORMAT_VERSION);
}

VArchive::VArchive(const uint8_t* pData, size_t iSize) : m_bLoading(true)
{
    // Null or empty input leaves m_Data empty, and ReadHeader then refuses it as too short.
    if (pData && iSize)
        m_Data.assign(pData, pData + iSize);
    m_pRead = m_Data.data();
    m_iReadSize = m_Data.size();
    ReadHeader();
}

VArchive::VArchive(std::vector<uint8_t> data) : m_Data(std::move(data)), m_bLoading(true)
{
    m_pRead = m_Data.data();
    m_iReadSize = m_Data.size();
    ReadHeader();
}

VArchive::VArchive(const uint8_t* pData, size_t iSize, InPlace) : m_bLoading(true)
{
    m_pRead = pData;
    // A null pointer counts as zero bytes, so ReadHeader stops at its size test before touching
    // the data.
    m_iReadSize = pData ? iSize : 0;
    ReadHeader();
}

VArchive::~VArchive()
{
    // The last partial block reaches the sink here. An archive destroyed without Close still lets
    // its objects go, but their deserialisation call-backs do not run.
    Flush();
    ReleaseCreatedObjects();
    if (m_iMarkPass)
        s_bMarksHeld.store(false, std::memory_order_release);
}

void VArchive::Flush()
{
    // Without a sink the buffer is the only copy of the bytes, so it must not be emptied.
    if (!m_pSink || m_pCursor == m_pWriteBuffer.get())
        return;
    m_pSink->Consume(m_pWriteBuffer.get(), Written());
    m_pCursor = m_pWriteBuffer.get();
}

void VArchive::ReadHeader()
{
    if (m_iReadSize < HEADER_SIZE || std::memcmp(m_pRead, HEADER_MAGIC, sizeof(HEADER_MAGIC)) != 0)
    {
        Fail("not an archive (bad header)");
        return;
    }
    // Reading values starts after the magic. The size test above already covers the version, so
    // this read cannot run short, and the objects' data begins at byte 8.
    m_iReadPos = sizeof(HEADER_MAGIC);
    const uint32_t version = ReadValue<uint32_t>();
    if (version != FORMAT_VERSION)
    {
        char reason[64];
        std::snprintf(reason, sizeof(reason), "unsupported archive format version %u", version);
        Fail(reason);
    }
}

std::unique_ptr<VArchive> VArchive::OpenFileForReading(const char* szPath)
{
    std::vector<uint8_t> data;
    FILE* file = szPath ? std::fopen(szPath, "rb") : nullptr;
    if (!file)
    {
        Vision::Error.Warning("VArchive : Unable to open file '%s' for reading", szPath ? szPath : "(null)");
        // This constructor sets the failed flag directly, so the warning above is the only one and
        // GetFailReason stays empty. It is private, which is why make_unique cannot be used.
        return std::unique_ptr<VArchive>(new VArchive(FailedTag{}));
    }
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    std::fclose(file);
    return std::make_unique<VArchive>(std::move(data));
}

bool VArchive::SaveToFile(const char* szPath) const
{
    const std::vector<uint8_t>& data = GetBuffer();
    std::string sError;
    if (!OS::ReplaceFile(szPath, data.data(), data.size(), sError))
    {
        Vision::Error.Warning("VArchive : Unable to write file '%s' (%s)", szPath ? szPath : "(null)",
                              sError.c_str());
        return false;
    }
    return true;
}

void VArchive::Fail(const char* szReason)
{
    // Only the first failure is recorded, so the reason and position name the original cause and
    // not the errors that follow from it.
    if (m_bFailed)
        return;
    m_bFailed = true;
    char where[64];
    std::snprintf(where, sizeof(where), " (at byte %zu of %zu)", m_iReadPos,
                  m_bLoading ? m_iReadSize : Written());
    m_sFailReason = std::string(szReason ? szReason : "") + where;
    Vision::Error.Warning("VArchive : Archive refused: %s", m_sFailReason.c_str());
}

bool VArchive::Require(size_t iSize)
{
    if (m_bFailed)
        return false;
    if (!m_bLoading)
    {
        Fail("read from an archive that is saving");
        return false;
    }
    // The read position does not pass the size, so this subtraction cannot wrap, while adding
    // iSize to the position could. With 100 bytes and position 96, 4 are left and a request for 8
    // fails without moving the position.
    if (iSize > m_iReadSize - m_iReadPos)
    {
        Fail("unexpected end of data");
        return false;
    }
    return true;
}

bool VArchive::Close()
{
    if (m_bLoading && !m_bFailed)
    {
        // The call-backs run while the archive still holds its references, so an object that
        // nobody else has taken yet is still alive for its call.
        VSerializationContext context;
        context.m_pArchive = this;
        // Call-backs may read other objects' state but must not read the archive further.
        const std::vector<VTypedObject*> objects = std::move(m_CallbackObjects);
        // The loop walks a local list, so an object queued by a call-back does not disturb it;
        // such late entries are dropped below without a call.
        m_CallbackObjects.clear();
        for (VTypedObject* object : objects)
            object->OnDeserializationCallback(context);
    }
    m_CallbackObjects.clear();
    ReleaseCreatedObjects();
    return !m_bFailed;
}

void VArchive::ReleaseCreatedObjects()
{
    // The lists are emptied before any outside code runs, so a hook or a destructor that comes
    // back to the archive finds nothing left to release twice.
    std::vector<VRefCounter*> held = std::move(m_HeldObjects);
    std::vector<VTypedObject*> created = std::move(m_CreatedObjects);
    m_HeldObjects.clear();
    m_CreatedObjects.clear();
    m_ReadObjects.clear();
    // All hooks run before the first Release, so an object may still look at its neighbours. Only
    // counted objects are in this list; uncounted ones do not get the hook.
    if (m_bFailed)
        for (VTypedObject* object : created)
            object->OnDeserializationFailed();
    for (VRefCounter* object : held)
        object->Release();
}

void VArchive::WriteSlow(const void* pData, size_t iSize)
{
    // A loading archive has no write buffer, so its writes find no room and end up here.
    if (m_bLoading)
    {
        Fail("write to an archive that is loading");
        return;
    }
    // With a sink the waiting bytes go out first, so the buffer grows only for a single write
    // larger than the whole block.
    if (m_pSink)
        Flush();
    const size_t iWritten = Written();
    const size_t iLimit = static_cast<size_t>(m_pWriteEnd - m_pWriteBuffer.get());
    if (iSize > iLimit - iWritten)
    {
        // Doubling keeps the number of copies low. A full 4096-byte buffer asked for 4 more
        // becomes 8192; a 10000-byte write into an emptied 8192-byte sink block makes it 16384.
        const size_t iCapacity = std::max({iLimit * 2, iWritten + iSize, size_t(4096)});
        std::unique_ptr<uint8_t[]> pGrown(new uint8_t[iCapacity]);
        if (iWritten)
            std::memcpy(pGrown.get(), m_pWriteBuffer.get(), iWritten);
        m_pWriteBuffer = std::move(pGrown);
        m_pWriteEnd = m_pWriteBuffer.get() + iCapacity;
    }
    // Recomputed from the buffer's start, because growing may have moved the buffer.
    m_pCursor = m_pWriteBuffer.get() + iWritten;
    if (iSize)
        std::memcpy(m_pCursor, pData, iSize);
    m_pCursor += iSize;
}

namespace
{
// Objects made one after another mostly lie one after another in memory: a slot taken from the
// address itself (in 16-byte steps) keeps their slots together too, so indexing a whole game's
// objects walks the table instead of jumping about in it.
size_t SlotOf(const void* pKey, size_t iMask)
{
    const uintptr_t iAddress = reinterpret_cast<uintptr_t>(pKey);
    // The mask must be a power of two minus one. With mask 4095, addresses 0x1000 and 0x1010 give
    // slots 256 and 257; the second shift mixes in higher address bits, so blocks far apart do not
    // all land on the same slots.
    return ((iAddress >> 4) ^ (iAddress >> 24)) & iMask;
}
} // namespace

uint32_t VArchive::PointerIndex::FindOrAdd(const void* pKey, bool& bNew)
{
    // Staying at most half full guarantees an empty slot, without which the search below might not
    // end. With 4096 slots and 2048 keys, the next call doubles the table, even if its key is
    // already present.
    if ((m_iCount + 1) * 2 > m_Slots.size())
        Grow();
    const size_t mask = m_Slots.size() - 1;
    size_t i = SlotOf(pKey, mask);
    // A null pointer marks a free slot, so null must not be used as a key.
    while (m_Slots[i].first)
    {
        if (m_Slots[i].first == pKey)
        {
            bNew = false;
            return m_Slots[i].second;
        }
        i = (i + 1) & mask;
    }
    m_Slots[i] = {pKey, m_iCount};
    bNew = true;
    return m_iCount++;
}

void VArchive::PointerIndex::Prefetch(const void* pKey) const
{
    // An empty table has no slots to compute a mask from.
    if (!m_Slots.empty())
        __builtin_prefetch(&m_Slots[SlotOf(pKey, m_Slots.size() - 1)]);
}

uint32_t VArchive::IndexObject(const VTypedObject* pObject, bool& bNew)
{
    if (!m_iMarkPass)
        return m_WrittenObjects.FindOrAdd(pObject, bNew);
    VArchiveMark& mark = pObject->m_ArchiveMark;
    // A mark from another pass is stale, whatever index it holds. Indices count up from 0 just as
    // in the table, so both ways produce the same bytes.
    bNew = mark.m_iPass != m_iMarkPass;
    if (bNew)
    {
        mark.m_iPass = m_iMarkPass;
        mark.m_iIndex = m_iMarkedObjects++;
    }
    return mark.m_iIndex;
}

uint32_t VArchive::IndexClass(const VType* pType, bool& bNew)
{
    // Classes are counted apart from objects, matching the reader's separate m_ReadClasses list.
    if (!m_iMarkPass)
        return m_WrittenClasses.FindOrAdd(pType, bNew);
    VArchiveMark& mark = pType->m_ArchiveMark;
    bNew = mark.m_iPass != m_iMarkPass;
    if (bNew)
    {
        mark.m_iPass = m_iMarkPass;
        mark.m_iIndex = m_iMarkedClasses++;
    }
    return mark.m_iIndex;
}

void VArchive::PointerIndex::Reserve(size_t iKeys)
{
    // FindOrAdd keeps the table at most half full.
    size_t iSlots = m_Slots.empty() ? m_iFirstSize : m_Slots.size();
    // iKeys is the total, not an addition to what is stored. For 5000 keys, 10002 slots are
    // needed, so 4096 doubles to 16384; doubling also keeps the power of two that SlotOf needs.
    while ((iKeys + 1) * 2 > iSlots)
        iSlots *= 2;
    if (iSlots != m_Slots.size())
        Rehash(iSlots);
}

void VArchive::PointerIndex::Rehash(size_t iSlots)
{
    std::vector<std::pair<const void*, uint32_t>> old = std::move(m_Slots);
    m_Slots.assign(iSlots, {nullptr, 0});
    const size_t mask = m_Slots.size() - 1;
    for (const auto& slot : old)
    {
        if (!slot.first)
            continue;
        size_t i = SlotOf(slot.first, mask);
        while (m_Slots[i].first)
            i = (i + 1) & mask;
        // The index travels with its key: slots change, but numbers already written to the archive
        // must not.
        m_Slots[i] = slot;
    }
}

bool VArchive::Read(void* pData, size_t iSize)
{
    if (!Require(iSize))
    {
        // A failed read takes no bytes and clears the target, so the caller does not work on
        // uninitialised memory.
        std::memset(pData, 0, iSize);
        return false;
    }
    std::memcpy(pData, m_pRead + m_iReadPos, iSize);
    m_iReadPos += iSize;
    return true;
}

void VArchive::WriteStringBinary(const char* szText)
{
    if (!szText)
    {
        WriteValue<int32_t>(-1);
        return;
    }
    WriteString(szText, std::strlen(szText));
}

VString VArchive::ReadStringBinary()
{
    const int32_t length = ReadValue<int32_t>();
    if (m_bFailed || length == -1 || length == 0)
        return VString();
    // Tested before the cast to size_t, which would turn a negative length into an enormous one.
    if (length < 0)
    {
        Fail("negative string length");
        return VString();
    }
    // The length is checked against the remaining bytes before the string is allocated.
    if (!Require(static_cast<size_t>(length)))
        return VString();
    VString text(
        std::string(reinterpret_cast<const char*>(m_pRead + m_iReadPos), static_cast<size_t>(length)));
    m_iReadPos += static_cast<size_t>(length);
    return text;
}

VArchive& VArchive::operator>>(VisVector_cl& v)
{
    v.x = ReadValue<float>();
    v.y = ReadValue<float>();
    v.z = ReadValue<float>();
    return *this;
}

VArchive& VArchive::operator<<(const VColorRef& c)
{
    const uint8_t bytes[4] = {c.r, c.g, c.b, c.a};
    Write(bytes, sizeof(bytes));
    return *this;
}

VArchive& VArchive::operator>>(VColorRef& c)
{
    uint8_t bytes[4];
    Read(bytes, sizeof(bytes));
    // After a failed read the bytes are zero, so the colour becomes 0, 0, 0, 0.
    c = VColorRef(bytes[0], bytes[1], bytes[2], bytes[3]);
    return *this;
}

uint32_t VArchive::ReadCount(size_t iMinElementBytes)
{
    const uint32_t count = ReadValue<uint32_t>();
    if (m_bFailed)
        return 0;
    if (iMinElementBytes == 0)
        iMinElementBytes = 1;
    // Dividing avoids the overflow that count times size could cause. With 100 bytes left and
    // elements of at least 12, a count of 8 passes and 9 is refused.
    if (count > GetBytesLeft() / iMinElementBytes)
    {
        Fail("element count larger than the data left");
        return 0;
    }
    return count;
}

void VArchive::WriteObjectSlow(const VTypedObject* pObject)
{
    if (!pObject)
    {
        WriteValue(static_cast<uint8_t>(TAG_NULL));
        return;
    }
    // Indexed before the record is written, so a cycle back to this object is a back-reference.
    static_assert(BACK_REFERENCE_TAG == TAG_BACK_REFERENCE);
    bool bNew = false;
    const uint32_t iObject = IndexObject(pObject, bNew);
    if (!bNew)
    {
        WriteBackReference(iObject);
        return;
    }
    // Uncounted objects are not put off and keep nesting, since the reader could not hold them
    // until their record arrives.
    const bool bDefer = m_iDepth >= DEFER_DEPTH && AsCounted(pObject) != nullptr;
    if (bDefer)
        WriteValue(static_cast<uint8_t>(TAG_DEFERRED));
    const VType* type = pObject->GetTypeId();
    // bNew is reused and now speaks of the class, no longer of the object.
    const uint32_t iClass = IndexClass(type, bNew);
    if (!bNew)
    {
        WriteValues(static_cast<uint8_t>(TAG_KNOWN_CLASS), iClass);
    }
    else
    {
        WriteValue(static_cast<uint8_t>(TAG_NEW_CLASS));
        WriteStringBinary(type->m_lpszClassName);
    }
    if (bDefer)
    {
        // Only the pointer is queued, so the object must stay alive until the outermost object is
        // finished.
        m_PendingWrites.push_back(pObject);
        return;
    }
    ++m_iDepth;
    const_cast<VTypedObject*>(pObject)->Serialize(*this);
    --m_iDepth;
    // The outermost object is done: the records it put off follow, in the order they were met.
    if (m_iDepth == 0)
        while (!m_PendingWrites.empty())
        {
            const VTypedObject* pending = m_PendingWrites.front();
            m_PendingWrites.pop_front();
            // Runs at depth 1, so nested writes do not start this loop themselves but add to the
            // same queue. In a chain numbered from 0, objects 0 to 63 nest and 64 is put off; its
            // record then nests 65 to 127, and 128 is put off in turn.
            ++m_iDepth;
            const_cast<VTypedObject*>(pending)->Serialize(*this);
            --m_iDepth;
        }
}

VTypedObject* VArchive::ReadObject(const VType* pExpectedType)
{
    const uint8_t tag = ReadValue<uint8_t>();
    if (m_bFailed || tag == TAG_NULL)
        return nullptr;

    if (tag == TAG_BACK_REFERENCE)
    {
        const uint32_t index = ReadValue<uint32_t>();
        if (m_bFailed)
            return nullptr;
        // A slot is null when its object was dropped. An object whose record is unfinished or
        // still waiting is accepted, which is how cycles are restored.
        if (index >= m_ReadObjects.size() || !m_ReadObjects[index])
        {
            Fail("back-reference to an object not read");
            return nullptr;
        }
        VTypedObject* object = m_ReadObjects[index];
        if (pExpectedType && !object->IsOfType(pExpectedType))
        {
            Fail("back-reference to an object of the wrong class");
            return nullptr;
        }
        return object;
    }

    VType* type = nullptr;
    uint8_t classTag = tag;
    const bool bDeferred = tag == TAG_DEFERRED;
    // Only tags 1 and 2 are valid here; a second put-off tag falls through to the bad tag failure.
    if (bDeferred)
        classTag = ReadValue<uint8_t>();
    if (m_bFailed)
        return nullptr;
    if (classTag == TAG_NEW_CLASS)
    {
        const VString name = ReadStringBinary();
        if (m_bFailed)
            return nullptr;
        type = Vision::GetTypeManager().GetType(name.AsChar());
        if (!type)
        {
            Vision::Error.Warning("VArchive : Unknown class '%s'", name.AsChar());
            Fail("unknown class");
            return nullptr;
        }
        // Added at the same point where the writer numbers a new class, so class indices agree on
        // both sides.
        m_ReadClasses.push_back(type);
    }
    else if (classTag == TAG_KNOWN_CLASS)
    {
        const uint32_t index = ReadValue<uint32_t>();
        if (m_bFailed)
            return nullptr;
        if (index >= m_ReadClasses.size())
        {
            Fail("reference to a class not read");
            return nullptr;
        }
        type = m_ReadClasses[index];
    }
    else
    {
        Fail("bad object tag");
        return nullptr;
    }

    // Checked before CreateInstance, so an object of an unwanted class is not even constructed. A
    // null expected type accepts any class.
    if (pExpectedType && !type->IsDerivedFrom(pExpectedType))
    {
        Vision::Error.Warning("VArchive : Class '%s' is not a '%s'", type->m_lpszClassName,
                              pExpectedType->m_lpszClassName);
        Fail("object of the wrong class");
        return nullptr;
    }
    if (m_iDepth >= MAX_OBJECT_DEPTH)
    {
        Fail("objects nested too deeply");
        return nullptr;
    }
    VTypedObject* object = type->CreateInstance();
    if (!object)
    {
        Vision::Error.Warning("VArchive : Class '%s' cannot be created by name", type->m_lpszClassName);
        Fail("class cannot be created");
        return nullptr;
    }

    VRefCounter* counted = AsCounted(object);
    if (counted)
    {
        // The archive's own reference, given back in ReleaseCreatedObjects.
        counted->AddRef();
        m_HeldObjects.push_back(counted);
        m_CreatedObjects.push_back(object);
    }
    const size_t index = m_ReadObjects.size();
    // Registered before its record is read, so references back to it from inside the record
    // resolve, and in the order in which the writer gave out indices.
    m_ReadObjects.push_back(object);
    if (bDeferred)
    {
        // Only counted objects can wait for their record: the archive holds them meanwhile.
        if (!counted)
        {
            m_ReadObjects[index] = nullptr;
            delete object;
            Fail("a record put off for an object that is not counted");
            return nullptr;
        }
        // The caller gets the object before its contents are read, so until the outermost read
        // ends it may keep the pointer but not rely on the object's state.
        m_PendingReads.push_back(index);
        return object;
    }
    if (!ReadRecord(index))
        return nullptr;
    // The outermost object is done: the records it put off follow, in the order they were met.
    if (m_iDepth == 0)
        while (!m_PendingReads.empty() && !m_bFailed)
        {
            // Removed before its record is read, since that record may put off further objects at
            // the back of the queue.
            const size_t pending = m_PendingReads.front();
            m_PendingReads.pop_front();
            ReadRecord(pending);
        }
    if (m_bFailed)
    {
        m_PendingReads.clear();
        // Its own record was whole but one it put off was not: it is not handed out either, and
        // an object nobody counts has no other owner to free it.
        if (!counted)
        {
            m_ReadObjects[index] = nullptr;
            delete object;
        }
        return nullptr;
    }
    return object;
}

bool VArchive::ReadRecord(size_t index)
{
    VTypedObject* object = m_ReadObjects[index];
    const bool counted = AsCounted(object) != nullptr;
    // Counts the nesting for both the depth limit and the test for the outermost object, so it
    // must be balanced again before returning.
    ++m_iDepth;
    object->Serialize(*this);
    --m_iDepth;

    if (m_bFailed)
    {
        // A half-read object is never handed out. Counted ones go when the archive lets them
        // go; the others have no owner yet, so they go now.
        m_ReadObjects[index] = nullptr;
        if (!counted)
            delete object;
        return false;
    }
    VSerializationContext context;
    context.m_pArchive = this;
    // Nested objects finish first and so are queued before their parent. A put-off object is the
    // exception: its record comes after the outermost one, and so does its call-back.
    if (object->WantsDeserializationCallback(context))
        m_CallbackObjects.push_back(object);
    return true;
}

void VArchive::RememberForDeserializationCallback(VTypedObject* pObject)
{
    // The archive takes no reference here, so the object must live until Close. Queuing it twice
    // means two calls.
    if (pObject)
        m_CallbackObjects.push_back(pObject);
}
