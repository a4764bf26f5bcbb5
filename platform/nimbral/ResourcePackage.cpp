/*
 * Keeps an ordered list of manager and file pairs and turns it into index bytes, XML or a pack of
 * file contents, and back. The binary writers build the whole output in memory with PutU32 and
 * PutString, and Reader takes the same fields back in the same order, so a layout change must be
 * made on both sides. The index readers fill a local package and move it into the members only
 * after the last check has passed. The named-file variants pass the same strings through the
 * FileManager.
 */
#include "nimbral/ResourcePackage.h"

#include "nimbral/FileManager.h"
#include "vision/VPathHelper.h"
#include "vision/VisError.h"

#include <tinyxml2.h>

#include <algorithm>
#include <limits>

namespace Nimbral
{
namespace
{
constexpr char INDEX_MAGIC[4] = {'T', 'R', 'D', 'X'};
constexpr char PACK_MAGIC[4] = {'T', 'R', 'P', 'K'};
// The smallest entry of the binary index: two empty strings' lengths.
constexpr size_t MIN_ENTRY_BYTES = 8;
// The smallest file record of a pack: an empty name's length and a size.
constexpr size_t MIN_PACK_FILE_BYTES = 8;

// Shifts the low byte out first, whatever the machine's own byte order: 0x0102 becomes 02 01 00
// 00.
void PutU32(std::string& out, uint32_t iValue)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((iValue >> (8 * i)) & 0xFFu));
}

