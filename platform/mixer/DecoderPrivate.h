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

// A decoder's word on input it plays only in part, to SDL's log as a warning.
void decoderWarning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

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
// The ADPCM codecs of WAV files whose last block the layer decodes.
enum class Adpcm { Microsoft, Ima };
// Ends `out`, libsndfile's opening of an ADPCM WAV, where its data chunk ends: after the whole blocks,
// the frames of a last block cut short, as many as its bytes hold and the fact chunk counts (seeks go
// across the join). `out` stays as it is when the data ends with a whole block. Leaves the io where it
// stood.
void endWithTheData(const IoView& view, Adpcm codec, Opened& out);
// Whether this libsndfile decodes MPEG audio.
bool sndfileHasMpeg();
// Tracker modules through libxmp, rendered at `freq`; the module is read whole, the view stays.
bool openXmp(IoView& view, int freq, Opened& out);

} // namespace mixer
