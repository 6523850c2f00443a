// The checks every BMP the layer reads passes before anything is allocated for its picture: what
// its header declares must be a picture within the bounds, of a compression the reader decodes at
// the depth it is made for, whose data reaches as far as the header says it must.
#pragma once

#include <SDL3/SDL_stdinc.h>

namespace sdl3 {

// Bytes of a BMP's file header, and of the largest information header any writer makes (the
// fifth version's 124): enough to hold every field the checks and the reader look at.
constexpr size_t kBmpFileHeaderBytes = 14;
constexpr size_t kBmpLargestInfoHeaderBytes = 124;
// The information header's fields past the first 40 bytes hold at most four masks, which a
// 40-byte header has right after it: the checks read this far when the data holds it.
constexpr size_t kBmpHeadBytes = kBmpFileHeaderBytes + kBmpLargestInfoHeaderBytes;

// The read end of a picture whose reads end where its rows do: no limit of its own.
constexpr Uint64 kBmpNoReadEnd = UINT64_MAX;

// How far into its data a BMP's header says the reader will read before it allocates the
// picture: to the end of the information header, of its palette, and for uncompressed rows
// (plain or with bit-field masks, the only ones whose size is known in advance) of its last row.
// Run-length rows of a large picture must reach at least as far as its size needs.
struct BmpExtent {
    Uint64 headerEnd = 0;
    Uint64 paletteEnd = 0;
    Uint64 dataEnd = 0;
    bool runLength = false; // dataEnd is the least run-length data the picture's size needs
    // The furthest the reader can need to read: run-length codes have no end of their own but the
    // picture's, so they are read no further than codes that move by a single pixel each would
    // reach, from any stream. Other pictures are read as far as their rows go.
    Uint64 readEnd = kBmpNoReadEnd;
};

// Whether a BMP's header describes a picture worth decoding. `head` holds the data's first
// `headLength` bytes, from the file header on; `extent` says where the data must reach. False,
// with SDL's error saying why, for a header to refuse.
bool bmpHeaderAcceptable(const Uint8* head, size_t headLength, BmpExtent& extent);

// Whether data of `totalLength` bytes reaches as far as the header says it must; false, with
// SDL's error saying why, when it does not.
bool bmpExtentWithin(const BmpExtent& extent, Uint64 totalLength);

// The furthest into its data any picture within the bounds needs the reader to look: its rows
// (16384 x 16384 pixels of 32 bits, with the padding of the longest sides) and room for its
// headers, palette and what writers put before the rows (colour profiles, gaps to align them). A
// stream without a size is read no further ahead than this.
constexpr Uint64 kBmpFurthestExtent = (Uint64(1) << 30) + (Uint64(16) << 20);

// Whether the extent lies within kBmpFurthestExtent; false, with SDL's error saying so, when not.
bool bmpExtentBounded(const BmpExtent& extent);

} // namespace sdl3
