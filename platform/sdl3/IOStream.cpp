// Byte streams: a small operation table per stream, with back ends over stdio files, fixed memory
// (writable or read-only) and growing memory. SDL_OpenIO takes a caller's table the same way.
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include "sdl3/NoThrow.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

// Each handle holds its own copy of the operation table, the back end's userdata, and the status
// of the last operation. Read, write and flush callbacks update the status through a pointer to
// this field, while SDL_SeekIO and SDL_FlushIO set it back to READY.
struct SDL_IOStream {
    SDL_IOStreamInterface iface;
    void* userdata;
    SDL_IOStatus status;
};

namespace {

// The first buffer size for SDL_LoadFile_IO when the size is unknown, and the first capacity of a
// growing memory stream.
constexpr size_t kLoadChunkBytes = 4096;
// Formatted text of up to 255 characters (plus its NUL) is written from the stack; 256 or more
// characters take a heap buffer.
constexpr size_t kPrintfStackBytes = 256;

// ---- stdio files ----

Sint64 SDLCALL fileSize(void* userdata)
{
    FILE* file = static_cast<FILE*>(userdata);
    // Remembers the position so that asking for the size leaves the stream where it was: seek to
    // the end, tell, then seek back.
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return SDL_SetError("Could not seek in file: %s", strerror(errno)), -1;
    const off_t end = ftello(file);
    // If the position cannot be restored, the size is not returned, because the stream would now
    // sit at the end.
    if (fseeko(file, here, SEEK_SET) != 0)
        return SDL_SetError("Could not seek in file: %s", strerror(errno)), -1;
    return end;
}

Sint64 SDLCALL fileSeek(void* userdata, Sint64 offset, SDL_IOWhence whence)
{
    FILE* file = static_cast<FILE*>(userdata);
    // Indexed by whence in SDL's SET, CUR, END order; SDL_SeekIO rejects any other whence before
    // this table is reached.
    static constexpr int kStdioWhence[] = { SEEK_SET, SEEK_CUR, SEEK_END };
    if (fseeko(file, off_t(offset), kStdioWhence[whence]) != 0)
        return SDL_SetError("Could not seek in file: %s", strerror(errno)), -1;
    const off_t position = ftello(file);
    if (position < 0)
        return SDL_SetError("Could not tell the file position: %s", strerror(errno)), -1;
    return position;
}

size_t SDLCALL fileRead(void* userdata, void* ptr, size_t size, SDL_IOStatus* status)
{
    FILE* file = static_cast<FILE*>(userdata);
    // An element size of 1 makes fread return a byte count, so a partial read still reports how
    // much arrived.
    const size_t bytes = fread(ptr, 1, size, file);
    // A short count is either an error or end of file; ferror tells the two apart for the status.
    if (bytes < size) {
        if (ferror(file)) {
            *status = SDL_IO_STATUS_ERROR;
            SDL_SetError("Error reading from file: %s", strerror(errno));
        } else {
            *status = SDL_IO_STATUS_EOF;
        }
        // Clears stdio's sticky error and EOF flags so the next call starts fresh; the outcome is
        // already recorded in the status.
        clearerr(file);
    }
    return bytes;
}

size_t SDLCALL fileWrite(void* userdata, const void* ptr, size_t size, SDL_IOStatus* status)
{
    FILE* file = static_cast<FILE*>(userdata);
    const size_t bytes = fwrite(ptr, 1, size, file);
    if (bytes < size) {
        *status = SDL_IO_STATUS_ERROR;
        SDL_SetError("Error writing to file: %s", strerror(errno));
        clearerr(file);
    }
    return bytes;
}

bool SDLCALL fileFlush(void* userdata, SDL_IOStatus* status)
{
    if (fflush(static_cast<FILE*>(userdata)) != 0) {
        *status = SDL_IO_STATUS_ERROR;
        return SDL_SetError("Error flushing file: %s", strerror(errno));
    }
    return true;
}

bool SDLCALL fileClose(void* userdata)
{
    if (fclose(static_cast<FILE*>(userdata)) != 0)
        return SDL_SetError("Error closing file: %s", strerror(errno));
    return true;
}

// ---- fixed memory ----

struct MemoryStream {
    // The caller's block, which this stream does not own: memoryClose frees only the MemoryStream.
    Uint8* base;
    size_t size;
    // Always kept between 0 and size, by clampedSeek and by reads and writes that stop at size.
    size_t position;
};

Sint64 SDLCALL memorySize(void* userdata) { return Sint64(static_cast<MemoryStream*>(userdata)->size); }

// Positions are clamped to the block, as for every memory stream.
Sint64 clampedSeek(size_t size, size_t& position, Sint64 offset, SDL_IOWhence whence)
{
    // Chooses the origin for whence: 0 for SET, the current position for CUR, and size for END.
    const Sint64 origin = whence == SDL_IO_SEEK_SET ? 0 : whence == SDL_IO_SEEK_CUR ? Sint64(position) : Sint64(size);
    Sint64 target;
    // If origin plus offset overflows, the result goes to the nearer end: a huge positive offset
    // gives size and a huge negative one gives 0.
    if (__builtin_add_overflow(origin, offset, &target))
        target = offset < 0 ? 0 : Sint64(size);
    // Clamps instead of failing. With size 100, SEEK_END and offset -150, the target is -50, so
    // the position is 0; with offset +20 the target is 120, so the position is 100.
    position = target < 0 ? 0 : target > Sint64(size) ? size : size_t(target);
    return Sint64(position);
}

Sint64 SDLCALL memorySeek(void* userdata, Sint64 offset, SDL_IOWhence whence)
{
    MemoryStream& memory = *static_cast<MemoryStream*>(userdata);
    return clampedSeek(memory.size, memory.position, offset, whence);
}

size_t SDLCALL memoryRead(void* userdata, void* ptr, size_t size, SDL_IOStatus* status)
{
    MemoryStream& memory = *static_cast<MemoryStream*>(userdata);
    // Cannot underflow because position never exceeds size.
    const size_t available = memory.size - memory.position;
    const size_t bytes = size < available ? size : available;
    memcpy(ptr, memory.base + memory.position, bytes);
    memory.position += bytes;
    // A short read happens only because the block ended, so the status is EOF and never ERROR.
    if (bytes < size)
        *status = SDL_IO_STATUS_EOF;
    return bytes;
}

size_t SDLCALL memoryWrite(void* userdata, const void* ptr, size_t size, SDL_IOStatus* status)
{
    MemoryStream& memory = *static_cast<MemoryStream*>(userdata);
    const size_t available = memory.size - memory.position;
    const size_t bytes = size < available ? size : available;
    memcpy(memory.base + memory.position, ptr, bytes);
    memory.position += bytes;
    // A fixed block cannot grow. With size 8, position 6 and a 4-byte write, 2 bytes are copied
    // and the status becomes ERROR.
    if (bytes < size) {
        *status = SDL_IO_STATUS_ERROR;
        SDL_SetError("Memory stream is full");
    }
    return bytes;
}

bool SDLCALL memoryClose(void* userdata)
{
    delete static_cast<MemoryStream*>(userdata);
    return true;
}

// ---- growing memory ----

struct DynamicStream {
    // Stays null until the first write. size is the highest byte ever written; capacity is how
    // much is allocated.
    Uint8* data = nullptr; // SDL_malloc'ed
    size_t size = 0;
    size_t capacity = 0;
    size_t position = 0;
};

Sint64 SDLCALL dynamicSize(void* userdata) { return Sint64(static_cast<DynamicStream*>(userdata)->size); }

Sint64 SDLCALL dynamicSeek(void* userdata, Sint64 offset, SDL_IOWhence whence)
{
    DynamicStream& memory = *static_cast<DynamicStream*>(userdata);
    return clampedSeek(memory.size, memory.position, offset, whence);
}

size_t SDLCALL dynamicRead(void* userdata, void* ptr, size_t size, SDL_IOStatus* status)
{
    DynamicStream& memory = *static_cast<DynamicStream*>(userdata);
    const size_t available = memory.size - memory.position;
    const size_t bytes = size < available ? size : available;
    // Skips memcpy when there is nothing to copy, because data may still be null on a stream that
    // was never written.
    if (bytes)
        memcpy(ptr, memory.data + memory.position, bytes);
    memory.position += bytes;
    if (bytes < size)
        *status = SDL_IO_STATUS_EOF;
    return bytes;
}

size_t SDLCALL dynamicWrite(void* userdata, const void* ptr, size_t size, SDL_IOStatus* status)
{
    DynamicStream& memory = *static_cast<DynamicStream*>(userdata);
    size_t end;
    // If position + size would wrap, nothing is written and the call fails as out of memory.
    if (__builtin_add_overflow(memory.position, size, &end)) {
        *status = SDL_IO_STATUS_ERROR;
        SDL_OutOfMemory();
        return 0;
    }
    if (end > memory.capacity) {
        // Capacity starts at 4096 (or the current capacity) and doubles until it covers end. A
        // first write of 10000 bytes goes 4096 → 8192 → 16384. Once doubling would overflow,
        // capacity becomes exactly end.
        size_t capacity = memory.capacity ? memory.capacity : kLoadChunkBytes;
        while (capacity < end)
            capacity = capacity > SIZE_MAX / 2 ? end : capacity * 2;
        void* grown = SDL_realloc(memory.data, capacity);
        if (!grown) {
            *status = SDL_IO_STATUS_ERROR;
            SDL_OutOfMemory();
            return 0;
        }
        memory.data = static_cast<Uint8*>(grown);
        memory.capacity = capacity;
    }
    // Seeks are clamped to size, so position never passes size and a write cannot leave a gap of
    // unset bytes.
    memcpy(memory.data + memory.position, ptr, size);
    memory.position = end;
    // Writing over the middle keeps size; only writing past the old end makes it grow.
    if (end > memory.size)
        memory.size = end;
    return size;
}

bool SDLCALL dynamicClose(void* userdata)
{
    DynamicStream* memory = static_cast<DynamicStream*>(userdata);
    SDL_free(memory->data);
    delete memory;
    return true;
}

// A C fopen mode: r, w or a, then any of "+", "b", "x" (exclusive create, write modes only).
bool isValidMode(const char* mode)
{
    // Accepts a C fopen mode: "rb+" and "wx" pass, while "rx" and "rt" are refused.
    if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')
        return false;
    for (const char* c = mode + 1; *c; ++c) {
        if (*c != '+' && *c != 'b' && !(*c == 'x' && mode[0] == 'w'))
            return false;
    }
    return true;
}

SDL_IOStream* makeStream(const SDL_IOStreamInterface& iface, void* userdata)
{
    // Allocated with SDL_malloc because SDL_CloseIO releases it with SDL_free.
    SDL_IOStream* stream = static_cast<SDL_IOStream*>(SDL_malloc(sizeof(SDL_IOStream)));
    if (!stream) {
        SDL_OutOfMemory();
        return nullptr;
    }
    stream->iface = iface;
    stream->userdata = userdata;
    stream->status = SDL_IO_STATUS_READY;
    return stream;
}

SDL_IOStream* memoryStream(Uint8* base, size_t size, bool writable)
{
    // Zero-initialised, so callbacks not set here are null. A null write gives a read-only stream,
    // and SDL_FlushIO treats a null flush as success.
    SDL_IOStreamInterface iface {};
    // openIO refuses tables whose version is below this size, so built-in tables set it in the
    // same way.
    iface.version = sizeof(iface);
    iface.size = memorySize;
    iface.seek = memorySeek;
    iface.read = memoryRead;
    iface.write = writable ? memoryWrite : nullptr;
    iface.close = memoryClose;
    // Owned by the stream and freed by memoryClose; if the handle cannot be allocated it is
    // deleted here instead.
    MemoryStream* memory = new MemoryStream { base, size, 0 };
    SDL_IOStream* stream = makeStream(iface, memory);
    if (!stream)
        delete memory;
    return stream;
}

// Succeeds only when the whole count is transferred; a short read leaves the stream's status at
// EOF or ERROR.
bool readExactly(SDL_IOStream* src, void* value, size_t size) { return SDL_ReadIO(src, value, size) == size; }

bool writeExactly(SDL_IOStream* dst, const void* value, size_t size) { return SDL_WriteIO(dst, value, size) == size; }

// Puts the first byte in the lowest position, then narrows to T. For example, bytes 34 12 give
// 0x1234.
template <typename T> bool readLittle(SDL_IOStream* src, T* value)
{
    if (!value)
        return SDL_InvalidParamError("value");
    Uint8 bytes[sizeof(T)];
    if (!readExactly(src, bytes, sizeof(T)))
        return false;
    Uint64 result = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        result |= Uint64(bytes[i]) << (8 * i);
    *value = T(result);
    return true;
}

// Shifts each byte in after the previous one, so the first byte ends up most significant: bytes 12
// 34 give 0x1234.
template <typename T> bool readBig(SDL_IOStream* src, T* value)
{
    if (!value)
        return SDL_InvalidParamError("value");
    Uint8 bytes[sizeof(T)];
    if (!readExactly(src, bytes, sizeof(T)))
        return false;
    Uint64 result = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        result = (result << 8) | bytes[i];
    *value = T(result);
    return true;
}

// Keeps only the low sizeof(T) bytes of the widened value, lowest first. For example, a Sint16 of
// -2 is written as FE FF.
template <typename T> bool writeLittle(SDL_IOStream* dst, T value)
{
    Uint8 bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = Uint8(Uint64(value) >> (8 * i));
    return writeExactly(dst, bytes, sizeof(T));
}

// Writes the same bytes as writeLittle in reverse order: a Uint32 of 0x11223344 becomes 11 22 33
// 44.
template <typename T> bool writeBig(SDL_IOStream* dst, T value)
{
    Uint8 bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[sizeof(T) - 1 - i] = Uint8(Uint64(value) >> (8 * i));
    return writeExactly(dst, bytes, sizeof(T));
}

} // namespace

