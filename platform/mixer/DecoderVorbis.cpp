// Ogg Vorbis through libvorbisfile, read through an SDL stream. Positions are the track's own frames:
// the frames its packets decode to from the start, whatever its granule positions count from, so the
// length is what plays and a seek lands where playing from the start reaches that frame. A later link
// that cannot be read ends the audio before it.
#include "sdl3/Sdl2.h"

#include "mixer/DecoderPrivate.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace mixer {

namespace {

constexpr char kOggCapture[4] = { 'O', 'g', 'g', 'S' };
constexpr size_t kPageHeader = 27; // before its segment table
constexpr int kMaxChannels = 8;
// A seek finds its page by bisection and decodes the packet before the target: about what decoding
// 3,000 frames of 44.1 kHz stereo costs. Targets this close ahead are reached by decoding on.
constexpr Sint64 kDecodeOnFrames = 4096;
// The last frames decoded are kept: the mixer reads ahead of the frame heard, so a seek a little way
// on from that frame lies behind the decoder, and is served from memory instead of a bisection. More
// than the mixer's read-ahead, and more than one packet decodes to.
constexpr Sint64 kKeptFrames = 8192;
// Bytes read at a time where the layer walks the pages itself.
constexpr long kPageChunk = 65536;
// Pages with a position a link's start is read for, at most, to find where its positions settle, and
// pages of any kind (a hostile stream may give none a position).
constexpr int kMaxSettlingPositions = 16;
constexpr int kMaxSettlingPages = 256;
// Streams a link declares that the layer keeps track of; a link with more goes unchecked for pages of
// streams it did not declare.
constexpr int kMaxLinkStreams = 32;

// What vorbisfile reads: the source's view, up to `end`, which stops short of the data's end where a
// later link cannot be read.
struct OggInput {
    const IoView* view = nullptr;
    Sint64 end = 0;
};

// vorbisfile tells the end of the data from an error by errno after a read of nothing.
size_t ioRead(void* ptr, size_t size, size_t count, void* user)
{
    const OggInput& input = *static_cast<const OggInput*>(user);
    if (size == 0 || count > SIZE_MAX / size)
        return 0;
    const Sint64 at = input.view->tell();
    const Uint64 left = at < 0 || at >= input.end ? 0 : Uint64(input.end - at);
    const size_t want = size_t(std::min<Uint64>(Uint64(size * count), left));
    const size_t got = want > 0 ? SDL_ReadIO(input.view->io, ptr, want) : 0;
    if (got == 0)
        errno = at < 0 || (want > 0 && SDL_GetIOStatus(input.view->io) == SDL_IO_STATUS_ERROR) ? EIO : 0;
    return got / size;
}

int ioSeek(void* user, ogg_int64_t offset, int whence)
{
    const OggInput& input = *static_cast<const OggInput*>(user);
    if (whence == SEEK_END) {
        offset += input.end;
        whence = SEEK_SET;
    }
    return input.view->seek(offset, whence) < 0 ? -1 : 0;
}

long ioTell(void* user) { return long(static_cast<const OggInput*>(user)->view->tell()); }

// No close: the source's view owns the stream and outlives the decoder.
const ov_callbacks kCallbacks { ioRead, ioSeek, nullptr, ioTell };

// Hands each whole page (libogg's framing: a capture pattern and a right checksum) from byte `from`
// up to byte `end` of the view to `onPage(offset, page)`, until it answers false. Moves the io.
template <typename OnPage> void walkPages(const IoView& view, Sint64 from, Sint64 end, OnPage onPage)
{
    if (view.seek(from, SEEK_SET) != from)
        return;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    Sint64 at = from; // where the next page the framing gives begins
    Sint64 read = from;
    for (;;) {
        ogg_page page;
        const long n = ogg_sync_pageseek(&sync, &page);
        if (n < 0) {
            at -= n; // bytes that are not a page
        } else if (n > 0) {
            if (!onPage(at, page))
                break;
            at += n;
        } else {
            const long want = long(std::min<Sint64>(kPageChunk, end - read));
            char* buffer = want > 0 ? ogg_sync_buffer(&sync, want) : nullptr;
            const size_t got = buffer ? SDL_ReadIO(view.io, buffer, size_t(want)) : 0;
            if (got == 0)
                break;
            ogg_sync_wrote(&sync, long(got));
            read += Sint64(got);
        }
    }
    ogg_sync_clear(&sync);
}

// As walkPages, from a page's start on pages that follow one another, as vorbisfile found them: their
// checksums are not computed again. Where the next bytes are not a page's, libogg's framing takes over.
template <typename OnPage> void followPages(const IoView& view, Sint64 from, Sint64 end, OnPage onPage)
{
    // Room for the largest page, left unfilled: what is read goes in.
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[kPageHeader + 255 + 255 * 255]);
    Sint64 at = from;
    for (;;) {
        if (at + Sint64(kPageHeader) > end || view.seek(at, SEEK_SET) != at
            || SDL_ReadIO(view.io, bytes.get(), kPageHeader) != kPageHeader || memcmp(bytes.get(), kOggCapture, 4) != 0
            || bytes[4] != 0)
            break;
        const size_t segments = bytes[26];
        if (SDL_ReadIO(view.io, &bytes[kPageHeader], segments) != segments)
            break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += bytes[kPageHeader + i];
        const size_t header = kPageHeader + segments;
        if (at + Sint64(header + body) > end)
            break;
        if (SDL_ReadIO(view.io, &bytes[header], body) != body)
            break;
        ogg_page page { bytes.get(), long(header), bytes.get() + header, long(body) };
        if (!onPage(at, page))
            return;
        at += Sint64(header + body);
    }
    walkPages(view, at, end, onPage);
}

