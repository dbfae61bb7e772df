/*
 * Passes plug-in state through the savestate saver and loader and checks both the stream's bytes
 * and the calls that reach the kit. A record is a four-byte size word followed by that many bytes
 * of state, and the records of several kinds follow one another without a gap. Failures are
 * provoked with kitSetResult, whose keys name a kind's freeze call and the mode: 2 for the size
 * query, 1 for saving, 0 for loading. The last test covers the exception classes without loading a
 * plug-in.
 */
#include <memory>

#include "PluginKitFixture.h"

using PluginState = PluginKitTest;

namespace
{
// The kit's state sizes, by kind.
const s32 kitStateSize[PluginId_Count] = {64, 16, 32, 24, 20, 12, 28};

// Copies the word out, so the byte buffer needs no alignment for an s32. Nothing is checked here:
// offset + 4 must not go beyond the buffer.
s32 sizeWordAt(const std::vector<u8>& buffer, size_t offset)
{
    s32 size;
    std::memcpy(&size, buffer.data() + offset, sizeof(size));
    return size;
}
} // namespace

TEST_F(PluginState, EachKindsStateRoundTripsThroughABuffer)
{
    loadKit();
    plugins.Open();

    VectorStateSaver saver;
    for (int id = 0; id < PluginId_Count; ++id)
        plugins.Freeze(PluginsEnum(id), saver);
    const std::vector<u8> saved = saver.bytes();

    // Per kind: a size word, then the plug-in's bytes (the kit's start with the short name).
    size_t offset = 0;
    for (int id = 0; id < PluginId_Count; ++id)
    {
        SCOPED_TRACE(kitKinds[id]);
        ASSERT_EQ(sizeWordAt(saved, offset), kitStateSize[id]);
        EXPECT_EQ(std::memcmp(saved.data() + offset + 4, kitKinds[id], std::strlen(kitKinds[id])), 0);
        offset += 4 + kitStateSize[id];
    }
    // Seven size words and 196 bytes of state make 224 bytes, with nothing after the last record.
    EXPECT_EQ(offset, saved.size());

    // Change every state, load it into the plug-ins and save again: the changed state comes back.
    std::vector<u8> changed = saved;
    offset = 0;
    for (int id = 0; id < PluginId_Count; ++id)
    {
        // Flips the last byte of the state, byte 67 for the GS (0 + 4 + 64 - 1), and so leaves the
        // size word and the name at the start intact.
        changed[offset + 4 + kitStateSize[id] - 1] ^= 0xFF;
        offset += 4 + kitStateSize[id];
    }
    kitReset();
    VectorStateLoader loader(changed);
    for (int id = 0; id < PluginId_Count; ++id)
        plugins.Freeze(PluginsEnum(id), loader);
    EXPECT_EQ(loader.GetOffset(), changed.size());
    // Loading takes two calls per kind: the size query, then the load itself.
    EXPECT_EQ(stageCalls({"freeze"}),
              (std::vector<std::string>{"GSfreeze", "GSfreeze", "PADfreeze", "PADfreeze", "SPU2freeze",
                                        "SPU2freeze", "CDVDfreeze", "CDVDfreeze", "USBfreeze", "USBfreeze",
                                        "FWfreeze", "FWfreeze", "DEV9freeze", "DEV9freeze"}));
    // The plug-in sees its state without the size word: for DEV9 the last 28 bytes of the stream.
    EXPECT_EQ(kitLastData("DEV9freeze 0"),
              std::vector<u8>(changed.end() - kitStateSize[PluginId_DEV9], changed.end()));

    VectorStateSaver resaver;
    for (int id = 0; id < PluginId_Count; ++id)
        plugins.Freeze(PluginsEnum(id), resaver);
    EXPECT_EQ(resaver.bytes(), changed);
}

