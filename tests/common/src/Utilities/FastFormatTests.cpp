/*
 * Tests the string builders that format into borrowed buffers, and the aligned allocation and
 * per-thread storage beneath them. Each thread has a pool of three buffers, and a builder that
 * finds them all taken uses a heap buffer instead. Buffers go back to the pool grown and
 * uncleared, so what one builder did is visible to the next. Tests that depend on the pool's state
 * therefore run on a fresh thread.
 */
#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Utilities/FastFormatString.h"
#include "Utilities/TlsVariable.h"

namespace
{
// Shows which buffer a builder borrowed.
struct InspectUnicode : FastFormatUnicode
{
    bool FromHeap() const { return m_fromHeap; }
    const ScopedAlignedAlloc* Buffer() const { return m_dest; }
    // Counted in characters, including the terminator: 1024 bytes hold 256 characters where wxChar
    // has four bytes.
    size_t Capacity() const { return m_dest->GetSizeInBytes() / sizeof(wxChar); }
};

// Runs the body on a fresh thread, so it starts with an untouched pool.
template <typename F>
void onFreshThread(F body)
{
    std::thread(body).join();
}
} // namespace

TEST(FormatBuffers, AFourthNestedBuilderTakesAHeapBufferAndLeavesThePoolAlone)
{
    onFreshThread(
        []
        {
            InspectUnicode first, second;
            // Held by pointer so that it can be released before the other two, which frees a
            // single pool buffer.
            auto third = std::make_unique<InspectUnicode>();
            // Kept for comparing addresses after the builder is gone; it is not dereferenced then.
            const ScopedAlignedAlloc* thirdBuffer = third->Buffer();
            for (const InspectUnicode* b : {&first, &second, third.get()})
            {
                EXPECT_FALSE(b->FromHeap());
                EXPECT_EQ(b->Buffer()->GetSizeInBytes(), 1024u);
            }
            EXPECT_NE(first.Buffer(), second.Buffer());
            EXPECT_NE(second.Buffer(), thirdBuffer);
            {
                InspectUnicode fourth;
                EXPECT_TRUE(fourth.FromHeap());
                EXPECT_EQ(fourth.Buffer()->GetSizeInBytes(), 2048u);
                fourth.Write(L"%s", L"heap text");
                EXPECT_EQ(fourth.ToString(), L"heap text");
            }
            // The heap builder did not count against the pool: the pool is still exhausted.
            EXPECT_TRUE(InspectUnicode().FromHeap());
            // A narrow append borrows a second buffer, which now comes from the heap.
            third->Write("%s", "narrow");
            EXPECT_EQ(third->ToString(), L"narrow");
            // Gives one buffer back while the first two stay taken, so the next builder must get
            // exactly this one.
            third.reset();
            InspectUnicode again;
            EXPECT_FALSE(again.FromHeap());
            EXPECT_EQ(again.Buffer(), thirdBuffer);
        });
}

TEST(FormatBuffers, EachThreadHasItsOwnPool)
{
    const ScopedAlignedAlloc* mainBuffer = nullptr;
    const ScopedAlignedAlloc* otherBuffer = nullptr;
    bool otherFromHeap = true;
    InspectUnicode a, b, c; // exhausts this thread's pool
    mainBuffer = a.Buffer();
    onFreshThread(
        [&]
        {
            InspectUnicode mine;
            otherFromHeap = mine.FromHeap();
            otherBuffer = mine.Buffer();
        });
    // The calling thread's pool is used up at this moment, so a pool shared between threads would
    // have sent this builder to the heap.
    EXPECT_FALSE(otherFromHeap);
    EXPECT_NE(otherBuffer, mainBuffer);
}

TEST(FormatBuffers, AWideAppendGrowsTheBufferForTheWholeText)
{
    onFreshThread(
        []
        {
            const std::wstring longText(3000, L'x');
            {
                InspectUnicode text;
                text.Write(L"%d:", 42).Write(L"%s|%ls", longText.c_str(), L"end");
                // "42:" is 3 characters and "|end" is 4, so the length is 3 + 3000 + 4 = 3007.
                EXPECT_EQ(text.Length(), static_cast<int>(3 + longText.size() + 4));
                EXPECT_EQ(text.ToString(), L"42:" + longText + L"|end");
            }
            // The pool buffer stays grown.
            InspectUnicode next;
            EXPECT_FALSE(next.FromHeap());
            EXPECT_GT(next.Capacity(), 3000u);
        });
}