// What a link's first page says it carries, from its first packet's signature; null when unknown.
const char* codecOf(const ogg_page& page)
{
    struct Signature {
        const char* bytes;
        size_t size;
        const char* name;
    };
    static const Signature kSignatures[] = {
        { "\x01vorbis", 7, "Vorbis" },
        { "OpusHead", 8, "Opus" },
        { "\177FLAC", 5, "FLAC" },
        { "fLaC", 4, "FLAC" },
        { "\x80theora", 7, "Theora" },
        { "Speex   ", 8, "Speex" },
    };
    for (const Signature& s : kSignatures)
        if (page.body_len >= long(s.size) && memcmp(page.body, s.bytes, s.size) == 0)
            return s.name;
    return nullptr;
}

// `sum += v`, false where that would pass what 64 bits hold.
bool addTo(Sint64& sum, Sint64 v) { return !__builtin_add_overflow(sum, v, &sum); }

} // namespace

bool beginsWithOggPage(const IoView& view)
{
    char capture[sizeof(kOggCapture)] {};
    const bool found = SDL_ReadIO(view.io, capture, sizeof(capture)) == sizeof(capture)
        && memcmp(capture, kOggCapture, sizeof(capture)) == 0;
    return view.rewind() && found;
}

namespace {

class VorbisSource final : public Source
{
public:
    ~VorbisSource() override
    {
        if (m_open)
            ov_clear(&m_file);
    }

    // Opens the stream and takes the leading links that share the first one's channels and rate;
    // false when there is no Vorbis stream this mixer can play. The view must outlive the source.
    bool open(IoView& view, SDL_AudioSpec& spec)
    {
        m_input = { &view, view.size() };
        if (m_input.end < 0 || (!oneLink() && !endBeforeUnreadableLink()))
            return false;
        if (!view.rewind() || ov_open_callbacks(&m_input, &m_file, nullptr, 0, kCallbacks) != 0)
            return false; // a failed open leaves nothing to clear
        m_open = true;
        const vorbis_info* info = ov_info(&m_file, 0);
        if (!info || info->channels < 1 || info->channels > kMaxChannels || info->rate < 1
            || info->rate > kMaxSampleRate)
            return false;
        m_channels = info->channels;
        m_rate = info->rate;
        if (!measureLinks())
            return false;
        m_kept.resize(size_t(kKeptFrames) * size_t(m_channels));
        spec = { SDL_AUDIO_F32, m_channels, int(m_rate) };
        return true;
    }
    Sint64 frames() const { return m_frames; }
    void keep(std::unique_ptr<IoView> view) { m_view = std::move(view); }

