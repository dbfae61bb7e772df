#pragma once

#include <string>
#include <vector>

namespace SaveSlotsStub
{
extern int currentSlot;
extern std::vector<std::string> calls; // "freeze 3", "defrost 3", "select 4"
} // namespace SaveSlotsStub
