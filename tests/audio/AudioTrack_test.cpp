// Audio tracks and their manager on the dummy driver: instances, the play settings they carry,
// sharing, archive blocks (sound and damaged) and the bounds on what repeated plays keep.
#include "Archive.h"
#include "ConfigMgr.h"
#include "Main.h"
#include "audio/AudioFixture.h"
#include "support/LogCapture.h"
#include "support/LongAudio.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

using namespace Tolvanex;
using TvzTest::LogCapture;
using TvzTest::waitFor;
using TvzTest::writeRamp;

namespace {

class AudioTrackTest : public TvzTest::AudioFixture
{
protected:
    // At writeRamp's default 8000 Hz, the default 8000 frames last one second; tests pass 8000 * 5
    // for five seconds.
    Tolvanex::string wav(int frames = 8000, const char* name = "ramp.wav") { return writeRamp(file(name), frames); }
    // When the id names no track, the EXPECT_NE marks the running test as failed.
    AudioTrack& track(int id) const
    {
        AudioTrack* t = tracks().get(id);
        EXPECT_NE(t, nullptr);
        return *t;
    }
    // The block's data points into `bytes` without copying it here, so the vector must live until
    // blockAdd has taken it. Name and tag are copied at most one byte short of each field.
    Archive::Block blockOf(const std::vector<uint8_t>& bytes, const char* name)
    {
        Archive::Block block;
        block.mode = ABS_RAW;
        block.data = const_cast<uint8_t*>(bytes.data());
        block.length = uint32_t(bytes.size());
        strncpy(block.name, name, sizeof(block.name) - 1);
        strncpy(block.tag, "TVZ_AUDIOTRACK", sizeof(block.tag) - 1);
        return block;
    }
};

// Counts the entries of /proc/self/fd, which exist on Linux. The "." and ".." entries and
// opendir's own descriptor are included in every count, so only the difference between two calls
// is meaningful.
int openFiles()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

TEST_F(AudioTrackTest, PlaysOverlapAndStopReachesEveryInstance)
{
    const int id = tracks().loadFromFile(wav(8000 * 5), "shot", ATT_SFX, ALM_LOAD);
    ASSERT_GT(id, 0);
    AudioTrack& t = track(id);
    // A track that has never played reports position -1.
    EXPECT_EQ(t.getPosition(), -1);
    // Each play starts a separate mixer instance, so three plays overlap as three playing
    // instances.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(t.play());
    EXPECT_EQ(playingCount(id), 3);
    EXPECT_GE(t.getPosition(), 0);
    // Positions are in milliseconds. The check uses >= because the audio thread keeps moving the
    // position on after the set.
    EXPECT_TRUE(t.setPosition(1000));
    EXPECT_GE(t.getPosition(), 1000);
    // A negative position is refused, while the instances are still playing.
    EXPECT_FALSE(t.setPosition(-5));
    EXPECT_TRUE(t.pause());
    for (MIX_Track* instance : instances(id))
        EXPECT_TRUE(MIX_TrackPaused(instance));
    EXPECT_TRUE(t.resume());
    EXPECT_EQ(playingCount(id), 3);
    EXPECT_TRUE(t.stop());
    EXPECT_EQ(playingCount(id), 0);
    EXPECT_EQ(t.getPosition(), -1); // the stopped callbacks cleared the newest instance
    // With every instance stopped, setPosition has nothing to move and still returns true.
    EXPECT_TRUE(t.setPosition(10)); // nothing playing: nothing to do

    LogCapture capture(m_engine->defaultLog());
    // A created track holds no audio, so fadeIn refuses it, logs mode 0 and starts no instance.
    const int empty = tracks().create("empty", kAudioTrackVersion);
    EXPECT_FALSE(track(empty).fadeIn(0, 0));
    EXPECT_NE(
        capture.text().find("Track 'empty' is not correctly loaded or mode is unknown (Mode: 0)."), std::string::npos);
    EXPECT_TRUE(instances(empty).empty());
}

TEST_F(AudioTrackTest, PlaySettingsReachTheInstances)
{
    const int id = tracks().loadFromFile(wav(8000 * 5), "voice", ATT_VOICE, ALM_LOAD);
    AudioTrack& t = track(id);
    config().audioSetTagGain(ATT_VOICE, 0.5f);

    // -3 loops forever, shown through SDL_mixer's -1. The instance starts with the VOICE gain set
    // above, no pitch change and no fade.
    ASSERT_TRUE(t.play(-3));
    // The test takes the last entry of the list as the instance that was just started.
    MIX_Track* first = instances(id).back();
    EXPECT_EQ(MIX_GetTrackLoops(first), -1); // any negative loop count loops forever
    EXPECT_FLOAT_EQ(MIX_GetTrackGain(first), 0.5f);
    EXPECT_FLOAT_EQ(MIX_GetTrackFrequencyRatio(first), 1.0f);
    EXPECT_EQ(MIX_GetTrackFadeFrames(first), 0);

    t.setPitch(1.0001f);
    EXPECT_FLOAT_EQ(MIX_GetTrackFrequencyRatio(first), 1.0001f); // the newest instance follows
    MIX_Track* second = nullptr;
    {
        TvzTest::MixerHold hold(mixer()); // the audio thread would move the fade on before it is read
        ASSERT_TRUE(t.fadeIn(500, 2));
        second = instances(id).back();
        EXPECT_EQ(MIX_GetTrackLoops(second), 2);
        EXPECT_EQ(MIX_GetTrackFadeFrames(second), 4000); // 500 ms at 8 kHz
    }
    // The second instance started after setPitch carries the same ratio, so the pitch stays on the
    // track for later plays.
    EXPECT_FLOAT_EQ(MIX_GetTrackFrequencyRatio(second), 1.0001f);

    // Angle 90 with distance 10 places the newest instance at x = 10 with y and z at 0. The
    // tolerances allow for rounding in the angle's sine and cosine.
    t.setPosition3D(90, 10);
    MIX_Point3D point {};
    MIX_GetTrack3DPosition(second, &point);
    EXPECT_NEAR(point.x, 10.0f, 1e-4f);
    EXPECT_FLOAT_EQ(point.y, 0.0f);
    EXPECT_NEAR(point.z, 0.0f, 1e-4f);
    MIX_GetTrack3DPosition(first, &point);
    EXPECT_FLOAT_EQ(point.x, 0.0f); // older instances keep what they had
    t.setPanning(255, 0); // stereo gains, and later plays leave 3D
    MIX_GetTrack3DPosition(second, &point);
    EXPECT_FLOAT_EQ(point.x, 0.0f);
    ASSERT_TRUE(t.play());
    MIX_GetTrack3DPosition(instances(id).back(), &point);
    EXPECT_FLOAT_EQ(point.x, 0.0f);

    // Retagging reaches the newest instance at once: it leaves the 0.5 VOICE gain for the MUSIC
    // gain, which is 1.0.
    t.setTag(ATT_MUSIC);
    EXPECT_FLOAT_EQ(MIX_GetTrackGain(instances(id).back()), 1.0f);
    EXPECT_EQ(t.getTag(), ATT_MUSIC);

    // A loop that would play nothing is refused.
    EXPECT_FALSE(t.setLoopPoints(4.0, 1.5));
    // A loop whose start equals its end is refused as well. The three calls after it are accepted,
    // including the ones with -1 values.
    EXPECT_FALSE(t.setLoopPoints(1.0, 1.0));
    EXPECT_TRUE(t.setLoopPoints(1.5, 4.0));
    EXPECT_TRUE(t.setLoopPoints(0.0, -1.0));
    EXPECT_TRUE(t.setLoopPoints(-1.0, -1.0));
}

TEST_F(AudioTrackTest, LoopPointsBoundEveryPass)
{
    const Tolvanex::string path = wav(8000 * 5);
    const int looped = tracks().loadFromFile(path, "looped", ATT_SFX, ALM_LOAD);
    const int far = tracks().loadFromFile(path, "far", ATT_SFX, ALM_LOAD);
    const int plain = tracks().loadFromFile(path, "plain", ATT_SFX, ALM_LOAD);
    // Passes after the first run from 1.0 s to 1.05 s of the clip.
    ASSERT_TRUE(track(looped).setLoopPoints(1.0, 1.05));
    ASSERT_TRUE(track(looped).play(-1));
    // A loop start far past the end leaves nothing to loop: the track ends after its first pass.
    ASSERT_TRUE(track(far).setLoopPoints(1e30, -1.0));
    ASSERT_TRUE(track(far).play(-1));
    // 4900 ms into the five-second clip leaves about 0.1 s of far's first pass before it should
    // end by itself.
    ASSERT_TRUE(track(far).setPosition(4900));
    ASSERT_TRUE(track(plain).play());
    // plain starts last and never loops, so it serves as a clock. Once it passes 1300 ms, looped
    // has played past 1.05 s at least once and must now sit inside its loop, between 1000 and 1050
    // ms.
    ASSERT_TRUE(waitFor([&] { return track(plain).getPosition() >= 1300; }));
    const int at = track(looped).getPosition();
    EXPECT_GE(at, 1000);
    EXPECT_LE(at, 1050);
    // waitFor only bounds the wait: far must stop without any stop call.
    EXPECT_TRUE(waitFor([&] { return playingCount(far) == 0; }));
}

TEST_F(AudioTrackTest, InstancesEndByThemselvesAndFadeOut)
{
    const int shortId = tracks().loadFromFile(wav(400, "short.wav"), "short", ATT_SFX, ALM_LOAD); // 50 ms
    AudioTrack& s = track(shortId);
    ASSERT_TRUE(s.play());
    // A negative position means the 50 ms instance ended by itself and the track no longer counts
    // it as its newest.
    ASSERT_TRUE(waitFor([&] { return s.getPosition() < 0; }));
    LogCapture capture(m_engine->defaultLog());
    s.info(0);
    EXPECT_NE(capture.text().find("Status: Stopped"), std::string::npos);

    const int loopId = tracks().loadFromFile(wav(800, "loop.wav"), "loop", ATT_SFX, ALM_LOAD);
    AudioTrack& l = track(loopId);
    // 800 frames is 100 ms, looping forever, so it is still playing when info reports.
    ASSERT_TRUE(l.play(-1));
    l.info(0);
    EXPECT_NE(capture.text().find("Status: Playing (Instance Active)"), std::string::npos);
    // A fade-out ends even a forever loop; the wait gives the 30 ms fade time to finish.
    ASSERT_TRUE(l.fadeOut(30));
    EXPECT_TRUE(waitFor([&] { return playingCount(loopId) == 0; }));

    // Closing while instances play and many have stopped.
    for (int i = 0; i < 20; ++i)
        l.play(-1);
    l.stop();
    for (int i = 0; i < 5; ++i)
        l.play(-1);
    // Closing releases every mixer instance, both the five still playing and the twenty stopped
    // before them.
    EXPECT_TRUE(tracks().close(loopId));
    EXPECT_TRUE(instances(loopId).empty());
}

TEST_F(AudioTrackTest, RepeatedPlaysKeepInstancesAndFilesBounded)
{
    const int sfx = tracks().loadFromFile(wav(80, "tick.wav"), "tick", ATT_SFX, ALM_LOAD); // 10 ms
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(track(sfx).play());
        // Every fiftieth play is stopped. The final bound of two allows the newest play plus at
        // most one ended instance not yet released, so ended and stopped plays do not pile up over
        // 500 plays.
        if (i % 50 == 0)
            track(sfx).stop();
    }
    track(sfx).stop();
    track(sfx).play();
    EXPECT_LE(instances(sfx).size(), 2u);