    size_t read(float* out, size_t frames) override
    {
        size_t got = 0;
        while (got < frames && m_at < m_frames) {
            if (m_at == m_decoded && decodeMore(Sint64(frames - got)) == 0)
                break;
            got += handOut(out + got * size_t(m_channels), frames - got);
        }
        return got;
    }
    bool seek(Sint64 frame) override
    {
        if (frame < 0 || frame > m_frames)
            return false;
        if (frame <= m_decoded && m_decoded - frame <= m_keptFrames) {
            m_at = frame;
            return true;
        }
        if (frame > m_decoded && frame - m_decoded <= kDecodeOnFrames) {
            while (m_decoded < frame && decodeMore(frame - m_decoded) > 0) { }
            if (m_decoded == frame) {
                m_at = frame;
                return true;
            }
        }
        m_keptFrames = 0;
        if (frame == m_frames) {
            m_at = m_decoded = frame; // nothing left to read; a later seek places the decoder
            return true;
        }
        if (!placeBefore(frame))
            return false;
        while (m_decoded < frame)
            if (decodeMore(frame - m_decoded) == 0) {
                m_at = m_decoded; // the data broke off before the frame
                return false;
            }
        m_at = frame;
        return true;
    }

private:
    // Where a link's frames lie. Its granule positions count the frames its packets decode to from
    // some origin of their own (a stream cut from a longer one starts far from 0; a writer may count
    // from below 0): past its first pages, the link's frame at granule g is g + shift.
    struct Link {
        Sint64 start = 0; // its first frame in the track
        Sint64 frames = 0;
        Sint64 shift = 0;
        Sint64 settled = 0; // the granule from which frame = granule + shift holds
        Sint64 begin = 0; // vorbisfile's first granule of the link, its seeks' origin
        Sint64 offset = 0; // vorbisfile's position of the link's first frame
        Sint64 data = 0; // the byte of its first audio page
    };

    // Whether the stream's last page belongs to its first stream: then it holds one link, as nearly
    // every file does, and nothing needs checking before vorbisfile reads it.
    bool oneLink() const
    {
        const IoView& view = *m_input.view;
        Uint8 head[kPageHeader];
        if (m_input.end < Sint64(kPageHeader) || view.seek(0, SEEK_SET) != 0
            || SDL_ReadIO(view.io, head, sizeof(head)) != sizeof(head) || memcmp(head, kOggCapture, 4) != 0)
            return false;
        // The last page lies within the last 65,307 bytes (a page's most); mostly within a few. It is
        // the one that ends where the data does; its checksum is vorbisfile's to check.
        for (const Sint64 most : { Sint64(4096), Sint64(65536 + 4096) }) {
            const Sint64 from = std::max<Sint64>(0, m_input.end - most);
            const size_t size = size_t(m_input.end - from);
            const std::unique_ptr<Uint8[]> tail(new Uint8[size]); // filled by the read
            if (view.seek(from, SEEK_SET) != from || SDL_ReadIO(view.io, tail.get(), size) != size)
                return false;
            for (size_t at = size - std::min(size, kPageHeader) + 1; at-- > 0;) {
                if (memcmp(&tail[at], kOggCapture, 4) != 0 || at + kPageHeader + tail[at + 26] > size)
                    continue;
                size_t pageSize = kPageHeader + tail[at + 26];
                for (size_t i = 0; i < tail[at + 26]; ++i)
                    pageSize += tail[at + kPageHeader + i];
                if (at + pageSize == size)
                    return memcmp(&tail[at + 14], &head[14], 4) == 0; // the same serial number
            }
            if (from == 0)
                break;
        }
        return false;
    }