static SDL_IOStream* ioFromFile(const char* file, const char* mode)
{
    if (!file || !*file) {
        SDL_InvalidParamError("file");
        return nullptr;
    }
    // Only the modes that isValidMode accepts ever reach fopen.
    if (!mode || !isValidMode(mode)) {
        SDL_InvalidParamError("mode");
        return nullptr;
    }
    FILE* handle = fopen(file, mode);
    if (!handle) {
        SDL_SetError("Couldn't open %s: %s", file, strerror(errno));
        return nullptr;
    }
    // Read and write callbacks are always set here. Whether a transfer works depends on the fopen
    // mode: writing to a file opened with "r" fails inside fwrite and sets the status to ERROR.
    SDL_IOStreamInterface iface {};
    iface.version = sizeof(iface);
    iface.size = fileSize;
    iface.seek = fileSeek;
    iface.read = fileRead;
    iface.write = fileWrite;
    iface.flush = fileFlush;
    iface.close = fileClose;
    SDL_IOStream* stream = makeStream(iface, handle);
    // Closes the file if the handle cannot be allocated, so a failed open leaves nothing open.
    if (!stream)
        fclose(handle);
    return stream;
}

SDL_IOStream* SDL_IOFromFile(const char* file, const char* mode)
{
    return sdl3::noThrow(nullptr, ioFromFile, file, mode);
}