    // A streamed track opens its file at each play; released instances close it.
    const Tolvanex::string path = writeRamp(file("stream.flac"), 8000, 8000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const int music = tracks().loadFromFile(path, "", ATT_MUSIC);
    ASSERT_GT(music, 0);
    // The baseline is taken after the load, so the checks count only descriptors opened by plays.
    const int before = openFiles();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(track(music).play());
        track(music).stop();
    }
    // Two hundred play and stop cycles leave at most two extra descriptors open.
    EXPECT_LE(openFiles(), before + 2);
    EXPECT_TRUE(tracks().close(music));
    // Closing the track brings the descriptor count back to the baseline.
    EXPECT_LE(openFiles(), before);
}

TEST_F(AudioTrackTest, SameFileSharesDecodedAudio)
{
    // With source data kept, the report below shows "Keep Source Data: Yes".
    tracks().setKeepSourceData(true);
    const Tolvanex::string path = wav(8000 * 2);
    const int a = tracks().loadFromFile(path, "a", ATT_SFX, ALM_LOAD);
    const int b = tracks().loadFromFile(path, "b", ATT_SFX, ALM_LOAD);
    ASSERT_GT(b, 0);
    AudioInfo info;
    track(b).getInfo(nullptr, &info);
    // 16000 frames at 8000 Hz give 2000 ms. Type 1 is what a WAV reports here.
    EXPECT_EQ(info.duration, 2000);
    EXPECT_EQ(info.frequency, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.type, 1);
    EXPECT_GT(info.bitrate, 0);
    {
        LogCapture capture(m_engine->defaultLog());
        tracks().info(0);
        const std::string text = capture.text();
        // Both tracks list the same decoded data with two references.
        EXPECT_EQ(TvzTest::countOf(text, "KB (Refs: 2)"), 2) << text;
        EXPECT_NE(text.find("Keep Source Data: Yes"), std::string::npos);
        EXPECT_NE(text.find("Decoders: WAV - AIFF"), std::string::npos);
    }
    // Closing a leaves the shared data alive for b, which still plays.
    EXPECT_TRUE(tracks().close(a));
    EXPECT_TRUE(track(b).play());
    EXPECT_EQ(playingCount(b), 1);

    // Names in use: the open track, or a copy named by the creation count.
    EXPECT_EQ(tracks().loadFromFile(path, "b", ATT_SFX, ALM_LOAD, 0), b);
    // With 1 as the last argument, a name in use gives a new track under a derived name instead of
    // the open one.
    const int copy = tracks().loadFromFile(path, "b", ATT_SFX, ALM_LOAD, 1);
    EXPECT_EQ(track(copy).getName(), "b_c2");
}

