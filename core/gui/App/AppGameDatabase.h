#pragma once

// The thread that loads the game database in the background at start-up.

#include "AppEventListeners.h"
#include "Utilities/Threading.h"

class GameDatabaseLoaderThread : public Threading::pxThread, public EventListener_AppStatus
{
public:
    GameDatabaseLoaderThread();
    ~GameDatabaseLoaderThread() override;

protected:
    void RunThreadTask() override;
    void OnThreadEnd() override;
    // The exit waits for the load to end.
    void AppStatusEvent_OnExit() override;
};
