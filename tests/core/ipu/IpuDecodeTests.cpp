/*
 * Checks only that ipuColourConvert links and returns, asserting nothing about its output.
 */
#include <gtest/gtest.h>
#include "IpuDecode.h"
TEST(IpuDecode, Builds) { ipuColourConvert(); }