static SDL_IOStream* ioFromMem(void* mem, size_t size)
{
    if (!mem) {
        SDL_InvalidParamError("mem");
        return nullptr;
    }
    // A zero-length block is refused, not turned into an empty stream.
    if (size == 0) {
        SDL_InvalidParamError("size");
        return nullptr;
    }
    return memoryStream(static_cast<Uint8*>(mem), size, true);
}

SDL_IOStream* SDL_IOFromMem(void* mem, size_t size)
{
    return sdl3::noThrow(nullptr, ioFromMem, mem, size);
}

static SDL_IOStream* ioFromConstMem(const void* mem, size_t size)
{
    if (!mem) {
        SDL_InvalidParamError("mem");
        return nullptr;
    }
    if (size == 0) {
        SDL_InvalidParamError("size");
        return nullptr;
    }
    // The const_cast lets the writable back end's bookkeeping be shared. Passing false leaves
    // write null, so nothing is ever stored into this block.
    return memoryStream(static_cast<Uint8*>(const_cast<void*>(mem)), size, false);
}

SDL_IOStream* SDL_IOFromConstMem(const void* mem, size_t size)
{
    return sdl3::noThrow(nullptr, ioFromConstMem, mem, size);
}

static SDL_IOStream* ioFromDynamicMem(void)
{
    SDL_IOStreamInterface iface {};
    iface.version = sizeof(iface);
    iface.size = dynamicSize;
    iface.seek = dynamicSeek;
    iface.read = dynamicRead;
    iface.write = dynamicWrite;
    iface.close = dynamicClose;
    // Starts empty; no buffer is allocated until the first write.
    DynamicStream* memory = new DynamicStream;
    SDL_IOStream* stream = makeStream(iface, memory);
    if (!stream)
        delete memory;
    return stream;
}

