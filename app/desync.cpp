// torvane-desync: finds where two runs of one game parted.
//   torvane-desync HASHES_A HASHES_B [DUMP_A DUMP_B]
// Hash files hold one "tick hash" line per hashed tick (the runner's --hash-every); the first
// tick both files hold with different hashes is where the runs parted. State dumps, taken at
// that tick, hold one "entity field value" line per field (the value is the rest of the line);
// the first entity and field whose values differ, or that one side lacks, is named.
// Blank lines and lines opening with '#' are skipped.
// Exit code: 0 the runs agree, 1 they differ, 2 a file cannot be read or holds a malformed line,
// or the files have no tick in common (nothing to compare: a hash file left empty, say), or a
// bad command line.

#include <cstdint>
#include <cstdio>
#include <cstring>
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

constexpr int EXIT_BAD = 2;

void PrintUsage()
{
    std::printf("usage: torvane-desync HASHES_A HASHES_B [DUMP_A DUMP_B]\n"
                "  Compares two runs' hash files (torvane --hash-every N --hash-file F, \"tick hash\" a line)\n"
                "  and prints the first tick whose hashes differ; given two field dumps taken there\n"
                "  (torvane --field-dump F, \"entity field value\" a line), also the first entity and field\n"
                "  that differ.\n"
                "  --help     this text\n"
                "  --version  the version\n"
                "exit status: 0 the runs agree, 1 they differ, 2 a file cannot be read or is malformed, the\n"
                "             files have no tick in common, or a bad command line\n");
}

// A bad command line: one line and the hint.
int Refuse(const std::string& sWhy)
{
    std::fprintf(stderr, "torvane-desync: %s\ntry 'torvane-desync --help'\n", sWhy.c_str());
    return EXIT_BAD;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0)
        {
            PrintUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0)
        {
            std::printf("torvane-desync %s\n", TORVANE_VERSION);
            return 0;
        }
        // A file named like an option is given as ./-name.
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            return Refuse(std::string("unknown option '") + argv[i] + "'");
        files.push_back(argv[i]);
    }
    if (files.size() != 2 && files.size() != 4)
        return Refuse("wants two hash files, and optionally two field dumps, not " + std::to_string(files.size()) +
                      " file" + (files.size() == 1 ? "" : "s"));
    std::map<uint64_t, std::string> a, b;
    if (!ReadHashes(files[0], a) || !ReadHashes(files[1], b))
        return EXIT_BAD;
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
        if (files.size() == 4)
        {
            Dump dumpA, dumpB;
            std::map<std::string, std::string> keysA, keysB;
            if (!ReadDump(files[2], dumpA, keysA) || !ReadDump(files[3], dumpB, keysB))
                return EXIT_BAD;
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
    if (iCompared == 0)
    {
        // Empty files, or runs that hashed different ticks, agree in nothing: saying they do
        // would pass a desync check that never ran.
        std::fprintf(stderr, "torvane-desync: nothing to compare: '%s' and '%s' have no tick in common\n",
                     files[0], files[1]);
        return EXIT_BAD;
    }
    std::printf("no difference in %zu ticks both runs hashed\n", iCompared);
    return 0;
}
