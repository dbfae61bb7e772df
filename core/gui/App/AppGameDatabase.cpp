/*
 * Builds the game database on first request and makes that request early from a background thread.
 * Whichever caller comes first loads it under the mutex, and the others wait there and share the
 * same object.
 */
#include "AppGameDatabase.h"

#include <chrono>
#include <thread>

#include "App.h"
#include "GameIndexDatabase.h"

GameIndexDatabase& TavroApp::GetGameDatabase()
{
    // The lock covers the test and the load, so two threads cannot both build it.
    Threading::ScopedLock lock(GameDatabaseMutex);
    AppResources& res = GetResourceCache();
    if (!res.GameDB)
    {
        res.GameDB = std::make_unique<GameIndexDatabase>();
        res.GameDB->LoadFromFile(L"GameIndex.dbf");
    }
    return *res.GameDB;
}

GameDatabaseLoaderThread::GameDatabaseLoaderThread() : pxThread(L"GameDatabaseLoader") {}

GameDatabaseLoaderThread::~GameDatabaseLoaderThread()
{
    Cancel();
}

void GameDatabaseLoaderThread::RunThreadTask()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (TavroApp* app = tavroApp())
        app->GetGameDatabase();
}

void GameDatabaseLoaderThread::OnThreadEnd()
{
    pxThread::OnThreadEnd();
    // The object is deleted on the GUI thread once the thread has let go of it.
    if (TavroApp* app = tavroApp())
        app->DeleteThread(*this);
}

void GameDatabaseLoaderThread::AppStatusEvent_OnExit()
{
    Block();
}