SDL_IOStream* SDL_IOFromDynamicMem(void)
{
    return sdl3::noThrow(nullptr, ioFromDynamicMem);
}

static SDL_IOStream* openIO(const SDL_IOStreamInterface* iface, void* userdata)
{
    if (!iface) {
        SDL_InvalidParamError("iface");
        return nullptr;
    }
    // Tables smaller than this build's are refused. A larger table is accepted, but only this
    // build's part of it is copied.
    if (iface->version < sizeof(*iface)) {
        SDL_SetError("Stream interface has an unknown version %u", unsigned(iface->version));
        return nullptr;
    }
    // The table is copied by value into the handle, so the caller's table need not outlive this
    // call.
    return makeStream(*iface, userdata);
}

SDL_IOStream* SDL_OpenIO(const SDL_IOStreamInterface* iface, void* userdata)
{
    return sdl3::noThrow(nullptr, openIO, iface, userdata);
}

bool SDL_CloseIO(SDL_IOStream* context)
{
    if (!context)
        return SDL_InvalidParamError("context");
    bool ok = true;
    // Flushes before closing. A failed flush still leads to close and free, and only turns the
    // result into false.
    if (context->iface.flush)
        ok = context->iface.flush(context->userdata, &context->status);
    if (context->iface.close && !context->iface.close(context->userdata))
        ok = false;
    // The handle is freed even when close fails; the pointer must not be used again afterwards.
    SDL_free(context);
    return ok;
}