TEST_F(AudioTrackTest, DecodedAudioIsSharedOnlyWithinOneOrigin)
{
    // A block that records the path of a file on disk is not that file; two loads of one block are.
    tracks().setKeepSourceData(true);
    // 8000 frames at 8000 Hz is the 1000 ms checked at the end.
    const Tolvanex::string path = wav(8000);
    const std::string image = TvzTest::readTvz(path);
    const int fromFile = tracks().loadFromFile(path, "a", ATT_SFX, ALM_LOAD);
    ASSERT_GT(fromFile, 0);
    ArchiveMgr& archives = *m_engine->main().IArchiveMgr();
    const int archiveId = archives.create(file("shared.cdc"), 0);
    ASSERT_GT(archiveId, 0);
    // The block is a 1024-byte header followed by the file's bytes. Byte 0 is 10, the source path
    // starts at offset 40, and three int32 fields at 360 hold the data size, 1 and a frequency.
    // DamagedBlocksAreRefused uses the same layout.
    std::vector<uint8_t> bytes(1024 + image.size(), 0);
    bytes[0] = 10;
    memcpy(bytes.data() + 40, path.c_str(), path.size());
    const int32_t fields[] = { int32_t(image.size()), 1, 1234 /* a frequency the data does not have */ };
    memcpy(bytes.data() + 360, fields, sizeof(fields));
    memcpy(bytes.data() + 1024, image.data(), image.size());
    Archive::Block block = blockOf(bytes, "a");
    ASSERT_EQ(archives.get(archiveId)->blockAdd(block), 0);
    // Loading one block twice, each time with 1 as the last argument, gives two tracks that share
    // decoded audio with each other.
    const int first = tracks().load(archiveId, "a", 1);
    const int second = tracks().load(archiveId, "a", 1);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);

    LogCapture capture(m_engine->defaultLog());
    auto described = [&](int id) {
        const size_t mark = capture.text().size();
        track(id).info(0);
        return capture.text().substr(mark);
    };
    // The file-loaded track shows no reference count, although the block records its path.
    EXPECT_EQ(described(fromFile).find("(Refs:"), std::string::npos);
    EXPECT_NE(described(first).find("(Refs: 2)"), std::string::npos);
    EXPECT_NE(described(second).find("(Refs: 2)"), std::string::npos);
    for (int id : { first, second }) {
        AudioInfo info;
        track(id).getInfo(nullptr, &info);
        EXPECT_EQ(info.frequency, 8000) << id; // what the decoder found, for the sharer too
        EXPECT_EQ(info.duration, 1000) << id;
    }
}

