#pragma once
// The engine archive: a binary stream of versioned records, written to memory or a file and
// read back. Every value is explicit little-endian, field by field.
//
// Layout of an archive:
//   header   4 bytes "TVAR", uint32 format version (1)
//   values   as written by the objects' Serialize, in order:
//     integers  their own width, little-endian; bool one byte (0 or 1)
//     float     IEEE-754 single, as its 32-bit pattern; double likewise as 64 bits
//     string    int32 length (-1 for a null string, read back as empty), then the bytes
//     vector    three floats x, y, z;  colour  four bytes r, g, b, a
//     object    uint8 tag, then:
//                 0 null
//                 1 new object of a class not seen before: string class name, the object's record
//                 2 new object of a class seen before: uint32 class index (order of first use)
//                 3 back-reference: uint32 object index (order of first appearance, from 0)
//                 4 new object whose record is put off: tag 1 or 2 with the class as above;
//                   the record follows once the outermost object being written is done
//
// Records nested DEFER_DEPTH deep are put off (tag 4) and written one after another after the
// outermost record, in the order they were met, so a long chain of linked objects (a wall of
// thousands of runs) reads back without nesting deeper than that. Until its record is read, a
// put-off object is known only by its reference; only counted objects may be put off.
//
// A saving archive keeps its bytes in memory, or passes them on to a sink as it goes (the state
// hash); a loading archive reads a copy of its bytes or, when asked, the caller's bytes in place.
//
// Reading trusts nothing: a read past the end, a length or count larger than the bytes left,
// an unknown class or a class of the wrong type marks the archive failed with one warning.
// After that every read yields zero, empty or null, so a loader can finish its record and
// test IsFailed() once; nothing huge is ever allocated from a corrupt count.

#include "vision/VColor.h"
#include "vision/VString.h"
#include "vision/VTypedObject.h"
#include "vision/VisVector.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

class VRefCounter;

// Where a saving archive can pass its bytes on instead of keeping them all: the state hash
// reads exactly the bytes a save would write, without holding the whole save in memory.
class VArchiveSink
{
public:
    virtual ~VArchiveSink() = default;
    virtual void Consume(const uint8_t* pData, size_t iSize) = 0;
};

class VArchive
{
public:
    static constexpr uint32_t FORMAT_VERSION = 1;
    // Nested object records deeper than this are refused: a corrupt archive must not be able
    // to exhaust the stack.
    static constexpr int MAX_OBJECT_DEPTH = 1024;
    // Records nested this deep are written after the outermost one instead (see above).
    static constexpr int DEFER_DEPTH = 64;

    // An archive for saving into memory.
    VArchive();
    // An archive for saving into a sink: the bytes (header included) reach it in blocks, and
    // all of them once Flush or the destructor ran. GetBuffer holds only the block not yet passed.
    explicit VArchive(VArchiveSink& sink);
    // An archive for loading from bytes (copied); fails at once when the header is wrong.
    VArchive(const uint8_t* pData, size_t iSize);
    explicit VArchive(std::vector<uint8_t> data);
    // An archive for loading the bytes in place, without a copy: they must outlive the archive.
    struct InPlace
    {
    };
    VArchive(const uint8_t* pData, size_t iSize, InPlace);
    ~VArchive();
    VArchive(const VArchive&) = delete;
    VArchive& operator=(const VArchive&) = delete;

    // Reads a whole file for loading; a missing file gives a failed archive with a warning.
    static std::unique_ptr<VArchive> OpenFileForReading(const char* szPath);
    // Writes what was saved so far (with the header) to a file, through a new file renamed over
    // the old one (see OS::ReplaceFile); false with a warning on error, the old file unchanged.
    bool SaveToFile(const char* szPath) const;

    bool IsLoading() const { return m_bLoading; }
    bool IsSaving() const { return !m_bLoading; }
    // Writing to compare the states of the machines of one game: what only this machine shows
    // (its local player's view, its frame counts) is written as if nothing were shown, so that
    // every machine writes the same bytes. Such an archive is hashed, never read back.
    void SetComparing(bool bComparing) { m_bComparing = bComparing; }
    bool IsComparing() const { return m_bComparing; }
    bool IsFailed() const { return m_bFailed; }
    // Marks the archive failed with a warning (once); loaders use it for their own checks.
    void Fail(const char* szReason);
    // Why the archive failed, with the byte it failed at ("" while it has not).
    const std::string& GetFailReason() const { return m_sFailReason; }
    // Passes what was saved so far to the sink (no-op without one).
    void Flush();

    // Ends loading. After a failure every object the archive created hears
    // OnDeserializationFailed before the archive lets it go. Otherwise it runs the deserialisation call-backs
    // in the order the objects finished reading, so children before their parents (only when nothing failed)
    // and drops the archive's references to the objects it created. Returns !IsFailed().
    bool Close();

