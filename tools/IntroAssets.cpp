// Makes the intro's built-in logo and music at build time:
//     tvz_intro_assets <logo.png> <music.ogg>
// The logo is a 900x650 RGB PNG drawn here (a dusk gradient, a ring of tiles and the kit's bars); the
// music is a short Ogg Vorbis tune of plucked notes over a soft pad, encoded with libvorbisenc.
#include <png.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 650;
constexpr int kRate = 44100;

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) { return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t }; }

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Coverage of a shape edge at signed distance d (pixels, negative inside), for soft edges.
double cover(double d) { return clamp01(0.5 - d); }

// Each pixel starts from the vertical gradient and then takes the glow, the nearest tile and the
// three bars, in that order, so later layers cover earlier ones; the result is row-major RGB,
// three bytes per pixel.
std::vector<unsigned char> drawLogo()
{
    std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 3);
    const Rgb top { 0.05, 0.07, 0.18 };
    const Rgb bottom { 0.32, 0.12, 0.30 };
    const Rgb tile { 0.98, 0.72, 0.30 };
    const Rgb bar { 0.92, 0.95, 1.0 };
    const double cx = kWidth / 2.0;
    const double cy = kHeight / 2.0 - 40;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Rgb c = mix(top, bottom, double(y) / (kHeight - 1));
            // A glow behind the ring.
            const double dx = x - cx;
            const double dy = y - cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            // Gaussian glow with a spread of 140 pixels: weight 0.35 at the centre, about 0.21 at
            // r = 140, near zero past 400.
            c = mix(c, { 0.55, 0.35, 0.65 }, 0.35 * std::exp(-r * r / (2 * 140.0 * 140.0)));
            // Twelve rounded tiles on a ring.
            const double angle = std::atan2(dy, dx);
            const double sector = 2 * M_PI / 12;
            // Snapping the angle to the nearest of twelve 30-degree directions lets each pixel be
            // tested only against the one tile of its sector, whose centre lies 150 pixels out
            // along that direction.
            const double nearest = std::round(angle / sector) * sector;
            const double tx = cx + std::cos(nearest) * 150;
            const double ty = cy + std::sin(nearest) * 150;
            const double ex = std::fabs(x - tx) - 16;
            const double ey = std::fabs(y - ty) - 16;
            // Signed distance to a 32x32 box rounded by 6, negative inside: at a tile's centre ex
            // = ey = -16, so box = 0 + (-16) - 6 = -22 and cover gives the full tile colour.
            const double box = std::hypot(std::fmax(ex, 0), std::fmax(ey, 0)) + std::fmin(std::fmax(ex, ey), 0) - 6;
            // Red and green dim with cos(3 x angle), by a factor from 1.0 down to 0.5, while blue
            // keeps the tile's value.
            const double shade = 0.75 + 0.25 * std::cos(nearest * 3);
            c = mix(c, { tile.r * shade, tile.g * shade, tile.b }, cover(box));
            // Three bars of rising height under the ring.
            for (int i = 0; i < 3; ++i) {
                // Bars are 40 pixels wide with left edges 55 apart and heights 40, 65 and 90, all
                // standing on y = 600.
                const double left = cx - 75 + i * 55;
                const double height = 40 + i * 25;
                const double bx = std::fabs(x - (left + 20)) - 20;
                const double by = std::fabs(y - (600 - height / 2)) - height / 2;
                const double d = std::fmax(bx, by);
                c = mix(c, bar, 0.9 * cover(d));
            }
            unsigned char* p = &pixels[(size_t(y) * kWidth + x) * 3];
            p[0] = static_cast<unsigned char>(std::lround(clamp01(c.r) * 255));
            p[1] = static_cast<unsigned char>(std::lround(clamp01(c.g) * 255));
            p[2] = static_cast<unsigned char>(std::lround(clamp01(c.b) * 255));
        }
    }
    return pixels;
}