TEST_F(AudioTrackTest, WholeFileReadsAreChecked)
{
    // The empty file and the folder named .wav are each refused with -1280, and each logs one
    // "could not be fully read" line. Nothing is kept.
    std::ofstream(file("empty.wav").c_str()).flush();
    std::filesystem::create_directories(m_dir.path() / "folder.wav");
    LogCapture capture(m_engine->defaultLog());
    for (const char* name : { "empty.wav", "folder.wav" })
        EXPECT_EQ(tracks().loadFromFile(file(name), "x", ATT_SFX, ALM_LOAD), -1280) << name;
    EXPECT_EQ(TvzTest::countOf(capture.text(), "' could not be fully read."), 2);
    EXPECT_EQ(tracks().getCount(), 0);
}

TEST_F(AudioTrackTest, AudioTooLongToPredecodeIsRefusedWithItsReason)
{
    // Less than a kilobyte of FLAC that decodes to more than an hour at 1 kHz.
    const std::vector<uint8_t> bytes = TvzTest::constantFlac(1000, 1, 55, 0);
    LogCapture capture(m_engine->defaultLog());
    // -235 is the same code memory loads return for bytes that are not audio; the log line gives
    // the frame bound as the reason.
    EXPECT_EQ(tracks().loadFromBuffer(bytes.data(), int(bytes.size()), "long", "flac"), -235);
    EXPECT_EQ(TvzTest::countOf(capture.text(),
                  "\n[AudioTrackMgr] Error: 'long' could not be loaded: Audio decodes to more than 3600000 frames "
                  "(an hour, or 512 MiB of samples): too long to predecode.\n"),
        1);
    EXPECT_EQ(tracks().getCount(), 0);
}