    // vorbisfile refuses the whole stream when the headers of any link cannot be read (cut short,
    // damaged, or of another codec), and a refusal leaves memory of its own behind. Each link's
    // headers are read here first: the data given to vorbisfile ends where the first link that has no
    // Vorbis stream with whole headers begins, and the log says why. False when that is the first link.
    bool endBeforeUnreadableLink()
    {
        struct Check {
            long serial = -1; // the link's Vorbis stream
            int headers = 0; // of its three, read well
            const char* codec = nullptr; // of its first stream
            ogg_stream_state stream {};
            vorbis_info info {};
            vorbis_comment comment {};
        };
        Check check;
        bool inLink = false;
        bool afterBos = false;
        size_t links = 0;
        Sint64 badAt = -1;
        const char* why = nullptr;
        // The streams the link declared on its first pages, as many as are kept; a page of any other
        // stream belongs to a link whose first page was lost (damaged or missing).
        long serials[kMaxLinkStreams];
        int streams = 0;
        Sint64 pageEnd = 0; // where the last page handed ends
        bool lostStart = false;
        auto finish = [&](Check& c) {
            if (c.serial != -1) {
                ogg_stream_clear(&c.stream);
                vorbis_comment_clear(&c.comment);
                vorbis_info_clear(&c.info);
            }
            c = Check {};
        };
        walkPages(*m_input.view, 0, m_input.end, [&](Sint64 at, ogg_page& page) {
            const bool bos = ogg_page_bos(&page) != 0;
            const long serial = ogg_page_serialno(&page);
            if (!bos && inLink && streams <= kMaxLinkStreams
                && std::find(serials, serials + streams, serial) == serials + streams) {
                ++links;
                badAt = pageEnd;
                lostStart = true;
                return false;
            }
            pageEnd = at + page.header_len + page.body_len;
            if (bos && !afterBos) {
                if (inLink && check.headers < 3) {
                    why = check.codec;
                    return false; // the link before this one ended without its headers
                }
                finish(check);
                inLink = true;
                ++links;
                badAt = at;
                check.codec = codecOf(page);
                streams = 0;
            }
            if (bos && streams++ < kMaxLinkStreams)
                serials[streams - 1] = serial;
            afterBos = bos;
            if (bos && check.serial == -1 && codecOf(page) && strcmp(codecOf(page), "Vorbis") == 0) {
                check.serial = ogg_page_serialno(&page);
                ogg_stream_init(&check.stream, int(check.serial));
                vorbis_info_init(&check.info);
                vorbis_comment_init(&check.comment);
            }
            if (check.serial == -1 || ogg_page_serialno(&page) != check.serial || check.headers == 3)
                return true;
            ogg_stream_pagein(&check.stream, &page);
            ogg_packet packet;
            int got = 0;
            while (check.headers < 3 && (got = ogg_stream_packetout(&check.stream, &packet)) != 0) {
                if (got < 0 || vorbis_synthesis_headerin(&check.info, &check.comment, &packet) != 0) {
                    why = check.codec;
                    return false; // a page lost in the headers, or a header that does not read
                }
                ++check.headers;
            }
            return true;
        });
        const bool whole = !lostStart && why == nullptr && (!inLink || check.headers == 3);
        if (!whole && !why)
            why = check.codec; // the data ends inside the last link's headers
        finish(check);
        if (whole)
            return links > 0;
        if (links <= 1)
            return false;
        m_input.end = badAt;
        char what[96];
        if (lostStart)
            snprintf(what, sizeof(what), "missing its first page (lost or damaged)");
        else if (!why)
            snprintf(what, sizeof(what), "of a codec this decoder does not know");
        else if (strcmp(why, "Vorbis") != 0)
            snprintf(what, sizeof(what), "%s, not Vorbis", why);
        else
            snprintf(what, sizeof(what), "Vorbis whose headers are cut short or damaged");
        decoderWarning("Ogg Vorbis stream: link %zu (byte %lld) is %s; the audio ends before it", links,
            static_cast<long long>(badAt), what);
        return true;
    }

    // The frames of each leading link of this format, from the granule positions vorbisfile found and
    // where those positions settle at its start. Leaves the io where vorbisfile left it.
    bool measureLinks()
    {
        const Sint64 resume = m_input.view->tell();
        Sint64 start = 0;
        Sint64 offset = 0;
        for (int i = 0; i < ov_streams(&m_file) && sameFormat(i); ++i) {
            Link link;
            link.start = start;
            link.offset = offset;
            link.begin = m_file.pcmlengths[2 * i];
            link.data = m_file.dataoffsets[i];
            const Sint64 total = m_file.pcmlengths[2 * i + 1];
            if (link.data < 0 || total < 0)
                break; // vorbisfile could not read this link's start: the audio ends before it
            settle(i, link);
            Sint64 last = link.begin; // the granule of its last frame
            if (!addTo(last, total) || !addTo(last, link.shift))
                return false;
            link.frames = std::max<Sint64>(0, last);
            if (!addTo(start, link.frames) || !addTo(offset, total))
                return false;
            m_links.push_back(link);
        }
        m_frames = start;
        return !m_links.empty() && m_input.view->seek(resume, SEEK_SET) == resume;
    }

