/*
 * Checks how the growable array and list allocate, copy and report failure. A wrapper overrides
 * their ResizeMemory hook to count the calls and to refuse memory on demand, and a helper turns
 * the resulting OutOfMemory exception into its text for comparison. Together they show when a
 * resize happens and that a failed one leaves length, capacity and contents as they were.
 */
#include <memory>

#include <gtest/gtest.h>

#include "Utilities/SafeArray.h"

namespace
{
// Counts reallocations and fails them on request.
template <typename Base>
struct Controlled : Base
{
    using Base::Base;
    using Element = std::remove_reference_t<decltype(std::declval<Base>()[0])>;
    int resizes = 0;
    bool fail = false;

    // Virtual calls made while Base is being constructed do not reach this override, so resizes
    // counts only requests made after construction. Refused requests count too.
    Element* ResizeMemory(int count) override
    {
        ++resizes;
        return fail ? nullptr : Base::ResizeMemory(count);
    }
};

// Other exception types pass through and fail the test; the marker text tells a missing exception
// from an empty message.
template <typename F>
wxString outOfMemoryText(F action)
{
    try
    {
        action();
    }
    catch (const Exception::OutOfMemory& ex)
    {
        return ex.DiagnosticText();
    }
    return L"<no exception>";
}
} // namespace

TEST(SafeArrayTest, EmptyAndExactSizes)
{
    Controlled<SafeArray<int>> array;
    EXPECT_EQ(array.GetPtr(), nullptr);
    SafeArray<int> none(0);
    EXPECT_EQ(none.GetPtr(), nullptr);
    EXPECT_EQ(none.GetLength(), 0);

    array.ExactAlloc(0);
    EXPECT_EQ(array.resizes, 0);
    array.ExactAlloc(4);
    for (int i = 0; i < 4; ++i)
        array[i] = i + 10;
    // Asking for the current length again must not touch the memory, so the count stays at 1.
    array.ExactAlloc(4);
    EXPECT_EQ(array.resizes, 1);
    array.ExactAlloc(100000);
    EXPECT_EQ(array.GetLength(), 100000);
    EXPECT_EQ(array.GetSizeInBytes(), 400000u);
    EXPECT_EQ(array[0], 10);
    EXPECT_EQ(array[3], 13);

    std::unique_ptr<SafeArray<int>> clone(array.Clone());
    EXPECT_EQ(clone->GetLength(), 100000);
    EXPECT_EQ((*clone)[3], 13);
    EXPECT_NE(clone->GetPtr(), array.GetPtr());

    array.ExactAlloc(0);
    EXPECT_EQ(array.GetPtr(), nullptr);
    EXPECT_EQ(array.GetLength(), 0);
}

TEST(SafeArrayTest, AFailedResizeKeepsTheOldContentsAndNamesBothSizes)
{
    Controlled<SafeArray<u8>> array(4);
    array.Name = L"StateBuffer";
    memcpy(array.GetPtr(), "abcd", 4);
    // Set after construction, so the initial four bytes are allocated normally and only the next
    // resize is refused.
    array.fail = true;
    EXPECT_EQ(outOfMemoryText([&] { array.ExactAlloc(8); }),
              L"Out of memory while allocating 'StateBuffer':\n"
              L"Called from 'SafeArray::ExactAlloc' [oldsize=4] [newsize=8]");
    EXPECT_EQ(array.GetLength(), 4);
    // The length is given explicitly because the four bytes have no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(array.GetPtr()), 4), "abcd");
}

TEST(SafeArrayTest, ByteSizesThatDoNotFitFailInsteadOfWrapping)
{
    // 0x20000000 elements of 8 bytes is 4 GiB: a 32-bit product wraps to 0.
    EXPECT_EQ(outOfMemoryText([] { SafeArray<u64> array(0x20000000); }),
              L"Out of memory while allocating 'Unnamed':\nCalled from 'SafeArray::ctor' [size=536870912]");
    SafeArray<u64> array(2);
    // 0x20000001 elements of 8 bytes wrap to just 8 in 32 bits, a request that would succeed and
    // leave a block far too small for the stated length.
    EXPECT_NE(outOfMemoryText([&] { array.ExactAlloc(0x20000001); }), L"<no exception>");
    EXPECT_EQ(array.GetLength(), 2);
}

TEST(SafeListTest, GrowsInChunksAndReportsFailures)
{
    Controlled<SafeList<int>> list(2);
    EXPECT_EQ(list.GetCapacity(), 2);
    EXPECT_EQ(list.GetLength(), 0);
    list.Name = L"ConsoleLog::QueueColorSection";
    list.Add(1);
    list.Add(2);
    EXPECT_EQ(list.resizes, 0);
    list.Add(3);
    EXPECT_EQ(list.resizes, 1);
    // The third element no longer fits in 2, so the list grows to the 3 needed plus a chunk of
    // 1024, which gives 1027.
    EXPECT_EQ(list.GetCapacity(), 3 + 1024);
    // 1000 is below the capacity of 1027, so no memory is requested.
    list.MakeRoomFor(1000);
    EXPECT_EQ(list.resizes, 1);
    EXPECT_EQ(list[2], 3);

    list.fail = true;
    EXPECT_EQ(outOfMemoryText([&] { list.MakeRoomFor(5000); }),
              L"Out of memory while allocating 'ConsoleLog::QueueColorSection':\n"
              L"Called from 'SafeList::MakeRoomFor' [oldlen=3] [newlen=5000]");
    EXPECT_EQ(list.GetCapacity(), 3 + 1024);
    EXPECT_EQ(list[0], 1);

    std::unique_ptr<SafeList<int>> clone(list.Clone());
    EXPECT_EQ(clone->GetLength(), 3);
    EXPECT_EQ((*clone)[1], 2);
    // The copy takes over the elements but not the name.
    EXPECT_EQ(clone->Name, L"Unnamed");

    EXPECT_EQ(outOfMemoryText([] { SafeList<u64> huge(0x20000000); }),
              L"Out of memory while allocating 'Unnamed':\ncalled from 'SafeList::ctor' [length=0]");
}
