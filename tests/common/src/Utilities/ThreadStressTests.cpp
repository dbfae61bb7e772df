/*
 * Runs rounds of eight workers that contend for one mutex and one semaphore while every second
 * worker is cancelled partway. After each round the shared counter must equal the sum of the
 * workers' own counters, which shows that no increment was lost and no lock left behind. The
 * rounds run in a separate thread so that the test itself can watch for a deadlock.
 */
#include <cstdlib>
#include <memory>
#include <thread>

#include "ThreadTestSupport.h"

using namespace Threading;

namespace
{
// Threads that lock, post and wait in a loop while half of them are cancelled mid-flight.
void lockPostCancelRounds()
{
    constexpr int Rounds = 20, Workers = 8, Iterations = 200;
    Mutex lock;
    Semaphore tokens;
    long counter = 0;

    for (int round = 0; round < Rounds; ++round)
    {
        // Declared before the threads so that the counters outlive the workers that write to them.
        std::atomic<long> done[Workers];
        std::vector<std::unique_ptr<TestThread>> threads;
        for (int w = 0; w < Workers; ++w)
        {
            done[w] = 0;
            // The lambda's reference capture binds to the array element itself, so it stays valid
            // after this loop step and does not depend on w.
            std::atomic<long>& mine = done[w];
            threads.push_back(std::make_unique<TestThread>(wxString::Format(L"Stress %d", w),
                                                           [&lock, &tokens, &counter, &mine](TestThread& self)
                                                           {
                                                               for (int i = 0; i < Iterations; ++i)
                                                               {
                                                                   {
                                                                       // The inner scope releases the lock before the
                                                                       // semaphore calls and TestCancel, and both counters
                                                                       // change while it is held.
                                                                       ScopedLock locked(lock);
                                                                       ++counter;
                                                                       ++mine;
                                                                   }
                                                                   // Each worker posts before it waits, so tokens
                                                                   // cannot run short. One cancelled between the two
                                                                   // calls leaves a spare token, which blocks nobody.
                                                                   tokens.Post();
                                                                   tokens.Wait();
                                                                   if (i % 16 == 0)
                                                                       self.TestCancel();
                                                               }
                                                           }));
        }
        for (auto& t : threads)
            t->Start();
        for (int w = 0; w < Workers; ++w)
        {
            if (w % 2)
            {
                // Lets the worker complete at least five iterations before the cancel; the running
                // check ends the wait if it stops early.
                while (done[w] < 5 && threads[w]->IsRunning())
                    sched_yield();
                threads[w]->Cancel();
            }
            else
                threads[w]->Block();
        }
        long total = 0;
        for (int w = 0; w < Workers; ++w)
        {
            EXPECT_FALSE(threads[w]->IsRunning());
            total += done[w];
            if (w % 2 == 0)
            {
                EXPECT_EQ(done[w].load(), Iterations);
            }
        }
        // Would hang here if a cancelled worker had kept the lock, which the time limit in the
        // test below turns into a failure.
        ScopedLock check(lock);
        EXPECT_EQ(counter, total);
        counter = 0;
    }
    EXPECT_TRUE(lock.TryTimedLock(wxTimeSpan::Milliseconds(0)));
    lock.Release();
}
} // namespace

TEST(ThreadStress, ManyThreadsLockPostAndGetCancelledWithoutDeadlock)
{
    Semaphore finished;
    std::thread runner(
        [&]
        {
            lockPostCancelRounds();
            finished.Post();
        });
    if (!finished.TimedWait(wxTimeSpan::Seconds(120)))
    {
        ADD_FAILURE() << "deadlock: the stress rounds did not finish in 120 s";
        // A stuck runner can be neither joined nor destroyed while joinable, so the process is
        // ended here.
        std::abort();
    }
    runner.join();
}
