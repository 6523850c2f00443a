// System headers SDL2 pulls in. They are included before SDL2 is wrapped in its namespace, so their
// include guards keep them (and the C library) in the global namespace.
#pragma once
#include <alloca.h>
#include <ctype.h>
#include <float.h>
#include <iconv.h>
#include <inttypes.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/types.h>
#include <wchar.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