    // Reads the link's first pages as libvorbis decodes them: its first packet gives no frames, each
    // later one half of its block and half of the one before; the first granule position marks the
    // frame the packet ends on, frames past it dropped (those of that packet at most: at the start of
    // a stream, or at its end when it is also the last). Past that the decoder trusts the count, so the
    // shift is the frames decoded less the granule once two pages agree on it.
    void settle(int index, Link& link)
    {
        vorbis_info* info = ov_info(&m_file, index);
        const long serial = m_file.serialnos[index];
        const Sint64 end = index + 1 < m_file.links ? m_file.offsets[index + 1] : m_input.end;
        // An audio packet's block size follows from its first byte (its type bit and mode number).
        int blockOf[256];
        std::fill(std::begin(blockOf), std::end(blockOf), -2);
        auto blockSize = [&](unsigned char first) {
            if (blockOf[first] == -2) {
                ogg_packet packet {};
                packet.packet = &first;
                packet.bytes = 1;
                blockOf[first] = int(std::max(-1L, vorbis_packet_blocksize(info, &packet)));
            }
            return blockOf[first];
        };
        long lastBlock = -1;
        Sint64 frames = 0;
        int positions = 0;
        bool done = false;
        int pages = 0;
        // The packet the pages are in the middle of: -1 none, -2 one whose start was lost, else its
        // first byte.
        int open = -1;
        link.settled = INT64_MAX;
        followPages(*m_input.view, link.data, end, [&](Sint64, ogg_page& page) {
            if (ogg_page_serialno(&page) != serial)
                return !ogg_page_bos(&page) && ++pages < kMaxSettlingPages;
            if (++pages >= kMaxSettlingPages)
                return false;
            const unsigned char* lacing = page.header + kPageHeader;
            const int segments = page.header[26];
            if (ogg_page_continued(&page) != (open != -1))
                open = ogg_page_continued(&page) ? -2 : -1; // a page lost: the packet across it is gone
            int lastEnd = -1; // the last packet ending here carries the page's position
            for (int i = 0; i < segments; ++i)
                if (lacing[i] < 255)
                    lastEnd = i;
            long at = 0;
            for (int i = 0; i < segments && !done; ++i) {
                if (open == -1)
                    open = lacing[i] > 0 && at < page.body_len ? page.body[at] : 256; // 256: empty
                at += lacing[i];
                if (lacing[i] == 255)
                    continue;
                const int first = open;
                open = -1;
                const int block = first >= 0 && first < 256 ? blockSize((unsigned char)first) : -1;
                if (block < 0)
                    continue; // lost, empty or not audio: the decoder passes it by
                const Sint64 made = lastBlock < 0 ? 0 : (lastBlock + block) / 4;
                lastBlock = block;
                frames += made;
                if (i != lastEnd || ogg_page_granulepos(&page) == -1)
                    continue;
                const Sint64 granule = ogg_page_granulepos(&page);
                const bool last = ogg_page_eos(&page) != 0;
                // Where the decoder stands by the count it trusts: the granule itself at the first.
                Sint64 counted = granule;
                Sint64 shift = 0;
                if (positions > 0 && __builtin_add_overflow(granule, link.shift, &counted))
                    done = true; // positions no stream holds
                if ((positions == 0 || last) && frames > counted)
                    frames -= Sint64(std::min(Uint64(frames) - Uint64(counted), Uint64(made)));
                if (done || __builtin_sub_overflow(frames, granule, &shift)) {
                    done = true;
                } else if ((positions > 0 && shift == link.shift) || (positions == 0 && shift == 0)) {
                    // Settled from the page before, or counting from 0 as nearly every stream does.
                    done = true;
                    link.shift = shift;
                    link.settled = positions == 0 ? granule : link.settled;
                } else {
                    link.shift = shift;
                    link.settled = granule;
                }
                if (last || ++positions >= kMaxSettlingPositions)
                    done = true;
            }
            return !done;
        });
    }

    // Places the decoder at or before `frame` (before the track's end), on the frames of the link that
    // holds it: where the link's positions have settled, by vorbisfile's seek, else at the link's
    // start. False where the data cannot be read there.
    bool placeBefore(Sint64 frame)
    {
        const auto after = std::upper_bound(
            m_links.begin(), m_links.end(), frame, [](Sint64 f, const Link& l) { return f < l.start; });
        const int index = int(after - m_links.begin()) - 1;
        const Link& link = m_links[size_t(index)];
        Sint64 from = link.start;
        // In 128 bits: positions of a hostile stream may lie anywhere in 64.
        using Wide = __int128;
        const Wide granule = Wide(frame) - link.start - link.shift;
        const Wide target = link.offset + granule - link.begin; // vorbisfile's count
        if (granule >= link.settled && granule - link.begin > 0) {
            if (index > 0 || link.begin == 0) {
                // vorbisfile lands on the target exactly, counting as it seeks.
                if (ov_pcm_seek(&m_file, ogg_int64_t(target)) == 0 && ov_pcm_tell(&m_file) == target
                    && m_file.current_link == index)
                    from = frame;
            } else if (ov_pcm_seek_page(&m_file, ogg_int64_t(target)) == 0 && m_file.current_link == index) {
                // The first link counted from elsewhere than 0: vorbisfile's exact seek reads its
                // positions in two ways and may stop short. Its page seek is right; the frames after
                // the page it stopped on begin at that page's position.
                const Wide page = Wide(ov_pcm_tell(&m_file)) - link.offset + link.begin;
                const Wide landed = link.start + page + link.shift;
                if (page >= link.settled && page - link.begin > 0 && landed > link.start && landed <= frame)
                    from = Sint64(landed);
            }
        }
        if (from == link.start && ov_raw_seek(&m_file, link.data) != 0) {
            m_at = m_decoded;
            return false;
        }
        m_at = m_decoded = from;
        return true;
    }