    // The bytes saved so far, header included, without a copy: valid until the next write.
    const uint8_t* GetData() const { return m_bLoading ? m_pRead : m_pWriteBuffer.get(); }
    size_t GetSize() const { return m_bLoading ? m_iReadSize : Written(); }
    // The archive's bytes, header included (saving), as a vector (a copy made on request).
    const std::vector<uint8_t>& GetBuffer() const
    {
        if (!m_bLoading && (m_Data.size() != Written() || m_pSink))
            m_Data.assign(m_pWriteBuffer.get(), m_pCursor);
        return m_Data;
    }
    size_t GetBytesLeft() const { return m_iReadSize - m_iReadPos; }

    // Raw bytes, no conversion. Always inline: a save writes hundreds of thousands of small
    // values, and a write of a known size is then a bounds test and a move.
    // The cursor is read once into a local: a store through a byte pointer may alias any member
    // as far as the compiler knows, so members read after it would be loaded again.
    [[gnu::always_inline]] void Write(const void* pData, size_t iSize)
    {
        uint8_t* pCursor = m_pCursor;
        if (iSize > static_cast<size_t>(m_pWriteEnd - pCursor))
        {
            WriteSlow(pData, iSize);
            return;
        }
        std::memcpy(pCursor, pData, iSize);
        m_pCursor = pCursor + iSize;
    }
    bool Read(void* pData, size_t iSize);

    template <class T>
    requires std::is_arithmetic_v<T>
    [[gnu::always_inline]] VArchive& operator<<(T value)
    {
        WriteValue(value);
        return *this;
    }
    template <class T>
    requires std::is_arithmetic_v<T> VArchive& operator>>(T& value)
    {
        value = ReadValue<T>();
        return *this;
    }
    template <class E>
    requires std::is_enum_v<E>
    [[gnu::always_inline]] VArchive& operator<<(E value)
    {
        WriteValue(static_cast<std::underlying_type_t<E>>(value));
        return *this;
    }
    template <class E>
    requires std::is_enum_v<E> VArchive& operator>>(E& value)
    {
        value = static_cast<E>(ReadValue<std::underlying_type_t<E>>());
        return *this;
    }

    // Several fixed-width values one after another: the bytes as many << would write, with one
    // bounds test for the lot where a record writes a run of fields.
    template <class... T>
    requires((std::is_arithmetic_v<T> || std::is_enum_v<T>)&&...)
        [[gnu::always_inline]] void WriteValues(T... values)
    {
        constexpr size_t iSize = (sizeof(T) + ...);
        uint8_t* pCursor = m_pCursor;
        if (iSize > static_cast<size_t>(m_pWriteEnd - pCursor))
        {
            (WriteValue(values), ...);
            return;
        }
        (StoreValue(pCursor, values), ...);
        m_pCursor = pCursor;
    }

    void WriteStringBinary(const char* szText);
    void WriteStringBinary(const std::string& sText) { WriteString(sText.data(), sText.size()); }
    // A string of known length: its length and bytes with one bounds test, short ones (names,
    // paths) copied in place rather than through a call: a save writes tens of thousands.
    [[gnu::always_inline]] void WriteString(const char* pText, size_t iLength)
    {
        uint8_t* pCursor = m_pCursor;
        if (iLength > 32 || iLength + 4 > static_cast<size_t>(m_pWriteEnd - pCursor))
        {
            WriteValue(static_cast<int32_t>(iLength));
            Write(pText, iLength);
            return;
        }
        StoreValue(pCursor, static_cast<int32_t>(iLength));
        CopyShort(pCursor, pText, iLength);
        m_pCursor = pCursor + iLength;
    }
    VString ReadStringBinary();
    VArchive& operator<<(const char* szText)
    {
        WriteStringBinary(szText);
        return *this;
    }
    VArchive& operator<<(const std::string& sText)
    {
        WriteStringBinary(sText);
        return *this;
    }
    VArchive& operator>>(VString& sText)
    {
        sText = ReadStringBinary();
        return *this;
    }
    VArchive& operator>>(std::string& sText)
    {
        sText = ReadStringBinary();
        return *this;
    }

    VArchive& operator<<(const VisVector_cl& v)
    {
        WriteValue(v.x);
        WriteValue(v.y);
        WriteValue(v.z);
        return *this;
    }
    VArchive& operator>>(VisVector_cl& v);
    VArchive& operator<<(const VColorRef& c);
    VArchive& operator>>(VColorRef& c);

    // A count of elements that follow, each at least iMinElementBytes long in the archive.
    // A count the remaining bytes cannot hold fails the archive and reads as 0.
    void WriteCount(uint32_t iCount) { WriteValue(iCount); }
    uint32_t ReadCount(size_t iMinElementBytes = 1);