TEST(FormatBuffers, TextBeyondTheSizeLimitIsCutAndTheBufferStaysUsable)
{
    onFreshThread(
        []
        {
            const std::wstring huge(0x100000, L'y'); // beyond what the last growth step reaches
            {
                InspectUnicode text;
                text.Write(L"%s", huge.c_str());
                ASSERT_GE(text.Capacity(), 0x80000u);
                // One place is kept for the terminator, so the cut text is one character shorter
                // than the capacity.
                EXPECT_EQ(text.Length(), static_cast<int>(text.Capacity() - 1));
                EXPECT_EQ(text.ToString(), huge.substr(0, text.Capacity() - 1));
            }
            // Borrows the buffer that has just held the cut text. A short write must start from
            // the beginning and not be affected by the earlier overflow.
            InspectUnicode reused;
            ASSERT_GE(reused.Capacity(), 0x80000u);
            reused.Write(L"short %d", 7);
            EXPECT_EQ(reused.Length(), 7);
            EXPECT_EQ(reused.ToString(), L"short 7");
        });
}

TEST(FormatBuffers, AnEncodingErrorEndsInsteadOfGrowingForever)
{
    onFreshThread(
        []
        {
            // The C locale cannot convert these narrow arguments: the run time reports -1 at every size.
            {
                InspectUnicode text;
                // A marker value: the failed conversion sets errno itself, and Write has to put
                // the caller's value back.
                errno = ENOENT;
                // The wide printf functions return -1 for a bad conversion as well as for a buffer
                // that is too small. Growing on every -1 would thus never end, and the text before
                // the error is what has to be kept.
                text.Write(L"ab%hs", "\xff\xfe");
                EXPECT_EQ(text.ToString(), L"ab");
                EXPECT_EQ(text.Length(), 2);
                EXPECT_EQ(text.Capacity(), FastFormatBuffers::BufferSize / sizeof(wxChar)) << "grew";
                EXPECT_EQ(errno, ENOENT);
            }
            // Met past the end of the buffer: it grows only until the text before the error fits.
            const std::wstring longText(1000, L'x');
            // The 1000 characters do not fit the initial buffer, so some growth is right here; the
            // upper bound shows that it stopped once they fitted.
            InspectUnicode text;
            text.Write(L"%s%hs", longText.c_str(), "\xff");
            EXPECT_EQ(text.ToString(), longText);
            EXPECT_LT(text.Capacity(), 4096u);
        });
}

TEST(FormatBuffers, NarrowAppendsConvertFromUtf8)
{
    FastFormatUnicode text;
    text.Write("caf\xc3\xa9 %s ", "\xe2\x82\xac");
    EXPECT_EQ(text.ToString(), L"caf\u00e9 \u20ac ");
    // A byte that is not valid UTF-8 drops the whole append, including the valid "bad " before it,
    // and leaves the earlier text as it was.
    text.Write("bad \xff sequence");
    EXPECT_EQ(text.ToString(), L"caf\u00e9 \u20ac ");
    // Characters are counted, not UTF-8 bytes: c, a, f, é, space, € and space make 7. The 5000
    // appended below bring it to 5007.
    EXPECT_EQ(text.Length(), 7);
    const std::string longNarrow(5000, 'n');
    text.Write("%s", longNarrow.c_str());
    EXPECT_EQ(text.Length(), 5007);
}

