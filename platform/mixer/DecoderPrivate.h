// What the decoders share: the input they read, and the openers the picker tries in turn.
#pragma once
#include "mixer/MixerPrivate.h"

#include <SDL3/SDL_iostream.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace mixer {

// The io seen from where it stood when decoding began.
struct IoView {
    SDL_IOStream* io = nullptr;
    Sint64 base = 0;
    bool own = false;

    ~IoView()
    {
        if (own && io)
            SDL_CloseIO(io);
    }
    Sint64 size() const
    {
        const Sint64 total = SDL_GetIOSize(io);
        return total < base ? -1 : total - base;
    }
    bool rewind() const { return SDL_SeekIO(io, base, SDL_IO_SEEK_SET) == base; }
    // A seek as stdio's (`whence` SEEK_SET, SEEK_CUR or SEEK_END), never before the base; the
    // offset reached from the base, or -1.
    Sint64 seek(Sint64 offset, int whence) const
    {
        Sint64 target = offset;
        if (whence == SEEK_SET)
            target = base + offset;
        else if (whence == SEEK_CUR)
            target = SDL_TellIO(io) + offset;
        else
            target = SDL_GetIOSize(io) + offset;
        const Sint64 at = SDL_SeekIO(io, std::max(target, base), SDL_IO_SEEK_SET);
        return at < 0 ? -1 : at - base;
    }
    Sint64 tell() const
    {
        const Sint64 at = SDL_TellIO(io);
        return at < 0 ? -1 : at - base;
    }
};

// Little-endian fields of the headers the mixer's own readers parse.
inline Uint16 le16(const Uint8* p) { return Uint16(p[0] | p[1] << 8); }
inline Uint32 le24(const Uint8* p) { return Uint32(p[0] | p[1] << 8 | p[2] << 16); }
inline Uint32 le32(const Uint8* p) { return le24(p) | Uint32(p[3]) << 24; }

// A rate past any real device's would make resampling read millions of frames per output frame.
constexpr int kMaxSampleRate = 768000;

// Each opener looks at the content from the view's base on. On success it fills `out` and the
// source keeps what it needs of the view; on failure `out` is untouched and the caller rewinds.

// What an opener made of content it may refuse knowingly: not its format (the next opener is tried),
// its format refused (SDL's error says why; no other opener would play it right), or opened.
enum class Probe { NotMine, Refused, Opened };

// Creative Voice files, every block of their sound; takes the view when opened.
Probe openVoc(std::unique_ptr<IoView>& view, Opened& out);
// Whether the content begins with an Ogg page; the view is rewound.
bool beginsWithOggPage(const IoView& view);
// Ogg Vorbis through libvorbisfile; takes the view on success.
bool openVorbis(std::unique_ptr<IoView>& view, Opened& out);
// WAV, AIFF, FLAC and MPEG audio through libsndfile; takes the view on success.
bool openSndfile(std::unique_ptr<IoView>& view, Opened& out);
// The frames of an MS ADPCM WAV's last block where the data ends partway into it (libsndfile decodes
// whole blocks only, `wholeFrames` of them), as many as its bytes hold and the fact chunk counts;
// empty when there are none. Leaves the io where it stood.
std::vector<float> msAdpcmPartialBlock(const IoView& view, Sint64 wholeFrames, int channels);
// `head`, `headFrames` long, followed by the interleaved frames of `tail`; seeks go across the join.
std::unique_ptr<Source> followedBy(
    std::unique_ptr<Source> head, Sint64 headFrames, std::vector<float> tail, int channels);
// Whether this libsndfile decodes MPEG audio.
bool sndfileHasMpeg();
// Tracker modules through libxmp, rendered at `freq`; the module is read whole, the view stays.
bool openXmp(IoView& view, int freq, Opened& out);

} // namespace mixer
