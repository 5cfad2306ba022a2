#pragma once
// windows.h as the Windows realisations and their tests take it: without the
// min and max macros (the standard library's own come first) and without
// the rarely used parts.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
