// Whether the text helpers can work 16 bytes at a time with SSE2, which every
// x86-64 processor has; elsewhere they fall back to plain C++.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZRV_HAVE_SSE2 1
#endif
