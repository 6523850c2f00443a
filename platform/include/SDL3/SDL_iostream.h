// Byte streams over files and memory.
#pragma once
#include <SDL3/SDL_stdinc.h>

// An opaque stream: made by SDL_IOFromFile, SDL_IOFromMem, SDL_IOFromConstMem,
// SDL_IOFromDynamicMem or SDL_OpenIO, ended by SDL_CloseIO.
typedef struct SDL_IOStream SDL_IOStream;

typedef enum SDL_IOStatus {
    SDL_IO_STATUS_READY,
    SDL_IO_STATUS_ERROR,
    SDL_IO_STATUS_EOF,
    SDL_IO_STATUS_NOT_READY,
    SDL_IO_STATUS_READONLY,
    SDL_IO_STATUS_WRITEONLY
} SDL_IOStatus;

typedef enum SDL_IOWhence { SDL_IO_SEEK_SET, SDL_IO_SEEK_CUR, SDL_IO_SEEK_END } SDL_IOWhence;

// The operations of a custom stream (SDL_OpenIO). size and seek return -1 on failure; read and
// write return the bytes moved and set *status when they move fewer than asked.
typedef struct SDL_IOStreamInterface {
    Uint32 version; // sizeof(SDL_IOStreamInterface)
    Sint64(SDLCALL* size)(void* userdata);
    Sint64(SDLCALL* seek)(void* userdata, Sint64 offset, SDL_IOWhence whence);
    size_t(SDLCALL* read)(void* userdata, void* ptr, size_t size, SDL_IOStatus* status);
    size_t(SDLCALL* write)(void* userdata, const void* ptr, size_t size, SDL_IOStatus* status);
    bool(SDLCALL* flush)(void* userdata, SDL_IOStatus* status);
    bool(SDLCALL* close)(void* userdata);
} SDL_IOStreamInterface;

// A stream over a file; mode is a C fopen mode ("r", "rb", "w", "wb", "a", "r+", "w+", "a+", ...).
extern SDL_DECLSPEC SDL_IOStream* SDLCALL SDL_IOFromFile(const char* file, const char* mode);
// A readable and writable stream over size bytes at mem, which must outlive it.
extern SDL_DECLSPEC SDL_IOStream* SDLCALL SDL_IOFromMem(void* mem, size_t size);
// A read-only stream over size bytes at mem, which must outlive it.
extern SDL_DECLSPEC SDL_IOStream* SDLCALL SDL_IOFromConstMem(const void* mem, size_t size);
// A stream over memory that grows as it is written; its bytes are read back through the stream.
extern SDL_DECLSPEC SDL_IOStream* SDLCALL SDL_IOFromDynamicMem(void);
extern SDL_DECLSPEC SDL_IOStream* SDLCALL SDL_OpenIO(const SDL_IOStreamInterface* iface, void* userdata);
// Flushes and frees the stream; false when the final flush or close failed (the stream is freed anyway).
extern SDL_DECLSPEC bool SDLCALL SDL_CloseIO(SDL_IOStream* context);
extern SDL_DECLSPEC SDL_IOStatus SDLCALL SDL_GetIOStatus(SDL_IOStream* context);
// The stream's size in bytes, or -1 when unknown.
extern SDL_DECLSPEC Sint64 SDLCALL SDL_GetIOSize(SDL_IOStream* context);
// The new offset from the start, or -1 on failure.
extern SDL_DECLSPEC Sint64 SDLCALL SDL_SeekIO(SDL_IOStream* context, Sint64 offset, SDL_IOWhence whence);
extern SDL_DECLSPEC Sint64 SDLCALL SDL_TellIO(SDL_IOStream* context);
// The bytes read; fewer than size at the end (status SDL_IO_STATUS_EOF) or on error.
extern SDL_DECLSPEC size_t SDLCALL SDL_ReadIO(SDL_IOStream* context, void* ptr, size_t size);
// The bytes written; fewer than size only on error (see SDL_GetIOStatus).
extern SDL_DECLSPEC size_t SDLCALL SDL_WriteIO(SDL_IOStream* context, const void* ptr, size_t size);
extern SDL_DECLSPEC size_t SDLCALL SDL_IOprintf(SDL_IOStream* context, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
extern SDL_DECLSPEC bool SDLCALL SDL_FlushIO(SDL_IOStream* context);

// The whole rest of the stream in one SDL_malloc block with a terminating zero byte (not counted in
// *datasize); free it with SDL_free. With closeio, src is closed even on failure.
extern SDL_DECLSPEC void* SDLCALL SDL_LoadFile_IO(SDL_IOStream* src, size_t* datasize, bool closeio);
extern SDL_DECLSPEC void* SDLCALL SDL_LoadFile(const char* file, size_t* datasize);
extern SDL_DECLSPEC bool SDLCALL SDL_SaveFile_IO(SDL_IOStream* dst, const void* data, size_t datasize, bool closeio);
extern SDL_DECLSPEC bool SDLCALL SDL_SaveFile(const char* file, const void* data, size_t datasize);

// Endian-aware reads and writes: true when the whole value moved.
extern SDL_DECLSPEC bool SDLCALL SDL_ReadU8(SDL_IOStream* src, Uint8* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ReadS8(SDL_IOStream* src, Sint8* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ReadU16LE(SDL_IOStream* src, Uint16* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ReadS16LE(SDL_IOStream* src, Sint16* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ReadU16BE(SDL_IOStream* src, Uint16* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ReadS16BE(SDL_IOStream* src, Sint16* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ReadU32LE(SDL_IOStream* src, Uint32* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ReadS32LE(SDL_IOStream* src, Sint32* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ReadU32BE(SDL_IOStream* src, Uint32* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ReadS32BE(SDL_IOStream* src, Sint32* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ReadU64LE(SDL_IOStream* src, Uint64* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ReadU64BE(SDL_IOStream* src, Uint64* value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteU8(SDL_IOStream* dst, Uint8 value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteS8(SDL_IOStream* dst, Sint8 value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteU16LE(SDL_IOStream* dst, Uint16 value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteS16LE(SDL_IOStream* dst, Sint16 value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteU16BE(SDL_IOStream* dst, Uint16 value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteS16BE(SDL_IOStream* dst, Sint16 value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteU32LE(SDL_IOStream* dst, Uint32 value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteS32LE(SDL_IOStream* dst, Sint32 value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteU32BE(SDL_IOStream* dst, Uint32 value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteS32BE(SDL_IOStream* dst, Sint32 value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteU64LE(SDL_IOStream* dst, Uint64 value);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteU64BE(SDL_IOStream* dst, Uint64 value);
