#pragma once

// A loader that copies a second stage over code it has already run and jumps to it, for either
// processor's back ends. The slot runs once as the first stage (leaving 1 in $2, kept in $16), the
// copy loop writes the second stage over it with the given load and store, and the slot runs
// again (leaving 0x22 in $2, kept in $17, and 0x33 in $3); the run ends at `done`. A slot beside
// the loader shares its page with the running copy loop; a slot on a page of its own only ran
// before.

#include <string>

// What the processor adds to the shared program.
struct LoaderForm
{
    const char* prologue;   // assembler settings before `start`
    const char* afterLoad;  // what must follow a load before its value is used
    const char* beforeCall; // what makes the copied words visible to the fetch
    const char* atDone;     // where the run stops
};

inline std::string selfModifyingLoaderSource(const LoaderForm& form, const char* load, const char* store,
                                             int step, bool slotBesideLoader)
{
    const std::string slot = R"(
    .align 4
slot:
    addiu   $2, $0, 1
    jr      $31
    nop
    nop
)";
    const std::string stepText = std::to_string(step);
    std::string s = form.prologue;
    s += R"(
start:
    jal     slot
    nop
    addu    $16, $2, $0
    lui     $8, %hi(stage2)
    addiu   $8, $8, %lo(stage2)
    lui     $9, %hi(slot)
    addiu   $9, $9, %lo(slot)
    lui     $10, %hi(stage2_end)
    addiu   $10, $10, %lo(stage2_end)
copy:
)";
    s += "    " + std::string(load) + "   $11, 0($8)\n";
    s += form.afterLoad;
    s += "    " + std::string(store) + "   $11, 0($9)\n";
    s += "    addiu   $8, $8, " + stepText + "\n";
    s += "    bne     $8, $10, copy\n";
    s += "    addiu   $9, $9, " + stepText + "\n";
    s += form.beforeCall;
    s += R"(    jal     slot
    nop
    addu    $17, $2, $0
    j       done
    nop
)";
    if (slotBesideLoader)
        s += slot;
    s += R"(
    .align 4
stage2:
    addiu   $2, $0, 0x22
    addiu   $3, $0, 0x33
    jr      $31
    nop
stage2_end:
done:
)";
    s += form.atDone;
    if (!slotBesideLoader)
        s += "    .align 12\n" + slot;
    return s;
}