TEST_F(PluginState, FailuresAndMissingDataAreReportedPerKind)
{
    loadKit();
    plugins.Open();

    // A failing size query saves a size word of 0 and nothing else.
    kitSetResult("PADfreeze/2", -1);
    VectorStateSaver saver;
    plugins.Freeze(PluginId_PAD, saver);
    EXPECT_EQ(saver.bytes(), std::vector<u8>(4, 0));

    kitSetResult("SPU2freeze/1", -1);
    try
    {
        plugins.Freeze(PluginId_SPU2, saver);
        ADD_FAILURE() << "saved";
    }
    catch (const Exception::FreezePluginFailure& ex)
    {
        EXPECT_EQ(ex.PluginId, PluginId_SPU2);
        EXPECT_EQ(ex.DiagnosticText(), L"SPU2 plugin returned an error while saving the state.\n\n");
    }

    // A stored size of 0 for a plug-in that has state: a warning, and its state is left alone.
    kitReset();
    VectorStateLoader emptyLoader(std::vector<u8>(4, 0));
    plugins.Freeze(PluginId_USB, emptyLoader);
    EXPECT_TRUE(
        consoleHas(L"Warning: No data for this plugin was found. Plugin status may be unpredictable."));
    EXPECT_EQ(kitCalls(), std::vector<std::string>{"USBfreeze 2"});

    // A stored size beyond the buffer fails before the plug-in sees it.
    VectorStateLoader truncatedLoader({20, 0, 0, 0, 1, 2, 3});
    // The size word promises 20 bytes, but 3 follow it.
    EXPECT_THROW(plugins.Freeze(PluginId_USB, truncatedLoader), Exception::SaveStateLoadError);
    EXPECT_EQ(kitCalls().back(), "USBfreeze 2");

    kitSetResult("USBfreeze/0", -1);
    // 4 bytes of size word plus the 20 bytes of USB state; the word is little-endian, so its low
    // byte comes first.
    std::vector<u8> state(24, 0);
    state[0] = 20;
    VectorStateLoader loader(state);
    try
    {
        plugins.Freeze(PluginId_USB, loader);
        ADD_FAILURE() << "loaded";
    }
    catch (const Exception::SaveStateLoadError& ex)
    {
        // Catching SaveStateLoadError and then casting shows that a plug-in's load failure is also
        // an ordinary savestate load error.
        const auto* thaw = dynamic_cast<const Exception::ThawPluginFailure*>(&ex);
        ASSERT_NE(thaw, nullptr);
        EXPECT_EQ(thaw->PluginId, PluginId_USB);
        EXPECT_EQ(ex.DiagnosticText(), L"USB plugin returned an error while loading the state.\n\n");
    }
}

TEST_F(PluginState, SizesBelowZeroOrBeyondTheBlockStayOutOfTheStream)
{
    loadKit();
    plugins.Open();

    // A size query answering below 0 saves like a failed one.
    kitReset();
    // Here the query succeeds and reports -4, whereas the PADfreeze/2 key above makes the query
    // itself fail.
    kitSetResult("PADfreeze/size", -4);
    VectorStateSaver saver;
    plugins.Freeze(PluginId_PAD, saver);
    EXPECT_EQ(saver.bytes(), std::vector<u8>(4, 0));
    EXPECT_EQ(kitCalls(), std::vector<std::string>{"PADfreeze 2"});

    // A stored size below 0 is a damaged stream; the plug-in never sees it.
    kitReset();
    // The first four bytes are -4 as a little-endian word.
    VectorStateLoader negativeLoader({0xFC, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4});
    EXPECT_THROW(plugins.Freeze(PluginId_USB, negativeLoader), Exception::SaveStateLoadError);
    EXPECT_EQ(kitCalls(), std::vector<std::string>{"USBfreeze 2"});

    // Whatever size the plug-in writes back, the offset moves within the block it was given.
    const struct
    {
        bool saving;
        // The size the plug-in writes back. With a block of 20 bytes, 1000 is cut to 20 and ends
        // at 4 + 20 = 24, -8 counts as 0 and ends at 4, and 12 ends at 4 + 12 = 16.
        s32 used;
        size_t offset;
    } cases[] = {{true, 1000, 24}, {true, -8, 4}, {false, 1000, 24}, {false, -8, 4}, {false, 12, 16}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.saving ? "saving " : "loading ") << c.used);
        kitReset();
        kitSetResult("USBfreeze/used", c.used);
        // The 16 bytes beyond the block show that loading stops at the block's end, 24, and not at
        // the buffer's, 40.
        std::vector<u8> state(40, 0);
        state[0] = 20;
        VectorStateSaver saver;
        VectorStateLoader loader(state);
        SavestateStream& stream = c.saving ? static_cast<SavestateStream&>(saver) : loader;
        plugins.Freeze(PluginId_USB, stream);
        EXPECT_EQ(stream.GetOffset(), c.offset);
    }
}

