// Processor and memory facts.
#pragma once
#include <SDL3/SDL_stdinc.h>

// A fixed compile-time value for alignment in declarations; it may differ from what
// SDL_GetCPUCacheLineSize reports at run time.
#define SDL_CACHELINE_SIZE 128

extern SDL_DECLSPEC int SDLCALL SDL_GetNumLogicalCPUCores(void);
// The L1 cache line size in bytes.
extern SDL_DECLSPEC int SDLCALL SDL_GetCPUCacheLineSize(void);
// Each tells whether the running processor offers that instruction set extension.
extern SDL_DECLSPEC bool SDLCALL SDL_HasAltiVec(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasMMX(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasSSE(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasSSE2(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasSSE3(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasSSE41(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasSSE42(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasAVX(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasAVX2(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasAVX512F(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasARMSIMD(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasNEON(void);
// The installed memory in MiB.
extern SDL_DECLSPEC int SDLCALL SDL_GetSystemRAM(void);
// The byte alignment that buffers need for use with the instruction set extensions reported above.
extern SDL_DECLSPEC size_t SDLCALL SDL_GetSIMDAlignment(void);
