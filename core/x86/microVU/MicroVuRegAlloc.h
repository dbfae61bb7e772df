#pragma once

// The XMM allocator of microVU: xmm0-xmm6 cache VF registers, ACC and the broadcast I register
// while one block (or one COP2 macro instruction) is emitted. xmm7 holds the Q and P instances and
// is never given out. Field masks are x = 8, y = 4, z = 2, w = 1.

#include "Utilities/Types.h"

struct VURegisters;

constexpr int mVUaccReg = 32;
constexpr int mVUiReg = 33;

struct MicroVURegSlot
{
    s32 vfReg;    // -1 nothing or a temporary, 0-31 VF, 32 ACC, 33 I
    s32 xyzw;     // fields written and not yet stored; 15 all
    s32 useStamp; // useClock at the last binding
    bool needed;  // taken by the instruction being emitted
};

class MicroVURegAlloc
{
public:
    static constexpr int SlotCount = 7;

    MicroVURegSlot slots[SlotCount];
    s32 useClock = 0;
    s32 vuIndex = 0;

    void clearAll();
    // -1 when all seven are needed.
    int pickSlot() const;
    int findOldestFrom(int first) const;
    void writeBackReg(int xmm);
    void clearNeeded(int xmm);
    void writeBackAll();
    void dropIReg();
    int takeTemp();
    int bindReg(int vfLoadReg = -1, int vfWriteReg = -1, int xyzw = 0, bool cloneOnWrite = true);

private:
    VURegisters& unit() const;
    uptr home(int vfReg) const;
    // pickSlot for a binding: a full table ends the compile instead of indexing with -1.
    int takeSlot() const;
};

// Field-masked load; a single field lands in lane x and zeroes the other lanes.
void mVUloadXYZW(int xmm, uptr addr, int xyzw);
// Field-masked store; only the listed fields of memory change, the register may be shuffled.
void mVUstoreXYZW(int xmm, uptr addr, int xyzw);
// Copies the masked fields of src into dest; src may change. With singleFieldInX a single-field
// src holds its value in lane x. sse41 chooses the SSE4.1 forms.
void mVUblendXYZW(int dest, int src, int xyzw, bool singleFieldInX, bool sse41);
void mVUblendXYZW(int dest, int src, int xyzw, bool singleFieldInX);
// dest = src's field (0 x .. 3 w) in every lane.
void mVUbroadcastField(int dest, int src, int field);