TEST(PluginErrors, TextsNameTheKindAndCopiesKeepTheClass)
{
    const struct
    {
        std::shared_ptr<Exception::BaseException> ex;
        const wchar_t* diag;
        const wchar_t* user;
    } cases[] = {
        {std::make_shared<Exception::PluginError>(), L"Generic plugin error!", L"Generic plugin error!"},
        {std::make_shared<Exception::PluginOpenError>(PluginId_PAD), L"PAD plugin failed to open!",
         L"PAD plugin failed to open.  Your computer may have insufficient resources, or incompatible "
         L"hardware/drivers."},
        {std::make_shared<Exception::PluginInitError>(PluginId_Mcd), L"Mcd plugin initialization failed!",
         L"Mcd plugin failed to initialize.  Your system may have insufficient memory or resources needed."},
        {std::make_shared<Exception::FreezePluginFailure>(PluginId_SPU2),
         L"SPU2 plugin returned an error while saving the state.\n\n", L""},
        {std::make_shared<Exception::ThawPluginFailure>(PluginId_CDVD),
         L"CDVD plugin returned an error while loading the state.\n\n", L""},
        {std::make_shared<Exception::SaveStateLoadError>(L"slot.p2s"),
         L"Savestate is corrupt or incomplete!\nPath: slot.p2s",
         L"The savestate cannot be loaded, as it appears to be corrupt or incomplete.\nPath: slot.p2s"},
        {std::shared_ptr<Exception::BaseException>(Exception::PluginLoadError(PluginId_USB)
                                                       .SetStreamName("usb.so")
                                                       .SetDiagMsg(L"100%% of %s, %d")
                                                       .Clone()),
         L"100% of USB, %d\n\nusb.so", L"100% of USB, %d\n\nusb.so"},
    };
    for (const auto& c : cases)
    {
        // In the last row %% becomes % and %s the kind's name, while %d stays in the text as it
        // is.
        EXPECT_EQ(c.ex->DiagnosticText(), c.diag);
        EXPECT_EQ(c.ex->UserText(), c.user);
        std::unique_ptr<Exception::BaseException> copy(c.ex->Clone());
        // typeid looks at the object behind the base pointer, so a Clone that cut the object down
        // to a base class would fail here.
        EXPECT_EQ(typeid(*copy), typeid(*c.ex));
        EXPECT_EQ(copy->DiagnosticText(), c.diag);
    }

    try
    {
        Exception::PluginLoadError(PluginId_FW).SetStreamName(L"fw.so").Rethrow();
    }
    catch (const Exception::PluginError& ex)
    {
        EXPECT_EQ(ex.PluginId, PluginId_FW);
        // A cast to a reference throws std::bad_cast on a mismatch, so Rethrow has to throw the
        // derived class and not a plain PluginError.
        EXPECT_EQ(dynamic_cast<const Exception::PluginLoadError&>(ex).StreamName, L"fw.so");
    }
}