TEST(FormatBuffers, WideFormatsTakeWideStringsAndPositionalArguments)
{
    const struct
    {
        // In a wide format, plain %s and %c take wide arguments, while %hs and %hc take narrow
        // ones.
        const wchar_t* expected;
        std::wstring actual;
    } cases[] = {
        {L"[wide]", FastFormatUnicode().Write(L"[%s]", L"wide").ToString().ToStdWstring()},
        {L"[  abc|de ]", FastFormatUnicode().Write(L"[%5s|%-3s]", L"abc", L"de").ToString().ToStdWstring()},
        {L"x-y", FastFormatUnicode().Write(L"%c-%lc", L'x', L'y').ToString().ToStdWstring()},
        {L"narrow N", FastFormatUnicode().Write(L"%hs %hc", "narrow", 'N').ToString().ToStdWstring()},
        {L"second first",
         FastFormatUnicode().Write(L"%2$s %1$s", L"first", L"second").ToString().ToStdWstring()},
        {L"100% 0x1f", FastFormatUnicode().Write(L"%d%% %#x", 100, 31).ToString().ToStdWstring()},
        {L"ab", FastFormatUnicode().Write(L"%.2s", L"abc").ToString().ToStdWstring()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(FormatBuffers, ToUpperChangesOnlyTheText)
{
    onFreshThread(
        []
        {
            {
                FastFormatUnicode first;
                first.Write(L"abcdef");
            }
            InspectUnicode text; // same pool buffer, still holding "def" past the new terminator
            text.Write(L"xy").ToUpper();
            EXPECT_EQ(text.ToString(), L"XY");
            // "xy" and its terminator fill places 0 to 2, so places 3 to 5 still hold "def" from
            // the earlier builder. Upper-casing the whole buffer instead of the text would turn
            // them into "DEF".
            EXPECT_EQ(std::wstring(text.c_str() + 3, 3), L"def");
        });
}

TEST(FormatBuffers, AsciiBuilderGrowsAndAppends)
{
    const std::string longText(3000, 'a');
    FastFormatAscii text;
    text.Write("%d ", 5).Write("%s", longText.c_str());
    EXPECT_EQ(text.Length(), 3002);
    EXPECT_EQ(std::string(text.c_str()), "5 " + longText);
}

TEST(ScopedAlignedAllocTest, AlignedResizeKeepsContentsAndFailuresRaiseOutOfMemory)
{
    ScopedAlignedAlloc buffer(10);
    EXPECT_EQ(reinterpret_cast<uptr>(buffer.GetPtr()) % 16, 0u);
    memcpy(buffer.GetPtr(), "0123456789", 10);
    buffer.Resize(4000);
    EXPECT_EQ(reinterpret_cast<uptr>(buffer.GetPtr()) % 16, 0u);
    EXPECT_EQ(std::string(buffer.GetPtrAs<char>(), 10), "0123456789");

    try
    {
        // A size this close to the top of size_t cannot be allocated, which forces the failure
        // path.
        buffer.Resize(SIZE_MAX - 64);
        FAIL() << "no exception";
    }
    catch (const Exception::OutOfMemory& ex)
    {
        EXPECT_EQ(ex.AllocDescription, L"ScopedAlignedAlloc::Resize");
    }
    // A failed Resize leaves the old block, its size and its contents in place.
    EXPECT_EQ(buffer.GetSizeInBytes(), 4000u);
    EXPECT_EQ(std::string(buffer.GetPtrAs<char>(), 10), "0123456789");

    try
    {
        buffer.Alloc(SIZE_MAX - 64);
        FAIL() << "no exception";
    }
    catch (const Exception::OutOfMemory& ex)
    {
        EXPECT_EQ(ex.AllocDescription, L"ScopedAlignedAlloc");
    }
    // Unlike Resize, a failed Alloc does not keep the old block: the buffer ends up empty with a
    // null pointer.
    EXPECT_EQ(buffer.GetSizeInBytes(), 0u);
    EXPECT_EQ(buffer.GetPtr(), nullptr);
}

namespace
{
// A plain int is enough, because onFreshThread joins its thread before the test goes on, so two
// threads never touch it at once.
int liveInstances = 0;
struct Counted
{
    int value = 5;
    Counted() { ++liveInstances; }
    ~Counted() { --liveInstances; }
};
} // namespace

TEST(TlsVariable, InstancesArePerThreadAndDieWithTheirThread)
{
    Threading::BaseTlsVariable<Counted> variable;
    variable->value = 9;
    Counted* mine = variable.GetPtr();
    EXPECT_EQ(variable.GetPtr(), mine);
    int otherValue = 0;
    onFreshThread(
        [&]
        {
            // The new thread sees the default 5 and not the 9 stored above, because it gets an
            // instance of its own.
            otherValue = variable->value;
            EXPECT_NE(variable.GetPtr(), mine);
        });
    EXPECT_EQ(otherValue, 5);
    // The other thread's instance was destroyed when that thread ended, leaving only this
    // thread's; Dispose then destroys that one too.
    EXPECT_EQ(liveInstances, 1);
    variable.Dispose();
    EXPECT_EQ(liveInstances, 0);
}