// libxmp unpacks some packed module formats through a temporary file and leaves the umask at 0177
// behind it, after which no folder the kit made could be entered. Loading such a module in every mode,
// and starting the streamed one, which loads it then, leaves the umask as it was.
TEST_F(AudioTrackTest, LoadingAPackedModuleKeepsTheUmask)
{
    const std::string packed = TvzTest::readFile(
        std::string(TVZ_SOURCE_DIR) + "/tests/platform/data/packed_module_unpacked_through_a_temporary_file.bin");
    ASSERT_FALSE(packed.empty());
    TvzTest::writeFile(m_dir.file("packed.mod"), packed);
    // umask sets a new mask and returns the old one, so the call inside the loop both checks the
    // mask the load left behind and restores 0027 for the next pass. `before` restores the test
    // process's mask at the end.
    const mode_t before = umask(0027);
    for (eAudioLoadMode mode : { ALM_AUTO, ALM_LOAD, ALM_STREAM }) {
        SCOPED_TRACE(int(mode));
        const int id = tracks().loadFromFile(file("packed.mod"), "packed", ATT_MUSIC, mode);
        // Only the streamed mode is required to load, and its play makes the module load now. For
        // AUTO and LOAD the umask is checked whether or not the load succeeded.
        if (mode == ALM_STREAM) {
            ASSERT_GT(id, 0);
            track(id).play();
        }
        tracks().close(0);
        const mode_t now = umask(0027);
        EXPECT_EQ(now, mode_t(0027)) << std::oct << now;
    }
    umask(before);
}