    // Object references (see the layout above). ReadObject creates the object by class name,
    // refuses a class that is not pExpectedType or derived from it, and returns null on failure.
    // Reference-counted objects it creates are held by the archive until Close, so the caller
    // takes its own reference; other objects belong to the caller.
    // Inline: most references a save makes are back-references to objects it has written.
    void WriteObject(const VTypedObject* pObject)
    {
        if (pObject && m_iMarkPass && pObject->m_ArchiveMark.m_iPass == m_iMarkPass)
            WriteBackReference(pObject->m_ArchiveMark.m_iIndex);
        else
            WriteObjectSlow(pObject);
    }
    // A hint, while saving, that the object is about to be written: its first bytes (and its
    // slot in the index of written objects) are fetched ahead, so a long list of references
    // (a group's members) does not wait on memory one reference at a time. Writes nothing.
    // Inline: a save asks it for every member of every list it writes.
    void PrefetchObject(const VTypedObject* pObject) const
    {
        if (m_bLoading || !pObject)
            return;
        if (!m_iMarkPass)
            m_WrittenObjects.Prefetch(pObject);
        __builtin_prefetch(pObject);
    }
    // Saving: room in the index of written objects for about that many objects, so a large
    // save does not rehash the index as it grows. Writes nothing.
    void ReserveObjects(size_t iObjects)
    {
        if (!m_iMarkPass)
            m_WrittenObjects.Reserve(iObjects);
    }
    VTypedObject* ReadObject(const VType* pExpectedType);
    template <class T> T* ReadObject() { return static_cast<T*>(ReadObject(T::GetClassTypeId())); }

    // Queues an object that was read in place (not through ReadObject) for the call-back pass.
    void RememberForDeserializationCallback(VTypedObject* pObject);

private:
    struct FailedTag
    {
    };
    explicit VArchive(FailedTag) : m_bLoading(true), m_bFailed(true) {}

    // The unsigned integer of a fixed-width value's size, whose bytes the archive holds.
    template <class T>
    using Bits = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    template <class T>
    static constexpr bool FIXED_WIDTH = sizeof(T) == sizeof(Bits<T>) && !std::is_same_v<T, long double>;

    template <class T> [[gnu::always_inline]] void WriteValue(T value)
    {
        static_assert(FIXED_WIDTH<T>, "fixed-width values only");
        uint8_t* pCursor = m_pCursor;
        if (sizeof(T) > static_cast<size_t>(m_pWriteEnd - pCursor))
        {
            uint8_t bytes[sizeof(T)];
            uint8_t* pBytes = bytes;
            StoreValue(pBytes, value);
            WriteSlow(bytes, sizeof(T));
            return;
        }
        StoreValue(pCursor, value);
        m_pCursor = pCursor;
    }

    // Stores a value's archive bytes at the cursor and moves past them; the room is known.
    template <class T> [[gnu::always_inline]] static void StoreValue(uint8_t*& pCursor, T value)
    {
        if constexpr (std::is_enum_v<T>)
            StoreValue(pCursor, static_cast<std::underlying_type_t<T>>(value));
        else
        {
            using U = Bits<T>;
            static_assert(FIXED_WIDTH<T>, "fixed-width values only");
            U bits;
            if constexpr (std::is_same_v<T, bool>)
                bits = value ? 1 : 0;
            else
                bits = std::bit_cast<U>(value);
            if constexpr (std::endian::native == std::endian::little)
                std::memcpy(pCursor, &bits, sizeof(U));
            else
                for (size_t i = 0; i < sizeof(U); ++i)
                    pCursor[i] = static_cast<uint8_t>(bits >> (8 * i));
            pCursor += sizeof(U);
        }
    }
    // Copies N to 2N bytes as the first and the last N, which may overlap.
    template <size_t N>
    [[gnu::always_inline]] static void CopyEnds(uint8_t* pTo, const char* pFrom, size_t iLength)
    {
        uint8_t head[N], tail[N];
        std::memcpy(head, pFrom, N);
        std::memcpy(tail, pFrom + iLength - N, N);
        std::memcpy(pTo, head, N);
        std::memcpy(pTo + iLength - N, tail, N);
    }
    // Copies at most 32 bytes with a few overlapping moves instead of a call.
    [[gnu::always_inline]] static void CopyShort(uint8_t* pTo, const char* pFrom, size_t iLength)
    {
        if (iLength >= 16)
            CopyEnds<16>(pTo, pFrom, iLength);
        else if (iLength >= 8)
            CopyEnds<8>(pTo, pFrom, iLength);
        else if (iLength >= 4)
            CopyEnds<4>(pTo, pFrom, iLength);
        else
            for (size_t i = 0; i < iLength; ++i)
                pTo[i] = static_cast<uint8_t>(pFrom[i]);
    }