// The length goes first, so the bytes may hold anything, zeros included; it has 32 bits, and the
// caller must keep the string within that.
void PutString(std::string& out, const std::string& s)
{
    PutU32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

// Reads little-endian fields from a byte string; every read checks what remains.
class Reader
{
public:
    // Holds a reference, not a copy: the byte string must outlive the Reader and stay unchanged
    // meanwhile.
    explicit Reader(const std::string& sBytes) : m_sBytes(sBytes) {}
    // Each read checks before it advances, so m_iPos never passes the size and this subtraction
    // cannot wrap.
    size_t Remaining() const { return m_sBytes.size() - m_iPos; }
    bool Magic(const char (&magic)[4])
    {
        if (Remaining() < 4 || m_sBytes.compare(m_iPos, 4, magic, 4) != 0)
            return false;
        m_iPos += 4;
        return true;
    }
    bool U32(uint32_t& iValue)
    {
        if (Remaining() < 4)
            return false;
        iValue = 0;
        // The uint8_t cast keeps a byte of 0x80 or more from sign-extending into the higher bits.
        for (int i = 0; i < 4; ++i)
            iValue |= static_cast<uint32_t>(static_cast<uint8_t>(m_sBytes[m_iPos + i])) << (8 * i);
        m_iPos += 4;
        return true;
    }
    bool String(std::string& s)
    {
        uint32_t iLength = 0;
        // Comparing the length with what remains, instead of adding it to the position, cannot
        // overflow. When the length is too large its four bytes are already consumed, so a caller
        // must abandon the read, not retry.
        if (!U32(iLength) || iLength > Remaining())
            return false;
        s.assign(m_sBytes, m_iPos, iLength);
        m_iPos += iLength;
        return true;
    }

private:
    const std::string& m_sBytes;
    size_t m_iPos = 0;
};

// Folds ASCII letters only, independent of the locale; other bytes pass unchanged. "Data\Tree.DDS"
// becomes "data/tree.dds".
std::string LowerSlashed(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
    {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Drops leading dots before folding, so ".DDS" and "dds" compare equal.
std::string LowerExtension(const std::string& s)
{
    size_t iFirst = 0;
    while (iFirst < s.size() && s[iFirst] == '.')
        ++iFirst;
    return LowerSlashed(s.substr(iFirst));
}
} // namespace

bool ResourcePackage::AddResource(const char* szManager, const char* szFile)
{
    if (!szFile || !*szFile)
        return false;
    Entry_t entry(szManager ? szManager : "", szFile);
    // The match is exact on manager and file, case and slashes included; only Flatten treats "A\b"
    // and "a/b" as one file.
    if (std::find(m_Entries.begin(), m_Entries.end(), entry) != m_Entries.end())
        return false;
    m_Entries.push_back(std::move(entry));
    return true;
}

void ResourcePackage::AddResources(const ResourcePackage& other)
{
    if (&other == this)
        return;
    for (const Entry_t& entry : other.m_Entries)
        AddResource(entry.first.c_str(), entry.second.c_str());
}

void ResourcePackage::RemoveAllResources()
{
    m_Entries.clear();
}

void ResourcePackage::Flatten()
{
    std::vector<Entry_t> flat;
    std::vector<std::string> seen; // lower-cased, "/"-separated, in the order of flat
    for (Entry_t& entry : m_Entries)
    {
        // Slashes change in the stored name, but case is folded only in the key, so the kept entry
        // retains the case of its first listing.
        std::replace(entry.second.begin(), entry.second.end(), '\\', '/');
        const std::string sKey = LowerSlashed(entry.second);
        if (std::find(seen.begin(), seen.end(), sKey) != seen.end())
            continue;
        seen.push_back(sKey);
        flat.push_back(std::move(entry));
    }
    // Kept entries were moved out of the old list, so it has to be replaced whole.
    m_Entries = std::move(flat);
}

std::string ResourcePackage::ToBinary() const
{
    std::string out(INDEX_MAGIC, 4);
    PutU32(out, FORMAT_VERSION);
    PutString(out, m_sName);
    PutU32(out, static_cast<uint32_t>(m_Entries.size()));
    for (const Entry_t& entry : m_Entries)
    {
        PutString(out, entry.first);
        PutString(out, entry.second);
    }
    return out;
}

bool ResourcePackage::FromBinary(const std::string& sBytes)
{
    Reader in(sBytes);
    uint32_t iVersion = 0, iCount = 0;
    std::string sName;
    // Each field is read only if the one before it was good. Dividing bounds the count before the
    // loop: with 20 bytes left, at most 2 entries are accepted.
    if (!in.Magic(INDEX_MAGIC) || !in.U32(iVersion) || iVersion != FORMAT_VERSION || !in.String(sName) ||
        !in.U32(iCount) || iCount > in.Remaining() / MIN_ENTRY_BYTES)
        return false;
    ResourcePackage read;
    read.m_sName = sName;
    for (uint32_t i = 0; i < iCount; ++i)
    {
        Entry_t entry;
        if (!in.String(entry.first) || !in.String(entry.second))
            return false;
        // Going through AddResource drops empty file names and repeated pairs, so the list may end
        // shorter than iCount and the read still succeeds.
        read.AddResource(entry.first.c_str(), entry.second.c_str());
    }
    if (in.Remaining() != 0)
        return false;
    // Only the name and the entries are replaced; the loaded flag and count still describe the
    // last Load.
    m_sName = std::move(read.m_sName);
    m_Entries = std::move(read.m_Entries);
    return true;
}

std::string ResourcePackage::ToXML() const
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("resourcepackage");
    root->SetAttribute("version", FORMAT_VERSION);
    root->SetAttribute("name", m_sName.c_str());
    document.InsertEndChild(root);
    for (const Entry_t& entry : m_Entries)
    {
        tinyxml2::XMLElement* resource = document.NewElement("resource");
        resource->SetAttribute("manager", entry.first.c_str());
        resource->SetAttribute("file", entry.second.c_str());
        root->InsertEndChild(resource);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

bool ResourcePackage::FromXML(const std::string& sText)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(sText.data(), sText.size()) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement* root = document.RootElement();
    unsigned int iVersion = 0;
    if (!root || std::string(root->Name()) != "resourcepackage" ||
        root->QueryUnsignedAttribute("version", &iVersion) != tinyxml2::XML_SUCCESS ||
        iVersion != FORMAT_VERSION)
        return false;
    ResourcePackage read;
    const char* szName = root->Attribute("name");
    read.m_sName = szName ? szName : "";
    // An element without a file attribute passes null, which AddResource refuses, so it is
    // skipped; a missing manager becomes an empty one.
    for (const tinyxml2::XMLElement* resource = root->FirstChildElement("resource"); resource;
         resource = resource->NextSiblingElement("resource"))
        read.AddResource(resource->Attribute("manager"), resource->Attribute("file"));
    m_sName = std::move(read.m_sName);
    m_Entries = std::move(read.m_Entries);
    return true;
}

bool ResourcePackage::ReadBinary(const char* szName)
{
    std::string sBytes;
    return FileManager::Instance().ReadFile(szName, sBytes) && FromBinary(sBytes);
}

bool ResourcePackage::WriteBinary(const char* szName) const
{
    return FileManager::Instance().WriteFile(szName, ToBinary());
}

bool ResourcePackage::ReadXML(const char* szName)
{
    std::string sText;
    return FileManager::Instance().ReadFile(szName, sText) && FromXML(sText);
}

bool ResourcePackage::WriteXML(const char* szName) const
{
    return FileManager::Instance().WriteFile(szName, ToXML());
}

// Takes the entries as they stand: a file listed under two managers is written twice unless
// Flatten ran first.
bool ResourcePackage::WritePack(const char* szName, int iCompressionLevel,
                                const std::vector<std::string>& ignoredExtensions) const
{
    std::vector<std::string> ignored;
    for (const std::string& sExtension : ignoredExtensions)
        ignored.push_back(LowerExtension(sExtension));
    // Records gather in their own string because the count that precedes them is known only after
    // ignored and unreadable files have dropped out.
    std::string sFiles;
    uint32_t iCount = 0;
    const FileManager& files = FileManager::Instance();
    for (const Entry_t& entry : m_Entries)
    {
        const std::string sExtension = LowerExtension(VPathHelper::GetExtension(entry.second.c_str()));
        if (std::find(ignored.begin(), ignored.end(), sExtension) != ignored.end())
            continue;
        std::string sContent;
        // The size field has 32 bits, so larger content is skipped like an unreadable file.
        if (!files.ReadFile(entry.second.c_str(), sContent) ||
            sContent.size() > std::numeric_limits<uint32_t>::max())
        {
            Vision::Error.Warning("ResourcePackage::WritePack : Unable to read '%s'; Skipping",
                                  entry.second.c_str());
            continue;
        }
        PutString(sFiles, entry.second);
        PutString(sFiles, sContent);
        ++iCount;
    }
    std::string out(PACK_MAGIC, 4);
    PutU32(out, PACK_VERSION);
    // The cast keeps the bit pattern and ReadPack casts it back: -1 is stored as FF FF FF FF and
    // returns as -1.
    PutU32(out, static_cast<uint32_t>(iCompressionLevel));
    PutU32(out, iCount);
    out += sFiles;
    return files.WriteFile(szName, out);
}

bool ResourcePackage::ReadPack(const std::string& sBytes,
                               std::vector<std::pair<std::string, std::string>>& files,
                               int32_t* pCompressionLevel)
{
    // Cleared before any check, so a failed read leaves the caller an empty list; the compression
    // level is written only on success.
    files.clear();
    Reader in(sBytes);
    uint32_t iVersion = 0, iLevel = 0, iCount = 0;
    if (!in.Magic(PACK_MAGIC) || !in.U32(iVersion) || iVersion != PACK_VERSION || !in.U32(iLevel) ||
        !in.U32(iCount) || iCount > in.Remaining() / MIN_PACK_FILE_BYTES)
        return false;
    std::vector<std::pair<std::string, std::string>> read;
    for (uint32_t i = 0; i < iCount; ++i)
    {
        std::pair<std::string, std::string> file;
        if (!in.String(file.first) || !in.String(file.second))
            return false;
        read.push_back(std::move(file));
    }
    if (in.Remaining() != 0)
        return false;
    files = std::move(read);
    if (pCompressionLevel)
        *pCompressionLevel = static_cast<int32_t>(iLevel);
    return true;
}

int ResourcePackage::Load(bool bBlocking)
{
    (void)bBlocking; // headless: nothing streams, so blocking or not reads alike
    // Counting restarts on every call, so repeated loads do not add up.
    m_iLoadedCount = 0;
    for (const Entry_t& entry : m_Entries)
        if (FileManager::Instance().Exists(entry.second.c_str()))
            ++m_iLoadedCount;
    // Set even when no file was found; compare the loaded count with the resource count to detect
    // missing files.
    m_bLoaded = true;
    return m_iLoadedCount;
}
} // namespace Nimbral