TEST_F(AudioTrackTest, ManagerRules)
{
    // Only kAudioTrackVersion is accepted as a version, and names starting with "@" are refused
    // for create.
    EXPECT_EQ(tracks().create("x", 9), -240);
    EXPECT_EQ(tracks().create("@x", kAudioTrackVersion), -511);
    EXPECT_EQ(tracks().loadFromFile("", "x"), -511);
    // A missing file is refused with -768 for an .ogg as for a .wav, so the file's existence is
    // checked even where the data is not read at load.
    EXPECT_EQ(tracks().loadFromFile(file("missing.ogg"), "x"), -768);
    EXPECT_EQ(tracks().loadFromFile(file("missing.wav"), "x"), -768);
    EXPECT_EQ(tracks().getCount(), 0); // failed loads leave nothing behind

    // The type comes from the extension only.
    struct Case {
        const char* file;
        int type;
    };
    // Extensions are matched without regard to case, and an unknown extension or none at all gives
    // type 6. Each file holds "not read", which streamed loads accept because they do not read it
    // at load.
    for (const Case& c : { Case { "song.xm", 2 }, Case { "song.S3M", 2 }, Case { "song.OGG", 3 },
             Case { "song.mp3", 4 }, Case { "song.flac", 5 }, Case { "notes.txt", 6 }, Case { "noext", 6 } }) {
        const Tolvanex::string path = file(c.file);
        std::ofstream(path.c_str()) << "not read";
        const int id = tracks().loadFromFile(path, "", ATT_SFX, ALM_STREAM);
        ASSERT_GT(id, 0) << c.file;
        AudioInfo info;
        track(id).getInfo(nullptr, &info);
        EXPECT_EQ(info.type, c.type) << c.file;
        tracks().close(id);
    }
    // AUTO streams Ogg Vorbis without reading it now.
    std::filesystem::create_directories(m_dir.path() / "music");
    const Tolvanex::string theme = file("music/theme.OGG");
    std::ofstream(theme.c_str()) << "garbage";
    // Called with only a path, the load names the track after the file, without its folder or
    // extension.
    const int streamed = tracks().loadFromFile(theme);
    ASSERT_GT(streamed, 0);
    EXPECT_EQ(track(streamed).getName(), "theme");
    EXPECT_FALSE(track(streamed).play()); // only a play finds out

    // Memory loads accept reserved names.
    std::string bytes = TvzTest::readTvz(wav());
    // The extension "WAV" is stored lowercased, and a second load under the same reserved name
    // returns the open track.
    const int reserved = tracks().loadFromBuffer(bytes.data(), int(bytes.size()), "@sys/beep", "WAV");
    ASSERT_GT(reserved, 0);
    EXPECT_EQ(track(reserved).getName(), "@sys/beep");
    string ext;
    track(reserved).getInfo(&ext, nullptr);
    EXPECT_EQ(ext, "wav");
    EXPECT_EQ(tracks().loadFromBuffer(bytes.data(), int(bytes.size()), "@sys/beep", "wav"), reserved);
    // A null buffer, an empty name and an empty extension each have their own code. Bytes that are
    // not audio give -235.
    EXPECT_EQ(tracks().loadFromBuffer(nullptr, 10, "n", "wav"), -511);
    EXPECT_EQ(tracks().loadFromBuffer(bytes.data(), int(bytes.size()), "", "wav"), -510);
    EXPECT_EQ(tracks().loadFromBuffer(bytes.data(), int(bytes.size()), "n", ""), -509);
    EXPECT_EQ(tracks().loadFromBuffer("text", 4, "n", "wav"), -235);
    // Id 0 names no track.
    EXPECT_EQ(tracks().get(0), nullptr);
}

TEST_F(AudioTrackTest, StreamsThatHoldNoSoundSayWhyWhenPlayed)
{
    // The 8-byte PNG signature followed by 64 filler bytes is not audio in any format the decoders
    // know.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x01');
    struct Case {
        const char* label;
        const char* file;
        const char* bytes; // null: the file is gone by the time it plays
        size_t length;
        std::string why;
    };
    const Case cases[] = {
        { "a PNG named .wav", "picture.wav", png.data(), png.size(),
            "Audio data is in unknown/unsupported/corrupt format" },
        { "an empty file", "empty.wav", "", 0, "Audio data is in unknown/unsupported/corrupt format" },
        { "removed after loading", "gone.wav", nullptr, 0, "Couldn't open " },
    };
    LogCapture capture(m_engine->defaultLog());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Tolvanex::string path = file(c.file);
        TvzTest::writeFile(path.c_str(), std::string(c.bytes ? c.bytes : "", c.length));
        const int id = tracks().loadFromFile(path, "x", ATT_SFX, ALM_STREAM);
        ASSERT_GT(id, 0) << "a stream is accepted unread";
        if (!c.bytes)
            std::filesystem::remove(path.c_str());
        const std::string before = capture.text();
        EXPECT_FALSE(track(id).play());
        const std::string logged = capture.text().substr(before.size());
        // Only the head and the start of the decoder's reason are compared, because "Couldn't open
        // " continues with text of its own. Exactly two newlines in the new output, one leading
        // and one trailing, mean the warning is a single line.
        const std::string head = "\n[AudioTrack] Warning: Track 'x' could not be streamed from '" + std::string(path.c_str()) + "': ";
        EXPECT_EQ(logged.substr(0, head.size() + c.why.size()), head + c.why) << logged;
        EXPECT_EQ(TvzTest::countOf(logged, "\n"), 2) << "one line";
        EXPECT_TRUE(instances(id).empty());
        tracks().close(id);
    }
}

