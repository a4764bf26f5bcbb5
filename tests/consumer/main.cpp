// Starts the game framework on a data folder, runs a few frames and shuts it down again, as an
// executable that links TorvaneBase does. Arguments: the data folder and a user folder.
#include "framework/GameFramework.h"
#include "nimbral/FileManager.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisionEngine.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: consumer DATA_DIR USER_DIR\n");
        return 2;
    }
    Nimbral::FileManager::Instance().SetDataDirectory(argv[1]);
    Nimbral::FileManager::Instance().SetUserDirectory(argv[2]);

    TorvaneBase::GameFramework& game = TorvaneBase::GameFramework::Instance();
    Nimbral::FrameworkParams params;
    if (!game.Init(params))
    {
        std::fprintf(stderr, "consumer: the framework did not start\n");
        return 1;
    }
    for (int frame = 0; frame < 10; ++frame)
    {
        Vision::Timer.AdvanceTime(Nimbral::SimulationManager::TICK_SECONDS);
        game.Run();
    }
    const unsigned ticks = Nimbral::SimulationManager::Instance().GetCurrentTick();
    game.DeInit();
    std::printf("consumer: started, ran %u ticks, stopped\n", ticks);
    return 0;
}
