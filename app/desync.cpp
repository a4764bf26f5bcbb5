// torvane-desync: finds where two runs of one game parted.
//   torvane-desync HASHES_A HASHES_B [DUMP_A DUMP_B]
// Hash files hold one "tick hash" line per hashed tick (the runner's --hash-every); the first
// tick both files hold with different hashes is where the runs parted. State dumps, taken at
// that tick, hold one "entity field value" line per field (the value is the rest of the line);
// the first entity and field whose values differ, or that one side lacks, is named.
// Blank lines and lines opening with '#' are skipped.
// Exit code: 0 the runs agree, 1 they differ, 2 a file cannot be read or holds a malformed line.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
bool Skip(const std::string& sLine)
{
    const size_t at = sLine.find_first_not_of(" \t\r");
    return at == std::string::npos || sLine[at] == '#';
}

bool ReadHashes(const char* szPath, std::map<uint64_t, std::string>& hashes)
{
    std::ifstream in(szPath);
    if (!in)
    {
        std::fprintf(stderr, "torvane-desync: cannot read '%s'\n", szPath);
        return false;
    }
    std::string sLine;
    for (int iLine = 1; std::getline(in, sLine); ++iLine)
    {
        if (Skip(sLine))
            continue;
        std::istringstream fields(sLine);
        uint64_t iTick = 0;
        std::string sHash, sExtra;
        if (!(fields >> iTick >> sHash) || (fields >> sExtra))
        {
            std::fprintf(stderr, "torvane-desync: %s:%d: expected \"tick hash\"\n", szPath, iLine);
            return false;
        }
        hashes[iTick] = sHash;
    }
    return true;
}

using Dump = std::vector<std::pair<std::string, std::string>>; // "entity field", value; file order

bool ReadDump(const char* szPath, Dump& dump, std::map<std::string, std::string>& byKey)
{
    std::ifstream in(szPath);
    if (!in)
    {
        std::fprintf(stderr, "torvane-desync: cannot read '%s'\n", szPath);
        return false;
    }
    std::string sLine;
    for (int iLine = 1; std::getline(in, sLine); ++iLine)
    {
        if (Skip(sLine))
            continue;
        if (!sLine.empty() && sLine.back() == '\r')
            sLine.pop_back();
        std::istringstream fields(sLine);
        std::string sEntity, sField;
        if (!(fields >> sEntity >> sField))
        {
            std::fprintf(stderr, "torvane-desync: %s:%d: expected \"entity field value\"\n", szPath, iLine);
            return false;
        }
        std::string sValue;
        std::getline(fields >> std::ws, sValue);
        const std::string sKey = sEntity + " " + sField;
        dump.emplace_back(sKey, sValue);
        byKey[sKey] = sValue;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5)
    {
        std::fprintf(stderr, "usage: torvane-desync HASHES_A HASHES_B [DUMP_A DUMP_B]\n");
        return 2;
    }
    std::map<uint64_t, std::string> a, b;
    if (!ReadHashes(argv[1], a) || !ReadHashes(argv[2], b))
        return 2;
    size_t iCompared = 0;
    for (const auto& [iTick, sHash] : a)
    {
        const auto it = b.find(iTick);
        if (it == b.end())
            continue;
        ++iCompared;
        if (it->second == sHash)
            continue;
        std::printf("first difference at tick %llu: %s against %s\n", static_cast<unsigned long long>(iTick),
                    sHash.c_str(), it->second.c_str());
        if (argc == 5)
        {
            Dump dumpA, dumpB;
            std::map<std::string, std::string> keysA, keysB;
            if (!ReadDump(argv[3], dumpA, keysA) || !ReadDump(argv[4], dumpB, keysB))
                return 2;
            for (const auto& [sKey, sValue] : dumpA)
            {
                const auto other = keysB.find(sKey);
                if (other == keysB.end())
                {
                    std::printf("entity %s field %s: only in the first dump (%s)\n",
                                sKey.substr(0, sKey.find(' ')).c_str(),
                                sKey.substr(sKey.find(' ') + 1).c_str(), sValue.c_str());
                    return 1;
                }
                if (other->second != sValue)
                {
                    std::printf("entity %s field %s: %s against %s\n", sKey.substr(0, sKey.find(' ')).c_str(),
                                sKey.substr(sKey.find(' ') + 1).c_str(), sValue.c_str(),
                                other->second.c_str());
                    return 1;
                }
            }
            for (const auto& [sKey, sValue] : dumpB)
                if (!keysA.contains(sKey))
                {
                    std::printf("entity %s field %s: only in the second dump (%s)\n",
                                sKey.substr(0, sKey.find(' ')).c_str(),
                                sKey.substr(sKey.find(' ') + 1).c_str(), sValue.c_str());
                    return 1;
                }
            std::printf("the dumps agree in every field\n");
        }
        return 1;
    }
    std::printf("no difference in %zu ticks both runs hashed\n", iCompared);
    return 0;
}