TEST_F(AudioTrackTest, TagOperationsUseExactTagValues)
{
    const Tolvanex::string path = wav(8000 * 5);
    const int music = tracks().loadFromFile(path, "m", ATT_MUSIC, ALM_LOAD);
    const int both = tracks().loadFromFile(path, "mb", eAudioTrackTag(3), ALM_LOAD);
    const int sfx = tracks().loadFromFile(path, "s", ATT_SFX, ALM_LOAD);
    for (int id : { music, both, sfx })
        ASSERT_TRUE(track(id).play(-1));
    // Pausing MUSIC pauses only the track tagged exactly MUSIC; tag 3 keeps playing.
    tracks().pauseTag(ATT_MUSIC);
    EXPECT_TRUE(MIX_TrackPaused(instances(music)[0]));
    EXPECT_TRUE(MIX_TrackPlaying(instances(both)[0]));
    tracks().resumeTag(ATT_MUSIC);
    EXPECT_TRUE(tracks().stopTag(ATT_MUSIC));
    EXPECT_EQ(playingCount(music), 0);
    EXPECT_EQ(playingCount(both), 1);
    EXPECT_EQ(playingCount(sfx), 1);
    // The All operations reach every remaining track, whatever its tag.
    EXPECT_TRUE(tracks().pauseAll());
    EXPECT_EQ(playingCount(both) + playingCount(sfx), 0);
    EXPECT_TRUE(tracks().resumeAll());
    EXPECT_EQ(playingCount(both) + playingCount(sfx), 2);
    EXPECT_TRUE(tracks().stopAll());
    EXPECT_EQ(playingCount(both) + playingCount(sfx), 0);
}

