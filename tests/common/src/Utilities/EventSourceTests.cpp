/*
 * Exercises EventSource's listener list: call order, removal, exceptions thrown by listeners,
 * changes made during a dispatch, and use from several threads. The fixture's Recorder listeners
 * append (id, event) pairs to one shared vector, so a single comparison shows who was called, how
 * often and in which order. A Recorder's optional action runs inside the call, which lets a test
 * throw or edit the list in the middle of a dispatch.
 */
#include <thread>

#include "ThreadTestSupport.h"

namespace
{
typedef EventListenerBase<int> IntListener;

// Records (id, event) for every call and may act inside it.
struct Recorder : IntListener
{
    int id;
    std::vector<std::pair<int, int>>* log;
    std::function<void()> action;

    Recorder(int listenerId, std::vector<std::pair<int, int>>& calls) : id(listenerId), log(&calls) {}
    void DispatchEvent(const int& evt) override
    {
        // Logged before the action runs, so a listener that throws still leaves its entry.
        log->emplace_back(id, evt);
        if (action)
            action();
    }
};

class NonRuntimeError : public Exception::BaseException
{
    TAVRO_EXCEPTION_CLASS(NonRuntimeError)
};

class EventSourceTest : public ::testing::Test
{
protected:
    ConsoleLines console;
    EventSource<IntListener> source;
    std::vector<std::pair<int, int>> calls;
    Recorder a{1, calls}, b{2, calls}, c{3, calls};
};

typedef std::vector<std::pair<int, int>> Calls;
} // namespace

TEST_F(EventSourceTest, DispatchCallsEveryEntryInOrder)
{
    source.Dispatch(7);
    EXPECT_TRUE(calls.empty());

    source.Add(a);
    auto handleB = source.Add(b);
    source.Add(a);
    source.Add(c);
    source.Dispatch(7);
    EXPECT_EQ(calls, (Calls{{1, 7}, {2, 7}, {1, 7}, {3, 7}}));

    calls.clear();
    source.Remove(handleB);
    // The listener a was added twice and both entries must go, while the handle removed just b's
    // entry; only c is left for event 8.
    source.RemoveValue(a);
    source.Dispatch(8);
    EXPECT_EQ(calls, (Calls{{3, 8}}));
}

TEST_F(EventSourceTest, AThrowingListenerIsLoggedAndSkipped)
{
    struct Case
    {
        std::function<void()> thrower;
        const wchar_t* line;
    } cases[] = {
        {[] { throw Exception::RuntimeError().SetDiagMsg(L"listener broke"); },
         L"Ignoring runtime error thrown from event listener: listener broke"},
        {[] { throw NonRuntimeError().SetDiagMsg(L"odd one"); },
         L"Ignoring non-runtime BaseException thrown from event listener: odd one"},
    };
    source.Add(a);
    source.Add(b);
    for (const Case& tc : cases)
    {
        calls.clear();
        a.action = tc.thrower;
        source.Dispatch(1);
        EXPECT_EQ(calls, (Calls{{1, 1}, {2, 1}}));
        EXPECT_EQ(ConsoleLines::Count(tc.line), 1);
    }

    // An int is not a BaseException, so Dispatch must let it through to the caller.
    a.action = [] { throw 5; };
    EXPECT_THROW(source.Dispatch(2), int);
}

TEST_F(EventSourceTest, ChangesDuringADispatchTakeEffectAtTheNextOne)
{
    source.Add(a);
    source.Add(b);
    source.Add(c);
    b.action = [&]
    {
        // These edits run while the list is being walked. The running dispatch still reaches c,
        // and the second a shows up only in the next one.
        source.RemoveValue(b);
        source.RemoveValue(c);
        source.Add(a);
    };
    source.Dispatch(1);
    EXPECT_EQ(calls, (Calls{{1, 1}, {2, 1}, {3, 1}}));

    calls.clear();
    source.Dispatch(2);
    EXPECT_EQ(calls, (Calls{{1, 2}, {1, 2}}));
}

// Dispatches on several threads while others change the list: each dispatch sees a whole list.
TEST(EventSource, ConcurrentChangesAndDispatchesStayConsistent)
{
    struct Counter : IntListener
    {
        std::atomic<int> hits{0};
        void DispatchEvent(const int&) override { ++hits; }
    } steady, transient[4];
    EventSource<IntListener> source;
    source.Add(steady);

    constexpr int Rounds = 2000;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(
            [&]
            {
                for (int r = 0; r < Rounds; ++r)
                    source.Dispatch(r);
            });
    for (Counter& t : transient)
        threads.emplace_back(
            [&]
            {
                for (int r = 0; r < Rounds; ++r)
                {
                    auto handle = source.Add(t);
                    source.Remove(handle);
                }
            });
    for (std::thread& t : threads)
        t.join();
    // The steady listener stays in the list throughout, so the three dispatching threads must
    // reach it 3 * 2000 = 6000 times. The transient counters depend on timing and are not checked.
    EXPECT_EQ(steady.hits.load(), 3 * Rounds);
}