SDL_IOStatus SDL_GetIOStatus(SDL_IOStream* context)
{
    if (!context) {
        SDL_InvalidParamError("context");
        return SDL_IO_STATUS_ERROR;
    }
    return context->status;
}

Sint64 SDL_GetIOSize(SDL_IOStream* context)
{
    if (!context)
        return SDL_InvalidParamError("context"), -1;
    // The size callback is optional; without it, the size is reported as unsupported.
    if (!context->iface.size)
        return SDL_Unsupported(), -1;
    return context->iface.size(context->userdata);
}

Sint64 SDL_SeekIO(SDL_IOStream* context, Sint64 offset, SDL_IOWhence whence)
{
    if (!context)
        return SDL_InvalidParamError("context"), -1;
    // whence is checked here because fileSeek uses it as an index into a table.
    if (whence != SDL_IO_SEEK_SET && whence != SDL_IO_SEEK_CUR && whence != SDL_IO_SEEK_END)
        return SDL_InvalidParamError("whence"), -1;
    if (!context->iface.seek)
        return SDL_Unsupported(), -1;
    const Sint64 position = context->iface.seek(context->userdata, offset, whence);
    // A successful seek clears an earlier EOF or ERROR, so reading can start again.
    if (position >= 0)
        context->status = SDL_IO_STATUS_READY;
    return position;
}

// For memory streams this never moves the position, since a zero offset from the current position
// is already within range.
Sint64 SDL_TellIO(SDL_IOStream* context) { return SDL_SeekIO(context, 0, SDL_IO_SEEK_CUR); }

namespace {

// The checks a read and a write share. True when the transfer may go ahead; otherwise the stream's
// status tells why (an empty transfer is no error and leaves the stream ready).
bool readyToTransfer(SDL_IOStream* context, bool canTransfer, SDL_IOStatus otherDirection, const void* ptr, size_t size)
{
    // A null context gets an error but has no status to update.
    if (!context)
        return SDL_InvalidParamError("context");
    // A missing callback sets the status to the opposite direction's name. For example, reading
    // from a stream without read sets WRITEONLY, and SDL_LoadFile_IO treats that as failure.
    if (!canTransfer) {
        context->status = otherDirection;
        return SDL_Unsupported();
    }
    context->status = SDL_IO_STATUS_READY;
    // A zero-size transfer returns 0 with the status READY and no error set; ptr is not checked in
    // that case.
    if (size == 0)
        return false;
    if (!ptr) {
        context->status = SDL_IO_STATUS_ERROR;
        return SDL_InvalidParamError("ptr");
    }
    return true;
}

} // namespace

size_t SDL_ReadIO(SDL_IOStream* context, void* ptr, size_t size)
{
    // The null test comes first, so the read callback is not looked up on a null context before
    // readyToTransfer reports it.
    if (!readyToTransfer(context, context && context->iface.read, SDL_IO_STATUS_WRITEONLY, ptr, size))
        return 0;
    return context->iface.read(context->userdata, ptr, size, &context->status);
}