bool writePng(const char* path, const std::vector<unsigned char>& pixels)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports a failure by jumping back to this setjmp, so the same branch cleans up both a
    // failed setup and any error raised by the later calls.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y)
        png_write_row(png, const_cast<png_bytep>(&pixels[size_t(y) * kWidth * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0;
}

// Stereo float frames of the tune: a rising figure of plucked notes over a held chord, about 4 s.
std::vector<float> composeTune()
{
    const double seconds = 4.0;
    const size_t frames = size_t(seconds * kRate);
    std::vector<float> out(frames * 2, 0.0f);
    auto note = [](int semitones) { return 220.0 * std::pow(2.0, semitones / 12.0); };
    const int figure[] = { 0, 7, 12, 16, 19, 16, 12, 7, 3, 10, 15, 19, 22, 19, 15, 24 };
    const double step = 0.22;
    // Sixteen notes start 0.22 s apart, so the last begins at 3.3 s and is cut by the end of the
    // buffer after 0.7 s instead of ringing its full 1.2 s.
    for (size_t n = 0; n < std::size(figure); ++n) {
        const double start = n * step;
        const double f = note(figure[n]);
        const double pan = 0.5 + 0.35 * std::sin(double(n));
        for (size_t i = size_t(start * kRate); i < frames; ++i) {
            const double t = double(i) / kRate - start;
            if (t > 1.2)
                break;
            // Attack reaches full level after 5 ms (t x 200 = 1), then decays as exp(-4t), down to
            // about 0.008 at the 1.2 s cut-off.
            const double env = std::exp(-t * 4.0) * std::fmin(1.0, t * 200.0);
            const double v = 0.18 * env * (std::sin(2 * M_PI * f * t) + 0.3 * std::sin(4 * M_PI * f * t));
            out[i * 2] += float(v * (1 - pan));
            out[i * 2 + 1] += float(v * pan);
        }
    }
    const int chord[] = { -12, -5, 0, 4 };
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // Fades in over the first 0.8 s and out over the last second: at t = 3.5 s the factor is
        // 0.5.
        const double env = std::fmin(1.0, t / 0.8) * std::fmin(1.0, (seconds - t) / 1.0);
        double v = 0;
        for (int c : chord)
            v += std::sin(2 * M_PI * note(c) * t + 0.2 * std::sin(2 * M_PI * 0.5 * t));
        out[i * 2] += float(0.04 * env * v);
        out[i * 2 + 1] += float(0.04 * env * v);
    }
    return out;
}

// Writes the three header packets on their own pages, then feeds the frames in chunks and drains
// analysis blocks into packets and packets into pages until the page marked end of stream is
// written.
bool writeOgg(const char* path, const std::vector<float>& samples)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return false;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Variable bitrate at quality 0.3 for two channels; if the encoder refuses, the still empty
    // file is closed and false returned.
    if (vorbis_encode_init_vbr(&vi, 2, kRate, 0.3f) != 0) {
        fclose(file);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "Intro");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x54565a31); // a fixed serial keeps the output the same from build to build
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    // Flushing puts the headers on pages of their own, ahead of any audio page.
    while (ogg_stream_flush(&os, &page) != 0) {
        fwrite(page.header, 1, size_t(page.header_len), file);
        fwrite(page.body, 1, size_t(page.body_len), file);
    }
    const size_t frames = samples.size() / 2;
    const size_t chunk = 1024;
    bool eos = false;
    // Once every frame is fed, n becomes 0 and vorbis_analysis_wrote(0) tells the encoder the
    // input has ended, so the remaining blocks are drained and the last page carries the end flag
    // before the loop breaks.
    for (size_t at = 0; !eos;) {
        const size_t n = std::min(chunk, frames - at);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i) {
                buffer[0][i] = samples[(at + i) * 2];
                buffer[1][i] = samples[(at + i) * 2 + 1];
            }
            vorbis_analysis_wrote(&vd, int(n));
            at += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (!eos && ogg_stream_pageout(&os, &page) != 0) {
                    fwrite(page.header, 1, size_t(page.header_len), file);
                    fwrite(page.body, 1, size_t(page.body_len), file);
                    eos = ogg_page_eos(&page) != 0;
                }
            }
        }
        if (n == 0)
            break;
    }
    while (ogg_stream_flush(&os, &page) != 0) {
        fwrite(page.header, 1, size_t(page.header_len), file);
        fwrite(page.body, 1, size_t(page.body_len), file);
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return fclose(file) == 0;
}

} // namespace

// Exit code 2 for wrong arguments and 1 when a file can't be written; the music is only made after
// the logo has been written.
int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s <logo.png> <music.ogg>\n", argv[0]);
        return 2;
    }
    if (!writePng(argv[1], drawLogo())) {
        fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    if (!writeOgg(argv[2], composeTune())) {
        fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