TEST_F(AudioTrackTest, ArchiveRoundTripAndSavedFiles)
{
    tracks().setKeepSourceData(true);
    // writeRamp returns an empty path when libsndfile cannot write Ogg Vorbis, which the assert
    // turns into a failure.
    const Tolvanex::string ogg = writeRamp(file("tune.ogg"), 8000, 8000, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    ASSERT_FALSE(ogg.empty());
    const int wave = tracks().loadFromFile(wav(), "wave", ATT_VOICE, ALM_LOAD);
    const int tune = tracks().loadFromFile(ogg, "tune", ATT_MUSIC, ALM_LOAD);
    ASSERT_GT(tune, 0);
    const Tolvanex::string archive = file("sounds.cdc");
    // An empty block name saves under the track's own name, "wave". The tune is saved as
    // "@music/tune", so no block named "tune" exists.
    ASSERT_EQ(track(wave).save(archive, ""), 0);
    ASSERT_EQ(track(tune).save(archive, "@music/tune"), 0);
    EXPECT_TRUE(tracks().exist(archive, "wave"));
    EXPECT_FALSE(tracks().exist(archive, "tune"));

    // "wave" is still open, so asking for a copy gives "wave_c2", and the tag saved with it comes
    // back as VOICE.
    const int waveBack = tracks().load(archive, "wave", 1);
    ASSERT_GT(waveBack, 0);
    EXPECT_EQ(track(waveBack).getName(), "wave_c2");
    EXPECT_EQ(track(waveBack).getTag(), ATT_VOICE);
    const int tuneBack = tracks().load(archive, "@music/tune");
    ASSERT_GT(tuneBack, 0) << tuneBack;
    EXPECT_EQ(track(tuneBack).getName(), "@music/tune");
    string ext;
    AudioInfo info;
    track(tuneBack).getInfo(&ext, &info);
    EXPECT_EQ(ext, "ogg");
    EXPECT_EQ(info.type, 3);
    EXPECT_EQ(info.frequency, 8000);
    EXPECT_TRUE(track(tuneBack).play());

    // The saved file takes the source's extension, whatever the caller wrote.
    ASSERT_EQ(track(tuneBack).saveToFile(file("x/y.wav")), 0);
    // The file is written as x/y.ogg, folder included, and holds exactly the bytes of the original
    // Ogg file.
    EXPECT_EQ(TvzTest::readTvz(file("x/y.ogg")), TvzTest::readTvz(ogg));
    EXPECT_EQ(track(tuneBack).saveToFile(""), -512);

    // Streamed tracks and tracks loaded without keeping have nothing to save.
    tracks().setKeepSourceData(false);
    const int bare = tracks().loadFromFile(wav(800, "bare.wav"), "bare", ATT_SFX, ALM_LOAD);
    LogCapture capture(m_engine->defaultLog());
    // Without kept source data there are no bytes to write, so saving to a file or to the archive
    // gives -255, with a log line for the file case.
    EXPECT_EQ(track(bare).saveToFile(file("bare.wav")), -255);
    EXPECT_NE(capture.text().find("Cannot save 'bare'"), std::string::npos);
    EXPECT_EQ(track(bare).save(archive, ""), -255);
    // Removing a name that is open under that name is refused with -255. An unknown archive id
    // gives -1792, unless the name is already open, in which case the open track is returned.
    EXPECT_EQ(tracks().remove(0, "other"), -1791);
    EXPECT_EQ(tracks().remove(0, "wave"), -255); // open under that name
    EXPECT_EQ(tracks().load(12345, "other"), -1792);
    EXPECT_EQ(tracks().load(12345, "wave"), wave); // the open track, nothing read
}

TEST_F(AudioTrackTest, DamagedBlocksAreRefused)
{
    tracks().setKeepSourceData(true);
    const Tolvanex::string wavFile = wav(800);
    const std::string image = TvzTest::readTvz(wavFile);
    ArchiveMgr& archives = *m_engine->main().IArchiveMgr();
    const int archiveId = archives.create(file("bad.cdc"), 0);
    ASSERT_GT(archiveId, 0);
    Archive& archive = *archives.get(archiveId);

    // Builds a block in the 1024-byte header layout with the WAV image after it. The source is cut
    // to 255 bytes, the size goes to offset 360 and type 1 to offset 364.
    auto header = [&](int32_t size, const std::string& source) {
        std::vector<uint8_t> bytes(1024 + image.size(), 0);
        bytes[0] = 10;
        memcpy(bytes.data() + 40, source.data(), std::min<size_t>(source.size(), 255));
        memcpy(bytes.data() + 360, &size, 4);
        const int32_t type = 1;
        memcpy(bytes.data() + 364, &type, 4);
        memcpy(bytes.data() + 1024, image.data(), image.size());
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    std::vector<Case> cases;
    // Refused: a size one byte past the image, a negative size, a block shorter than the 1024-byte
    // header, and a 16-byte size too small to decode. Accepted: the 300-character source and the
    // source with folders in its extension.
    cases.push_back({ "beyond", header(int32_t(image.size()) + 1, "a.wav"), false });
    cases.push_back({ "negative", header(-5, "a.wav"), false });
    cases.push_back({ "short", std::vector<uint8_t>(1000, 0), false });
    cases.push_back({ "garbage", header(16, "a.wav"), false });
    cases.push_back({ "unterminated", header(int32_t(image.size()), std::string(300, 'n')), true });
    cases.push_back({ "slashed", header(int32_t(image.size()), "sound.x/../../y"), true });
    for (Case& c : cases) {
        Archive::Block block = blockOf(c.bytes, c.name);
        ASSERT_EQ(archive.blockAdd(block), 0) << c.name;
        const int id = tracks().load(archiveId, c.name);
        EXPECT_EQ(id > 0, c.loads) << c.name << " " << id;
    }
    // Two of the six blocks loaded, and no failed load left a track behind.
    EXPECT_EQ(tracks().getCount(), 2);

    const int unterminated = tracks().load(archiveId, "unterminated");
    string ext;
    track(unterminated).getInfo(&ext, nullptr);
    EXPECT_EQ(ext, "unknown");
    // A source whose extension holds folders saves under the caller's name with the type's default.
    const int slashed = tracks().load(archiveId, "slashed");
    // The file is written to out/t.wav with the image's exact bytes, and no t.x is created.
    ASSERT_EQ(track(slashed).saveToFile(file("out/t.wav")), 0);
    EXPECT_EQ(TvzTest::readTvz(file("out/t.wav")), image);
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "out" / "t.x"));
}

} // namespace