size_t SDL_WriteIO(SDL_IOStream* context, const void* ptr, size_t size)
{
    if (!readyToTransfer(context, context && context->iface.write, SDL_IO_STATUS_READONLY, ptr, size))
        return 0;
    return context->iface.write(context->userdata, ptr, size, &context->status);
}

size_t SDL_IOprintf(SDL_IOStream* context, const char* fmt, ...)
{
    if (!fmt)
        return SDL_InvalidParamError("fmt"), 0;
    char stackText[kPrintfStackBytes];
    va_list args;
    va_start(args, fmt);
    va_list again;
    // Copied before the first vsnprintf uses up args; the second, full-length pass needs its own
    // list.
    va_copy(again, args);
    // vsnprintf returns the full length without the NUL even when it truncated, which tells the
    // code how big a heap buffer to allocate.
    const int length = vsnprintf(stackText, sizeof(stackText), fmt, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return SDL_SetError("Invalid format"), 0;
    }
    // A length of 255 fits in the stack buffer with its NUL; 256 does not.
    if (size_t(length) < sizeof(stackText)) {
        va_end(again);
        return SDL_WriteIO(context, stackText, size_t(length));
    }
    char* text = static_cast<char*>(SDL_malloc(size_t(length) + 1));
    if (!text) {
        va_end(again);
        return SDL_OutOfMemory(), 0;
    }
    vsnprintf(text, size_t(length) + 1, fmt, again);
    va_end(again);
    const size_t written = SDL_WriteIO(context, text, size_t(length));
    SDL_free(text);
    return written;
}

bool SDL_FlushIO(SDL_IOStream* context)
{
    if (!context)
        return SDL_InvalidParamError("context");
    // The status is reset before flushing, so a stream without a flush callback ends up READY.
    context->status = SDL_IO_STATUS_READY;
    if (!context->iface.flush)
        return true;
    return context->iface.flush(context->userdata, &context->status);
}

void* SDL_LoadFile_IO(SDL_IOStream* src, size_t* datasize, bool closeio)
{
    // Cleared first so that every failing path reports a size of 0.
    if (datasize)
        *datasize = 0;
    if (!src) {
        SDL_InvalidParamError("src");
        return nullptr;
    }
    // Read to the end in any case: a size hint may be stale or unknown.
    const Sint64 hint = SDL_GetIOSize(src);
    // One byte more than the hint leaves room for the NUL that is appended. A hint of 100 gives
    // capacity 101.
    size_t capacity = hint > 0 ? size_t(hint) + 1 : kLoadChunkBytes;
    size_t used = 0;
    Uint8* data = static_cast<Uint8*>(SDL_malloc(capacity));
    bool failed = data == nullptr;
    while (!failed) {
        // Only the slot kept for the NUL is left.
        if (used + 1 >= capacity) {
            // Full: probe for one more byte before growing, so an exact size hint costs no copy.
            Uint8 probe;
            // With an exact hint of 100, the loop reads 100 bytes, the probe gets 0 bytes at end
            // of file, and the loop ends without reallocating.
            if (SDL_ReadIO(src, &probe, 1) == 0) {
                // Reading nothing is a failure only if it came from an error; end of file ends the
                // loading normally.
                failed = SDL_GetIOStatus(src) == SDL_IO_STATUS_ERROR;
                break;
            }
            void* grown = SDL_realloc(data, capacity * 2);
            if (!grown) {
                failed = true;
                break;
            }
            data = static_cast<Uint8*>(grown);
            capacity *= 2;
            data[used++] = probe;
        }
        // Reads at most capacity - 1 - used bytes, so one byte is always left for the NUL.
        const size_t bytes = SDL_ReadIO(src, data + used, capacity - 1 - used);
        used += bytes;
        if (bytes == 0) {
            // WRITEONLY means the stream has no read callback, which also counts as failure, as
            // ERROR does.
            failed = SDL_GetIOStatus(src) == SDL_IO_STATUS_ERROR || SDL_GetIOStatus(src) == SDL_IO_STATUS_WRITEONLY;
            break;
        }
    }
    if (failed) {
        // data is null here only when the first allocation failed.
        if (!data)
            SDL_OutOfMemory();
        SDL_free(data);
        data = nullptr;
    } else {
        // The NUL is not counted in datasize, so the buffer can also be used as a C string.
        data[used] = 0;
        if (datasize)
            *datasize = used;
    }
    // The stream is closed whether loading succeeded or not.
    if (closeio)
        SDL_CloseIO(src);
    return data;
}