    template <class T> T ReadValue()
    {
        using U = Bits<T>;
        static_assert(FIXED_WIDTH<T>, "fixed-width values only");
        if (!Require(sizeof(U)))
            return T{};
        U bits = 0;
        const uint8_t* p = m_pRead + m_iReadPos;
        for (size_t i = 0; i < sizeof(U); ++i)
            bits |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
        m_iReadPos += sizeof(U);
        if constexpr (std::is_same_v<T, bool>)
            return bits != 0;
        else
            return std::bit_cast<T>(bits);
    }

    // True when iSize more bytes can be read; otherwise fails the archive.
    bool Require(size_t iSize);
    // Reads the record of the object read at that index; false (the object dropped) on failure.
    bool ReadRecord(size_t index);
    void WriteSlow(const void* pData, size_t iSize);
    void WriteObjectSlow(const VTypedObject* pObject);
    // The tag and the index in one write, each stored in place (bytes gathered on the stack
    // first would be read back before the stores are done).
    void WriteBackReference(uint32_t iObject) { WriteValues(BACK_REFERENCE_TAG, iObject); }
    // The index of a written object or class, and whether it is new to this archive (then it
    // gets the next index).
    uint32_t IndexObject(const VTypedObject* pObject, bool& bNew);
    uint32_t IndexClass(const VType* pType, bool& bNew);
    // Takes the objects' marks for this saving archive when no other archive holds them.
    void ClaimMarks();
    void ReadHeader();
    void ReleaseCreatedObjects();

    // Loading: the bytes read, unless they are read in place. Saving: a copy of the written
    // bytes, made when GetBuffer asks.
    mutable std::vector<uint8_t> m_Data;
    const uint8_t* m_pRead = nullptr; // loading: the bytes read (m_Data's or the caller's)
    size_t m_iReadSize = 0;
    size_t m_iReadPos = 0;
    // Saving: room for the bytes, written up to the cursor, so that a write is a bounds test
    // and a copy (no zero-filling of room that is about to be written). No room while loading:
    // every write takes the slow path and fails.
    std::unique_ptr<uint8_t[]> m_pWriteBuffer;
    uint8_t* m_pCursor = nullptr;
    uint8_t* m_pWriteEnd = nullptr;
    size_t Written() const { return static_cast<size_t>(m_pCursor - m_pWriteBuffer.get()); }
    bool m_bLoading;
    bool m_bComparing = false;
    bool m_bFailed = false;
    std::string m_sFailReason;
    VArchiveSink* m_pSink = nullptr;
    int m_iDepth = 0;

    static constexpr uint8_t BACK_REFERENCE_TAG = 3; // see the layout above

    // Saving: one archive at a time marks the objects and classes it writes with its pass
    // (never 0) and their indices; m_iMarkPass is 0 for the others, which look them up in the
    // tables below (an archive saving while another one is: a nested or another thread's).
    uint64_t m_iMarkPass = 0;
    uint32_t m_iMarkedObjects = 0;
    uint32_t m_iMarkedClasses = 0;
    // Saving: the index of each object and class written, by pointer. An open-addressed table
    // (looked up only, never iterated, so the order of pointers never shows in the bytes): a
    // save looks up every object it writes, and a node-based map made that a fifth of the time.
    class PointerIndex
    {
    public:
        explicit PointerIndex(size_t iFirstSize) : m_iFirstSize(iFirstSize) {}
        // The pointer's index; a new pointer gets the next index and bNew is set.
        uint32_t FindOrAdd(const void* pKey, bool& bNew);
        // Fetches the key's first slot ahead of a FindOrAdd.
        void Prefetch(const void* pKey) const;
        // Room for that many keys without growing.
        void Reserve(size_t iKeys);

    private:
        void Grow() { Rehash(m_Slots.empty() ? m_iFirstSize : m_Slots.size() * 2); }
        void Rehash(size_t iSlots);
        std::vector<std::pair<const void*, uint32_t>> m_Slots;
        uint32_t m_iCount = 0;
        size_t m_iFirstSize;
    };
    PointerIndex m_WrittenObjects{4096};
    PointerIndex m_WrittenClasses{64}; // a game has a few dozen classes
    // Loading: objects and classes in order of first appearance.
    std::vector<VTypedObject*> m_ReadObjects;
    std::vector<VType*> m_ReadClasses;
    std::vector<VRefCounter*> m_HeldObjects;
    std::vector<VTypedObject*> m_CreatedObjects; // the same objects, for the failure hook
    std::vector<VTypedObject*> m_CallbackObjects;
    // Put-off records: objects to write, and indices of objects to read, in order.
    std::deque<const VTypedObject*> m_PendingWrites;
    std::deque<size_t> m_PendingReads;
};
