// A card writer killed at random moments: a child process saves and erases through the component
// without end, announcing each operation on a pipe before it starts, and is killed with SIGKILL.
// Every operation announced before the last one must be in the file whole, and nothing outside the
// last one's bytes may differ.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/gui/GuiTestHarness.h"
#include "MemoryCardFiles.h"

namespace
{
using Bytes = std::vector<u8>;

struct CardOp
{
    bool erase;
    u32 address;
    Bytes data; // a save's bytes
};

// The operations of one child, the same in the child and in the parent's model.
class OpSequence
{
public:
    OpSequence(u32 seed, size_t cardBytes) : m_rng(seed), m_cardBytes(cardBytes) {}

    CardOp next()
    {
        CardOp op;
        op.erase = m_rng() % 5 == 0;
        if (op.erase)
        {
            op.address = static_cast<u32>(m_rng() % (m_cardBytes / McdEraseBlockBytes)) * McdEraseBlockBytes;
            return op;
        }
        const size_t size = 1 + m_rng() % 2048;
        op.address = static_cast<u32>(m_rng() % (m_cardBytes - size + 1));
        op.data.resize(size);
        for (u8& b : op.data)
            b = static_cast<u8>(m_rng());
        return op;
    }

private:
    std::mt19937 m_rng;
    size_t m_cardBytes;
};

void applyOp(const CardOp& op, Bytes& card)
{
    if (op.erase)
        std::fill_n(card.begin() + op.address, McdEraseBlockBytes, 0xFF);
    else
        for (size_t i = 0; i < op.data.size(); ++i)
            card[op.address + i] &= op.data[i];
}

size_t opSize(const CardOp& op)
{
    return op.erase ? McdEraseBlockBytes : op.data.size();
}

// The child: opens the card and runs the sequence until it is killed. Its console says nothing.
[[noreturn]] void runWriter(int announce, u32 seed, size_t cardBytes)
{
    silenceConsole();
    McdComponentApi* mcd = McdComponentLibrary.NewInstance(8);
    mcd->McdOpen(mcd, nullptr);
    OpSequence ops(seed, cardBytes);
    for (u32 n = 0;; ++n)
    {
        const CardOp op = ops.next();
        if (::write(announce, &n, sizeof(n)) != sizeof(n))
            ::_exit(2);
        const s32 ok = op.erase ? mcd->McdEraseBlock(mcd, 0, 0, op.address)
                                : mcd->McdSave(mcd, 0, 0, op.data.data(), op.address, int(op.data.size()));
        if (!ok)
            ::_exit(3);
    }
}

TEST(MemoryCardKillTest, AKilledWriterLosesAtMostTheOperationInFlight)
{
    CardSettingsScope settings;
    settings.enable(0);
    // A 1 MB card keeps each round's comparison quick.
    ASSERT_TRUE(CreateBlankCardFile(settings.path(0), 1));
    Bytes model;
    {
        CardImage image(settings.path(0));
        model.assign(image.begin(), image.end());
    }
    ASSERT_EQ(model.size(), 1081344u);

    const char* seedText = std::getenv("TAVRO_KILL_SEED");
    std::mt19937 rounds(seedText ? u32(std::strtoul(seedText, nullptr, 0)) : 63u);
    int killedInFlight = 0;
    for (int round = 0; round < 100; ++round)
    {
        SCOPED_TRACE(round);
        const u32 seed = rounds();
        const unsigned delayMicros = rounds() % 3000;
        int announce[2];
        ASSERT_EQ(::pipe(announce), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(announce[0]);
            runWriter(announce[1], seed, model.size());
        }
        ::close(announce[1]);
        ::usleep(delayMicros);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

        // The announcements: the last one is the operation in flight, all before it are done.
        u32 started = 0;
        for (u32 n; ::read(announce[0], &n, sizeof(n)) == sizeof(n);)
        {
            ASSERT_EQ(n, started);
            ++started;
        }
        ::close(announce[0]);

        OpSequence ops(seed, model.size());
        for (u32 n = 0; n + 1 < started; ++n)
            applyOp(ops.next(), model);
        Bytes after = model;
        CardOp last{};
        if (started > 0)
        {
            last = ops.next();
            applyOp(last, after);
        }

        CardImage image(settings.path(0));
        ASSERT_EQ(image.size(), model.size());
        const size_t from = started > 0 ? last.address : 0, to = started > 0 ? from + opSize(last) : 0;
        size_t changedInFlight = 0;
        for (size_t at = 0; at < model.size(); ++at)
        {
            const u8 now = image[at];
            if (at >= from && at < to)
            {
                // The operation in flight: each byte is either as before or as after.
                ASSERT_TRUE(now == model[at] || now == after[at]) << "byte " << at;
                changedInFlight += now != after[at];
                model[at] = now;
            }
            else
                ASSERT_EQ(now, model[at]) << "byte " << at << " after " << started << " operations";
        }
        killedInFlight += changedInFlight > 0;
    }
    // Not a requirement, only a note on how often a kill caught an operation half done.
    RecordProperty("KilledInFlight", killedInFlight);
}
} // namespace