void* SDL_LoadFile(const char* file, size_t* datasize)
{
    SDL_IOStream* stream = SDL_IOFromFile(file, "rb");
    if (!stream) {
        if (datasize)
            *datasize = 0;
        return nullptr;
    }
    return SDL_LoadFile_IO(stream, datasize, true);
}

bool SDL_SaveFile_IO(SDL_IOStream* dst, const void* data, size_t datasize, bool closeio)
{
    if (!dst)
        return SDL_InvalidParamError("dst");
    bool ok = true;
    // Null data is allowed when datasize is 0: the write then returns 0, which matches datasize,
    // so the call succeeds.
    if (datasize > 0 && !data)
        ok = SDL_InvalidParamError("data");
    else if (SDL_WriteIO(dst, data, datasize) != datasize)
        ok = false;
    // A failed write still closes the stream when closeio asks for it.
    if (closeio && !SDL_CloseIO(dst))
        ok = false;
    return ok;
}

bool SDL_SaveFile(const char* file, const void* data, size_t datasize)
{
    // "wb" truncates an existing file before writing.
    SDL_IOStream* stream = SDL_IOFromFile(file, "wb");
    if (!stream)
        return false;
    return SDL_SaveFile_IO(stream, data, datasize, true);
}

// The one-byte forms use the little-endian helpers; byte order does not matter for a single byte.
bool SDL_ReadU8(SDL_IOStream* src, Uint8* value) { return readLittle(src, value); }
bool SDL_ReadS8(SDL_IOStream* src, Sint8* value) { return readLittle(src, value); }
bool SDL_ReadU16LE(SDL_IOStream* src, Uint16* value) { return readLittle(src, value); }
bool SDL_ReadS16LE(SDL_IOStream* src, Sint16* value) { return readLittle(src, value); }
bool SDL_ReadU16BE(SDL_IOStream* src, Uint16* value) { return readBig(src, value); }
bool SDL_ReadS16BE(SDL_IOStream* src, Sint16* value) { return readBig(src, value); }
bool SDL_ReadU32LE(SDL_IOStream* src, Uint32* value) { return readLittle(src, value); }
bool SDL_ReadS32LE(SDL_IOStream* src, Sint32* value) { return readLittle(src, value); }
bool SDL_ReadU32BE(SDL_IOStream* src, Uint32* value) { return readBig(src, value); }
bool SDL_ReadS32BE(SDL_IOStream* src, Sint32* value) { return readBig(src, value); }
bool SDL_ReadU64LE(SDL_IOStream* src, Uint64* value) { return readLittle(src, value); }
bool SDL_ReadU64BE(SDL_IOStream* src, Uint64* value) { return readBig(src, value); }
bool SDL_WriteU8(SDL_IOStream* dst, Uint8 value) { return writeLittle(dst, value); }
bool SDL_WriteS8(SDL_IOStream* dst, Sint8 value) { return writeLittle(dst, value); }
bool SDL_WriteU16LE(SDL_IOStream* dst, Uint16 value) { return writeLittle(dst, value); }
bool SDL_WriteS16LE(SDL_IOStream* dst, Sint16 value) { return writeLittle(dst, value); }
bool SDL_WriteU16BE(SDL_IOStream* dst, Uint16 value) { return writeBig(dst, value); }
bool SDL_WriteS16BE(SDL_IOStream* dst, Sint16 value) { return writeBig(dst, value); }
bool SDL_WriteU32LE(SDL_IOStream* dst, Uint32 value) { return writeLittle(dst, value); }
bool SDL_WriteS32LE(SDL_IOStream* dst, Sint32 value) { return writeLittle(dst, value); }
bool SDL_WriteU32BE(SDL_IOStream* dst, Uint32 value) { return writeBig(dst, value); }
bool SDL_WriteS32BE(SDL_IOStream* dst, Sint32 value) { return writeBig(dst, value); }
bool SDL_WriteU64LE(SDL_IOStream* dst, Uint64 value) { return writeLittle(dst, value); }
bool SDL_WriteU64BE(SDL_IOStream* dst, Uint64 value) { return writeBig(dst, value); }
