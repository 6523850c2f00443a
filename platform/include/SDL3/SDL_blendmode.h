// How source and destination colours combine when drawing and blitting.
#pragma once
#include <SDL3/SDL_stdinc.h>

typedef Uint32 SDL_BlendMode;

#define SDL_BLENDMODE_NONE 0x00000000u  // dst = src
#define SDL_BLENDMODE_BLEND 0x00000001u  // dst = src * a + dst * (1 - a)
#define SDL_BLENDMODE_BLEND_PREMULTIPLIED 0x00000010u  // dst = src + dst * (1 - a)
#define SDL_BLENDMODE_ADD 0x00000002u  // dst = src * a + dst
#define SDL_BLENDMODE_ADD_PREMULTIPLIED 0x00000020u  // dst = src + dst
#define SDL_BLENDMODE_MOD 0x00000004u  // dst = src * dst
#define SDL_BLENDMODE_MUL 0x00000008u  // dst = src * dst + dst * (1 - a)
#define SDL_BLENDMODE_INVALID 0x7FFFFFFFu
