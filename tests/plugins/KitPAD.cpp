// The kit's PAD. Its init takes the flags word ("PADinit <flags>"); polls answer 0xFF and then
// the complement of each byte sent. A test can script a poll's replies: "PADstartPoll" overrides
// the first byte, "PADpoll/<n>" the reply to the n-th byte after it (from 1), "PADsetSlot" the
// slot answer, "PADkeyEvent/key" a key event handed back (below).
#define KIT_PREFIX PAD
#define KIT_KIND "PAD"
#define KIT_TYPE 0x02
#ifndef KIT_IFACE
#define KIT_IFACE 2
#endif
#define KIT_STATE_SIZE 16
#define KIT_PAD
#include "KitPlugin.h"

KIT_EXPORT s32 TAVRO_CALLBACK PADinit(u32 flags)
{
    kitRecordf("PADinit %u", flags);
    return kitResult("PADinit", KIT_INIT_RESULT);
}

KIT_DEVICE_OPEN()

namespace
{
int pollsSinceStart = 0;
}

KIT_EXPORT u8 TAVRO_CALLBACK PADstartPoll(int pad)
{
    kitRecordf("PADstartPoll %d", pad);
    pollsSinceStart = 0;
    return u8(kitResult("PADstartPoll", 0xFF));
}

KIT_EXPORT u8 TAVRO_CALLBACK PADpoll(u8 value)
{
    kitRecordf("PADpoll 0x%02x", value);
    char key[24];
    std::snprintf(key, sizeof(key), "PADpoll/%d", ++pollsSinceStart);
    return u8(kitResult(key, u8(~value)));
}

KIT_EXPORT u32 TAVRO_CALLBACK PADquery()
{
    kitRecordf("PADquery");
    return 3;
}

// A test queues one host key event at a time: "PADkeyEvent/key" (the key symbol) and
// "PADkeyEvent/evt" (1 press, 2 release); the next call hands it over and clears the key.
KIT_EXPORT keyEvent* TAVRO_CALLBACK PADkeyEvent()
{
    kitRecordf("PADkeyEvent");
    static keyEvent event;
    const int key = kitResult("PADkeyEvent/key", 0);
    if (key == 0)
        return nullptr;
    kitSetResult("PADkeyEvent/key", 0);
    event.key = u32(key);
    event.evt = u32(kitResult("PADkeyEvent/evt", 1));
    return &event;
}

KIT_CHECK(PADinit, _PADinit);
KIT_CHECK(PADstartPoll, _PADstartPoll);
KIT_CHECK(PADpoll, _PADpoll);
KIT_CHECK(PADquery, _PADquery);
KIT_CHECK(PADkeyEvent, _PADkeyEvent);

#ifndef KIT_BARE
KIT_EXPORT s32 TAVRO_CALLBACK PADsetSlot(u8 port, u8 slot)
{
    kitRecordf("PADsetSlot %u %u", port, slot);
    return kitResult("PADsetSlot", 1);
}

KIT_EXPORT s32 TAVRO_CALLBACK PADqueryMtap(u8 port)
{
    kitRecordf("PADqueryMtap %u", port);
    return 1;
}

KIT_EXPORT void TAVRO_CALLBACK PADupdate(int pad)
{
    kitRecordf("PADupdate %d", pad);
}

KIT_CHECK(PADsetSlot, _PADsetSlot);
KIT_CHECK(PADqueryMtap, _PADqueryMtap);
KIT_CHECK(PADupdate, _PADupdate);
#endif
