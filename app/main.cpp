// torvane: the headless game runner. It plays the part of the game's executable. For now it
// loads the library, reports the module record and its registered classes, and checks the
// single-instance guard; frames and ticks arrive with the framework.

#include "framework/Constants.h"
#include "framework/LibraryStartup.h"
#include "grid/Location.h"

#include "vision/VTypedObject.h"
#include "vision/VisError.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
struct Options
{
    std::string m_sDataDir = TORVANE_DEFAULT_DATA_DIR;
    bool m_bQuiet = false;
};

void PrintUsage()
{
    std::printf("usage: torvane [--data DIR] [--quiet] [--help]\n"
                "  --data DIR   game content root (default: the bundled game)\n"
                "  --quiet      no log lines on stderr\n");
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--data") == 0 && i + 1 < argc)
            options.m_sDataDir = argv[++i];
        else if (std::strcmp(arg, "--quiet") == 0)
            options.m_bQuiet = true;
        else if (std::strcmp(arg, "--help") == 0)
        {
            PrintUsage();
            std::exit(0);
        }
        else
        {
            std::fprintf(stderr, "torvane: unknown option '%s'\n", arg);
            PrintUsage();
            return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const auto start = std::chrono::steady_clock::now();
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    Vision::Error.SetEchoToStderr(!options.m_bQuiet);

    using namespace TorvaneBase;
    if (LibraryStartup::IsAnotherInstanceRunning())
    {
        std::fprintf(stderr, "torvane: another copy of the game is running\n");
        return 1;
    }

    VTypeManager& types = Vision::GetTypeManager();
    types.RegisterModule(&g_TorvaneModule);
    std::printf("Module '%s' by %s (%s), version 0x%04x\n", g_TorvaneModule.GetName(), g_TorvaneModule.GetMaker(),
                g_TorvaneModule.GetDescription(), g_TorvaneModule.GetVersion());
    std::printf("Game content: %s\n", options.m_sDataDir.c_str());
    std::printf("Registered classes (%d):\n", g_TorvaneModule.GetTypeCount());
    for (VType* type = g_TorvaneModule.GetFirstType(); type; type = type->m_pNextType)
    {
        std::string chain;
        for (VType* parent = type->m_pBaseClass; parent; parent = parent->m_pBaseClass)
            chain += std::string(" <- ") + parent->m_lpszClassName;
        std::printf("  %s%s\n", type->m_lpszClassName, chain.c_str());
    }
    std::printf("Grid: %d x %d cells of %.0f units (%u cells)\n", Location::DIMENSION, Location::DIMENSION,
                Location::SIZE, Location::AREA);
    types.UnregisterModule(&g_TorvaneModule);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Summary: ticks 0, entities 0, time %.3f s\n", seconds);
    return 0;
}