    // Decodes up to `most` frames past the last decoded one into the kept frames; how many it
    // decoded, 0 where the audio ends or the data breaks.
    size_t decodeMore(Sint64 most)
    {
        const Sint64 want = std::min({ most, m_frames - m_decoded, kKeptFrames });
        while (want > 0) {
            float** pcm = nullptr;
            int link = 0;
            const long n = ov_read_float(&m_file, &pcm, int(want), &link);
            if (n == OV_HOLE)
                continue; // a gap in the pages: vorbisfile picks the audio up after it
            if (n <= 0 || !sameFormat(link))
                return 0;
            keepDecoded(pcm, size_t(n));
            return size_t(n);
        }
        return 0;
    }
    // Interleaves vorbisfile's channels into the ring of kept frames, after the last decoded one.
    void keepDecoded(float* const* pcm, size_t frames)
    {
        const size_t channels = size_t(m_channels);
        size_t at = size_t(m_decoded % kKeptFrames);
        for (size_t done = 0; done < frames; at = 0) {
            const size_t run = std::min(frames - done, size_t(kKeptFrames) - at);
            for (size_t c = 0; c < channels; ++c) {
                const float* from = pcm[c] + done;
                float* to = m_kept.data() + at * channels + c;
                for (size_t i = 0; i < run; ++i)
                    to[i * channels] = from[i];
            }
            done += run;
        }
        m_decoded += Sint64(frames);
        m_keptFrames = std::min(m_keptFrames + Sint64(frames), kKeptFrames);
    }
    // Copies kept frames from the next one to hand out, up to the last decoded; how many.
    size_t handOut(float* out, size_t frames)
    {
        const size_t channels = size_t(m_channels);
        const size_t n = size_t(std::min(Sint64(frames), m_decoded - m_at));
        for (size_t done = 0; done < n;) {
            const size_t at = size_t(m_at % kKeptFrames);
            const size_t run = std::min(n - done, size_t(kKeptFrames) - at);
            memcpy(out + done * channels, m_kept.data() + at * channels, run * channels * sizeof(float));
            done += run;
            m_at += Sint64(run);
        }
        return n;
    }
    // Links of another channel count or rate end the audio: their frames would not fit this spec.
    bool sameFormat(int link)
    {
        const vorbis_info* info = ov_info(&m_file, link);
        return info && info->channels == m_channels && info->rate == m_rate;
    }

    std::unique_ptr<IoView> m_view; // vorbisfile reads through it; closed after the decoder
    OggInput m_input;
    OggVorbis_File m_file {};
    bool m_open = false;
    int m_channels = 0;
    long m_rate = 0;
    std::vector<Link> m_links; // the leading links of this format
    Sint64 m_frames = 0; // what they hold
    // The last frames decoded, a ring indexed by frame modulo kKeptFrames. The next frame handed out
    // is always among them or the next to decode: m_decoded - m_keptFrames <= m_at <= m_decoded.
    std::vector<float> m_kept;
    Sint64 m_keptFrames = 0;
    Sint64 m_decoded = 0; // the track's frame vorbisfile decodes next
    Sint64 m_at = 0;
};

} // namespace

bool openVorbis(std::unique_ptr<IoView>& view, Opened& out)
{
    auto source = std::make_unique<VorbisSource>();
    SDL_AudioSpec spec {};
    // The pages read and the links measured take memory: a refusal of it is a stream not opened,
    // never an exception through the mixer's C interface.
    try {
        if (!source->open(*view, spec))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    source->keep(std::move(view));
    out.spec = spec;
    out.frames = source->frames();
    out.decoder = "VORBIS";
    out.source = std::move(source);
    return true;
}

} // namespace mixer
