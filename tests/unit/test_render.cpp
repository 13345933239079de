// The render's parts that need no Pd: the command line, Pd's number syntax,
// the patch builder and the patch, Pd's log, the pacing, the containers it
// mends, the stage folder, and the feeder of an engine that is fed.
#include "feeder.h"
#include "options.h"
#include "pd_engine.h"
#include "pd_patch.h"
#include "progress.h"
#include "report.h"
#include "soundfile.h"
#include "stage.h"
#include "wav.h"
#include "temp_dir.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

using namespace render;

namespace {

// Splits at runs of white space, so an empty or blank line gives an empty vector. The patch test
// indexes the words directly and relies on each line of the patch having enough of them.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// A file that cannot be opened reads as empty, the same as an empty file, so a caller must check
// the size before it indexes into the bytes.
std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Appends the low bytes of v, least significant first: 44100 is 0xAC44, so four bytes come out as
// 44 AC 00 00. More than 4 bytes would shift a 32-bit value by 32 or more, which is undefined.
void put_le(std::vector<unsigned char> &b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        b.push_back((unsigned char)(v >> (8 * i)));
}

// Pd's WAV stream header: RIFF, an extensible fmt chunk of CHANNELS, an
// odd-sized chunk (its pad byte), then data, sizes as Pd leaves them.
std::vector<unsigned char> pd_header(uint16_t channels, bool extensible = true)
{
    // The header ends right after the data chunk's size field, so its length is where the samples
    // start and its last four bytes are the data size. Extensible it is 12 + 48 + 12 + 8 = 80
    // bytes, plain 12 + 24 + 12 + 8 = 56.
    std::vector<unsigned char> b;
    auto tag = [&](const char *t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF"), put_le(b, 0xffffffff, 4), tag("WAVE");
    // The fmt chunk's size and tag go together: 40 bytes with tag 0xfffe for extensible, 16 bytes
    // with tag 3, IEEE float, for the plain form.
    tag("fmt "), put_le(b, extensible ? 40 : 16, 4), put_le(b, extensible ? 0xfffe : 3, 2);
    put_le(b, channels, 2), put_le(b, 44100, 4), put_le(b, 44100 * 4 * channels, 4);
    put_le(b, 4 * channels, 2), put_le(b, 32, 2);
    if (extensible)
    {
        // cbSize, valid bits, the mask (none yet), the IEEE float subtype's GUID
        static const unsigned char ieee_float[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
        put_le(b, 22, 2), put_le(b, 32, 2), put_le(b, 0, 4), b.insert(b.end(), ieee_float, ieee_float + 16);
    }
    // The size field says 3 but 4 bytes follow, as RIFF pads chunks to an even length. A parser
    // that steps by the bare size lands one byte before "data" and misses it.
    tag("odd "), put_le(b, 3, 4), b.insert(b.end(), 4, 0); // 3 bytes and a pad
    tag("data"), put_le(b, 0, 4);
    return b;
}

} // namespace

TEST(RenderOptions, ParsesWhatTheUsersWrite)
{
    // The rows also pin the finer rules: a lone name is OUT, the last of two --knee options wins,
    // a value may begin with a dash or be empty, "--" ends the options, and a single "-" counts as
    // a file name.
    struct Case
    {
        std::vector<std::string> args;
        std::string knee, cut, in, out;
        int bits;
        bool mute;
    } cases[] = {
        {{"in.wav", "out.wav"}, "0.1", "0.3", "in.wav", "out.wav", 32, false},
        {{"out.wav"}, "0.1", "0.3", "", "out.wav", 32, false},
        {{"--knee", "0.2", "--cut=0.9", "--bits", "16", "--mute", "a.wav", "b.aif"}, "0.2", "0.9", "a.wav", "b.aif", 16, true},
        {{"--bits=24", "--", "-in.wav", "--out.wav"}, "0.1", "0.3", "-in.wav", "--out.wav", 24, false},
        {{"--knee=k.wav", "--knee", "-1", "x.caf"}, "-1", "0.3", "", "x.caf", 32, false},
        {{"-", "--cut", ""}, "0.1", "", "", "-", 32, false},
    };
    for (const Case &c : cases)
    {
        Options o = parse_options(c.args);
        EXPECT_EQ(o.knee, c.knee) << c.args[0];
        EXPECT_EQ(o.cut, c.cut) << c.args[0];
        EXPECT_EQ(o.in, c.in) << c.args[0];
        EXPECT_EQ(o.out, c.out) << c.args[0];
        EXPECT_EQ(o.bits, c.bits) << c.args[0];
        EXPECT_EQ(o.mute, c.mute) << c.args[0];
    }
    // Help wins over an unknown option that follows it, and needs no file names, so neither line
    // may throw.
    EXPECT_TRUE(parse_options({"in.wav", "--help", "--nonsense"}).help);
    EXPECT_TRUE(parse_options({"-h"}).help);
}

TEST(RenderOptions, RefusesABadCommandLineWithExitTwo)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string msg;
    } cases[] = {
        {{"in.wav", "out.wav", "--loud"}, "unknown option --loud (try render --help)"},
        {{"in.wav", "out.wav", "--knee"}, "--knee needs a value (try render --help)"},
        {{"in.wav", "out.wav", "--bits", "8"}, "--bits wants 16, 24 or 32, not '8' (try render --help)"},
        {{"--bits=32.0", "out.wav"}, "--bits wants 16, 24 or 32, not '32.0' (try render --help)"},
        {{"a", "b", "c"}, "wants [IN] OUT, got 3 file names (try render --help)"},
        {{}, "wants [IN] OUT, got 0 file names (try render --help)"},
        {{"--mute=1", "out.wav"}, "unknown option --mute=1 (try render --help)"},
    };
    // The expected message labels a failure here, not the first argument as above, because one row
    // has no arguments and args[0] would be out of range.
    for (const Case &c : cases)
    {
        try
        {
            parse_options(c.args);
            // Reached only if nothing was thrown. ADD_FAILURE records the failure and lets the
            // remaining rows run.
            ADD_FAILURE() << "accepted: " << c.msg;
        }
        catch (const Failure &f)
        {
            EXPECT_EQ(f.code, 2);
            EXPECT_EQ(f.msg, c.msg);
        }
    }
}

TEST(RenderPdNumber, JudgesAWordAsPdsReaderDoes)
{
    // With these zeros a word passes 1000 characters while its value stays ordinary: "0.", 1090
    // zeros and "5e1100" is 5e9, and "1", 1090 zeros and "e-1100" is 1e-10. Both must be refused
    // for their length alone. The rows of exactly 1000 characters show that the limit itself is
    // still allowed.
    std::string zeros(1090, '0');
    struct Case
    {
        std::string word;
        PdNumber verdict;
        float value;
    } cases[] = {
        {"0.25", PdNumber::ok, 0.25f},
        {"-1", PdNumber::ok, -1},
        {".5", PdNumber::ok, 0.5f},
        {"-.5", PdNumber::ok, -0.5f},
        {"1.", PdNumber::ok, 1},
        {"2e-3", PdNumber::ok, 2e-3f},
        {"1E+2", PdNumber::ok, 100},
        {"1.e2", PdNumber::ok, 100},
        {"0", PdNumber::ok, 0},
        {"-0", PdNumber::ok, 0},
        {"0e-400", PdNumber::ok, 0},
        {"0.000e999", PdNumber::ok, 0},
        {"3.4e38", PdNumber::ok, 3.4e38f},
        {"1e-40", PdNumber::ok, 1e-40f}, // a subnormal, not 0
        {"+0.5", PdNumber::no, 0},
        {"0.5x", PdNumber::no, 0},
        {"inf", PdNumber::no, 0},
        {"-inf", PdNumber::no, 0},
        {"nan", PdNumber::no, 0},
        {"0x10", PdNumber::no, 0},
        {"1e", PdNumber::no, 0},
        {"1e+", PdNumber::no, 0},
        {".", PdNumber::no, 0},
        {"-", PdNumber::no, 0},
        {".e1", PdNumber::no, 0},
        {"--1", PdNumber::no, 0},
        {"1.2.3", PdNumber::no, 0},
        {"", PdNumber::no, 0},
        {"1 ", PdNumber::no, 0},
        {"1e400", PdNumber::too_big, 0},
        {"-3.5e38", PdNumber::too_big, 0},
        {"1e-50", PdNumber::too_small, 0},
        {"1e-400", PdNumber::too_small, 0}, // below a double's range: strtod says 0
        {"-0.0001e-396", PdNumber::too_small, 0},
        // Pd cuts a word at 1000 characters: these would read as 0 and as inf
        {"0." + zeros + "5e1100", PdNumber::too_long, 0},
        {"1" + zeros + "e-1100", PdNumber::too_long, 0},
        {std::string(1000, '1'), PdNumber::too_big, 0},
        {std::string(1001, '1'), PdNumber::too_long, 0},
        {"0." + std::string(997, '0') + "1", PdNumber::too_small, 0},
        {"0." + std::string(998, '0'), PdNumber::ok, 0}, // 1000 characters
    };
    for (const Case &c : cases)
    {
        // No row expects -99, so a verdict of ok that leaves v unset fails the comparison below.
        float v = -99;
        // The label is cut to 40 characters and gives the length instead, since some words run to
        // a thousand characters or more.
        EXPECT_EQ(pd_number(c.word, v), c.verdict) << c.word.substr(0, 40) << " (" << c.word.size() << " chars)";
        if (c.verdict == PdNumber::ok)
        {
            // This compares as floats, where -0 equals 0, so the "-0" row does not check the sign.
            EXPECT_EQ(v, c.value) << c.word;
        }
    }
}

TEST(RenderCanvas, CountsBoxesByName)
{
    Canvas inner("inner");
    inner.obj("a", "inlet~").obj("b", "outlet~").connect("a", 0, "b", 0);
    Canvas top;
    top.obj("x", "osc~ 440").sub("sub", inner).msg("m", "\\; pd dsp 1").obj("y", "dac~");
    // Boxes are wired by name and written by index in order of creation: x is 0, sub 1, m 2 and y
    // 3. Were the two inner boxes counted in this canvas, y would become 5 and the connect lines
    // expected below would not match.
    top.connect("x", 0, "sub", 0).connect("sub", 0, "y", 1).connect("m", 0, "y", 0);
    std::string t = top.text();
    // rfind with position 0 can match only at the start, so this tests that the text begins with
    // the canvas line.
    EXPECT_EQ(t.rfind("#N canvas 0 50 450 300 12;\n", 0), 0u);
    // the subpatch is one box of the top canvas, its own boxes counted apart
    EXPECT_NE(t.find("#X connect 0 0 1 0;\n"), std::string::npos) << t;
    EXPECT_NE(t.find("#X connect 1 0 3 1;\n"), std::string::npos) << t;
    EXPECT_NE(t.find("#X connect 2 0 3 0;\n"), std::string::npos) << t;
    size_t restore = t.find("#X restore");
    EXPECT_LT(t.find("#N canvas 0 50 450 300 inner 0;\n#X obj"), restore);
    EXPECT_LT(t.find("#X connect 0 0 1 0;\n"), restore); // the inner one, inside it
    EXPECT_NE(t.find(" pd inner;\n"), std::string::npos);
    EXPECT_NE(t.find("#X msg "), std::string::npos);
    // A wire to a name that was not added and a second box under a taken name are both programming
    // errors, reported as logic_error and not as the user-facing Failure.
    EXPECT_THROW(top.connect("x", 0, "nothing", 0), std::logic_error);
    EXPECT_THROW(top.obj("x", "f"), std::logic_error);
}

// The patch for a sound, read back as Pd reads its lines: every wire ends
// at a box of its canvas, and each velkor~ gets its channel, knee, cut and
// the mute, and feeds [writesf~].
TEST(RenderPdPatch, WiresOneVelkorPerChannel)
{
    for (uint32_t channels : {1u, 2u, 64u})
        for (bool knee_file : {false, true})
        {
            render::Setup s;
            s.channels = channels, s.rate = 48000, s.frames = 1000000;
            s.knee.file = knee_file, s.knee.text = "k.wav";
            s.cut.text = "0.3";
            Pacing p = pacing_for(channels, 48000, s.frames);
            std::string patch = pd_patch(s, p, "in.wav", "knee.wav", "cut.wav");
            std::istringstream in(patch);
            // This is a stack: a "#N" line opens a canvas and a restore line closes it. The index
            // of a box in its vector is the number that the connect lines of that canvas use.
            std::vector<std::vector<std::string>> canvases; // the boxes' words, per open canvas
            std::map<std::string, int> velkor_inlets;        // "index:inlet" of the engine's velkor~s
            int velkors = 0, writers = 0;
            for (std::string line; std::getline(in, line);)
            {
                // Drops the last character, the semicolon that ends a record, so that the last
                // word compares cleanly and an inlet number is only digits.
                std::vector<std::string> w = words(line.substr(0, line.size() - 1));
                if (w[0] == "#N")
                    canvases.emplace_back();
                else if (w[1] == "restore")
                {
                    // The closed subpatch becomes a single box of its parent, added at the point
                    // of the restore line. Without that entry each later box in the parent would
                    // be numbered one too low.
                    canvases.pop_back();
                    canvases.back().push_back("pd");
                }
                else if (w[1] == "obj" || w[1] == "msg")
                {
                    // The words of a box line are "#X", the kind, x, y and then the content, so
                    // w[4] is an object's name. A message box takes up an index too, and is
                    // entered as "msg" whatever it says.
                    canvases.back().push_back(w[1] == "obj" ? w[4] : "msg");
                    velkors += w[4] == "velkor~";
                    writers += w[4] == "writesf~";
                }
                else if (w[1] == "connect")
                {
                    auto &boxes = canvases.back();
                    // A connect line reads source box, outlet, target box, inlet in words 2 to 5.
                    // The bounds are checked against the boxes read so far, so a wire must come
                    // after both of its ends.
                    size_t from = std::stoul(w[2]), to = std::stoul(w[4]);
                    ASSERT_LT(from, boxes.size()) << line;
                    ASSERT_LT(to, boxes.size()) << line;
                    // Counts the wires into each inlet. The key leaves out the canvas, so velkor~
                    // boxes with the same index in two canvases would share keys and the total of
                    // three per channel below would fall short.
                    if (boxes[to] == "velkor~")
                        velkor_inlets[w[4] + ":" + w[5]]++;
                    if (boxes[from] == "velkor~")
                    {
                        EXPECT_EQ(boxes[to], "writesf~") << line;
                    }
                }
            }
            EXPECT_EQ(velkors, (int)channels);
            EXPECT_EQ(writers, 1);
            // inlet 0: its channel and the mute; 1: the knee; 2: the cut
            EXPECT_EQ(velkor_inlets.size(), 3 * channels);
            // The last character of the key is the inlet. Inlet 0 must have exactly two wires, as
            // the channel and the mute share it, and the others exactly one, so a doubled wire
            // fails as well as a missing one.
            for (auto &[at, n] : velkor_inlets)
                EXPECT_EQ(n, at.back() == '0' ? 2 : 1) << at;
            EXPECT_NE(patch.find("writesf~ " + std::to_string(channels) + " " + std::to_string(p.buffer)),
                      std::string::npos);
            // Both sides are truth values: the message that opens the knee file must be there when
            // the knee is a file, and absent when it is a number.
            EXPECT_EQ(patch.find("velkor-knee open knee.wav") != std::string::npos, knee_file);
            EXPECT_NE(patch.find("sig~ 0.3"), std::string::npos);
            EXPECT_NE(patch.find("file handle"), std::string::npos);
            EXPECT_NE(patch.find("metro " + std::to_string(p.period_ms)), std::string::npos);
        }
}

// Pd's [writesf~] buffer must take what Pd runs ahead, with the writer's
// 64 KB to spare, and the credit a period at a time, within the FIFO's room.
TEST(RenderPacing, KeepsPdWithinItsBuffer)
{
    for (uint32_t channels : {1u, 2u, 8u, 64u})
        for (uint32_t rate : {8000u, 44100u, 192000u, 1536000u})
            for (uint64_t frames : {1ull, 1000ull, 1ull << 20, 1ull << 32})
            {
                // The grid covers both ends. 64 channels at 1536000 Hz make about 393 MB a second,
                // so even the largest buffer, 16 MiB, holds only some 43 ms. One channel at 8000
                // Hz makes 32000 bytes a second, so the 64 KiB floor on the lead is about 2
                // seconds.
                Pacing p = pacing_for(channels, rate, frames);
                // Bytes per frame, at 4 bytes for each float sample. The lead is counted in frames
                // and the buffer in bytes, so the lead is multiplied by this before the two are
                // compared.
                uint64_t frame = 4ull * channels;
                EXPECT_LE(p.buffer, 16u << 20);
                EXPECT_GE(p.buffer, 512u << 10);
                // The lead may fill at most half of the buffer. At 64 channels a frame is 256
                // bytes, so with a 16 MiB buffer that is 32768 frames.
                EXPECT_LE(p.ahead * frame, p.buffer / 2);
                EXPECT_GE(p.ahead * frame, 64u << 10);
                EXPECT_GE(p.period_ms, 1);
                EXPECT_LE(p.period_ms, 100);
                EXPECT_GT(p.period_frames, 0);
                // Dividing as double means a period of zero frames gives infinity or NaN, which
                // fails this check instead of stopping the test program.
                EXPECT_LT((double)p.ahead / p.period_frames, 4096.0) << "credit bytes beyond a FIFO's room";
            }
}

TEST(RenderPdLog, OneRuleForWhatWentWrong)
{
    // Several rows fix which cause wins when a log holds more than one: out of memory comes before
    // a box that could not be created, and that before a [writesf~] error. The box is named by the
    // line ahead of "... couldn't create", with any "verbose(n): " prefix removed. An empty fault
    // means that nothing went wrong.
    struct Case
    {
        std::string log, fault;
    } cases[] = {
        {"", ""},
        {"velkor~ by the velkor developers\n", ""},
        {"warning: something\n", ""},
        {"velkor~\n... couldn't create\n", "Pd could not create velkor~: is it built in B?"},
        {"error: writesf~: o.wav: File too large\n", "O: Pd could not write its part of it (see above; the disk full, or a file size limit?)"},
        {"error: readsf~: in.wav: No such file\n", "Pd reported an error while rendering I (see above)"},
        {"error: writesf~: x\nvelkor~ ... couldn't create\n", "Pd could not create velkor~: is it built in B?"},
        // under a memory limit it is [writesf~]'s buffer, not velkor~
        {"pd: getbytes() failed -- out of memory\nverbose(0): writesf~ 8 8e+06\nverbose(1): ... couldn't create\n",
         "Pd ran out of memory while rendering I (a memory limit, ulimit -v?)"},
        {"verbose(0): writesf~ 8 8e+06\nverbose(1): ... couldn't create\n", "Pd could not create [writesf~ 8 8e+06] (see above)"},
        {"verbose(0): velkor~\nverbose(1): ... couldn't create\n", "Pd could not create velkor~: is it built in B?"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pd_log_fault(c.log, "B", "I", "O"), c.fault) << c.log;
}

TEST(RenderWav, FindsWherePdsSamplesStart)
{
    std::vector<unsigned char> h = pd_header(2);
    // The result is the offset just past the data chunk's header, here the whole 80 bytes. The two
    // other outcomes share the return type: 0 asks for more bytes, and SIZE_MAX says that more
    // bytes will not help.
    EXPECT_EQ(wav_data_start(h, 2), h.size());
    EXPECT_EQ(wav_data_start(h, 3), SIZE_MAX) << "another channel count";
    // The cuts fall at nothing, inside the RIFF header, right after it, inside the fmt chunk, and
    // one byte short of the end. A reader that takes the header in pieces must get 0 for each of
    // them, not a refusal.
    for (size_t n : {0ul, 11ul, 12ul, 40ul, h.size() - 1})
        EXPECT_EQ(wav_data_start({h.begin(), h.begin() + (long)n}, 2), 0u) << n << " bytes: more are needed";
    std::vector<unsigned char> riff = h;
    // RIFX marks the big-endian form of RIFF. The header is complete, so the answer has to be a
    // refusal and not a request for more.
    std::memcpy(riff.data(), "RIFX", 4);
    EXPECT_EQ(wav_data_start(riff, 2), SIZE_MAX);
    std::vector<unsigned char> plain = pd_header(1, false);
    EXPECT_EQ(wav_data_start(plain, 1), plain.size());
}

TEST(RenderWav, ChannelMaskOfASpeakerLayout)
{
    // A WAV mask says which speakers are present but not their order, which is fixed as the order
    // of the bits. So right before left, or left twice, has no mask. The eight-speaker row sums to
    // 0x3f for the first six plus 0x200 and 0x400 for the sides, 0x63f. An empty map is accepted
    // with mask 0.
    struct Case
    {
        std::vector<int> map;
        bool ok;
        uint32_t mask;
    } cases[] = {
        {{}, true, 0},
        {{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT}, true, 0x3},
        {{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
         true, 0x63f},
        {{SF_CHANNEL_MAP_TOP_REAR_RIGHT}, true, 1u << 17},
        {{SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LEFT}, false, 0},
        {{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_LEFT}, false, 0},
        {{SF_CHANNEL_MAP_MONO}, false, 0},
        {{SF_CHANNEL_MAP_AMBISONIC_B_W}, false, 0},
    };
    for (const Case &c : cases)
    {
        // No row expects 12345, so an accepted map whose mask was not written shows up, including
        // the empty one that must set 0.
        uint32_t mask = 12345;
        EXPECT_EQ(wav_mask(c.map, mask), c.ok) << c.map.size();
        if (c.ok)
        {
            EXPECT_EQ(mask, c.mask);
        }
    }
}

// Pd's file as Pd leaves it (sizes unset, frames past the end) becomes
// OUT: cut to its frames, sizes, mask and the fact chunk's frames written.
TEST(RenderWav, FinishesPdsFileInPlace)
{
    TempDir dir;
    for (bool extensible : {true, false})
        for (uint64_t frames : {0ull, 1ull, 1000ull})
        {
            std::vector<unsigned char> head = pd_header(2, extensible);
            size_t data_at = head.size();
            std::vector<unsigned char> file = head;
            // Writes 300 frames more than are wanted, 2400 bytes to be cut off. Each sample is its
            // own index as raw bits, so a shift or a swap changes the bytes compared below.
            for (uint64_t i = 0; i < (frames + 300) * 2; i++)
                put_le(file, (uint32_t)i, 4);
            std::string path = dir.path + "/pd.wav";
            // The temporary stream is closed at the end of this statement, so the whole file is on
            // hand before finish_wav opens it.
            std::ofstream(path, std::ios::binary).write((const char *)file.data(), (long)file.size());
            std::string why;
            ASSERT_TRUE(finish_wav(path, head, data_at, frames, 8, extensible ? 0x3 : 0, why)) << why;
            std::vector<unsigned char> got = read_file(path);
            // This must stop the test on failure, since the checks below index into the bytes.
            // With 1000 frames and the extensible header the file is 80 + 8000 = 8080 bytes, the
            // RIFF size 8072 and the data size 8000.
            ASSERT_EQ(got.size(), data_at + frames * 8);
            EXPECT_EQ(le32(&got[4]), got.size() - 8);
            EXPECT_EQ(le32(&got[data_at - 4]), frames * 8);
            if (extensible)
            {
                // The mask sits 20 bytes into the fmt chunk's body, after 16 bytes of basic
                // fields, cbSize and the valid bits. The 12 is the RIFF header and the 8 the
                // chunk's own header.
                EXPECT_EQ(le32(&got[12 + 8 + 20]), 0x3u);
            }
            EXPECT_EQ(std::memcmp(got.data() + data_at, file.data() + data_at, frames * 8), 0);
            soundfile::Info info;
            ASSERT_TRUE(soundfile::info(path, info, why)) << why;
            EXPECT_EQ(info.frames, frames);
            EXPECT_EQ(info.channels, 2u);
        }
    // a layout, but Pd's header has no room for it
    std::vector<unsigned char> head = pd_header(2, false);
    std::string path = dir.path + "/plain.wav", why;
    std::ofstream(path, std::ios::binary).write((const char *)head.data(), (long)head.size());
    // The same plain header was accepted above with mask 0. Only a mask that is not zero needs the
    // extensible fields, and then the call must fail rather than drop the layout.
    EXPECT_FALSE(finish_wav(path, head, head.size(), 0, 8, 0x3, why));
    EXPECT_EQ(why, "Pd's header has no room for the speaker layout");
    EXPECT_FALSE(finish_wav(dir.path + "/none.wav", head, head.size(), 0, 8, 0, why));
}

// libsndfile's float AIFF of a few frames claims more, padded with zeros
// or a second SSND chunk; mended, it holds exactly what was written, and a
// right AIFF (PCM, or a longer one) is not touched.
TEST(RenderWav, MendsLibsndfilesShortAiff)
{
    TempDir dir;
    for (int bits : {32, 16, 24})
        for (uint32_t channels : {1u, 3u})
            for (size_t frames : {0ul, 1ul, 2ul, 3ul, 4ul, 5ul, 100ul})
            {
                std::string path = dir.path + "/x.aiff", err;
                std::vector<float> v(frames * channels);
                // The values run from just above 0 up to 0.25 and none is zero, so padding zeros
                // cannot pass for samples. With no frames the loop does not run, and there is no
                // division by zero.
                for (size_t i = 0; i < v.size(); i++)
                    v[i] = 0.25f * (float)(i + 1) / (float)v.size();
                auto s = soundfile::Stream::create(path, channels, 44100, err, bits);
                // The chain skips the write when there are no frames but still closes the stream,
                // which must happen before the file is read back and mended.
                ASSERT_TRUE(s && (frames == 0 || s->write(v.data(), frames, err)) && s->close(err)) << err;
                // Taken before the mending, to show further down that a file that was right
                // already stays the same byte for byte.
                std::vector<unsigned char> before = read_file(path);
                // The third argument is bytes per frame: 3 channels at 24 bits give 3 * 24 / 8 =
                // 9.
                ASSERT_TRUE(mend_aiff(path, frames, channels * (uint32_t)bits / 8, err)) << err;
                soundfile::Sound back;
                ASSERT_TRUE(soundfile::read(path, back, err)) << err;
                EXPECT_EQ(back.frames(), frames) << bits << "-bit, " << channels << " channels, " << frames << " frames";
                EXPECT_EQ(back.channels, channels);
                // Only 32-bit float gives the samples back exactly, as 16 and 24 bits round them.
                // The shorter length bounds the loop because the frame check above does not stop
                // the test when it fails.
                for (size_t i = 0; bits == 32 && i < std::min(v.size(), back.samples.size()); i++)
                {
                    EXPECT_EQ(back.samples[i], v[i]);
                }
                uint64_t claimed = 0, held = 0;
                ASSERT_TRUE(soundfile::frames_in_header(path, channels * (uint32_t)bits / 8, claimed, held));
                EXPECT_EQ(claimed, frames);
                EXPECT_EQ(held, frames) << bits << "-bit, " << channels << " channels, " << frames << " frames";
                // Float files of 0 to 5 frames are left out, since those are the ones that mending
                // may rewrite.
                if (bits != 32 || frames == 100)
                {
                    EXPECT_EQ(read_file(path), before) << "a right AIFF changed: " << bits << "-bit, " << channels << " channels, " << frames << " frames";
                }
            }
    std::string err;
    EXPECT_FALSE(mend_aiff(dir.path + "/none.aiff", 0, 4, err));
    std::ofstream(dir.path + "/bad.aiff") << "RIFF....WAVE";
    EXPECT_FALSE(mend_aiff(dir.path + "/bad.aiff", 0, 4, err));
}

// A stage folder as a render that was killed leaves it: made by a Stage in
// a process that ends without removing it.
std::string stale_stage(const std::string &dir)
{
    // The pipe brings the folder's path back from the child, which alone knows it. An empty string
    // means that it could not be made, and callers check for that.
    int p[2];
    if (pipe(p) != 0)
        return "";
    pid_t pid = fork();
    if (pid == 0)
    {
        // Allocated and not deleted, and the child leaves through _exit, so the destructor that
        // would remove the folder does not run.
        Stage *s = new Stage(dir, "out.wav");
        std::ofstream(s->file("pd.wav")) << "half made";
        // A folder within the folder, so that removing a stale stage has to go deeper than one
        // level.
        mkdir(s->file("profile").c_str(), 0700);
        std::ofstream(s->file("profile/cache")) << "an engine's own folder";
        ssize_t n = write(p[1], s->path().data(), s->path().size());
        _exit(n > 0 ? 0 : 1);
    }
    // The parent must close its own writing end. Otherwise, if the child ended without writing,
    // the read below would wait for ever instead of returning 0.
    close(p[1]);
    char buf[4096];
    ssize_t n = read(p[0], buf, sizeof buf);
    close(p[0]);
    // Waits until the child has really ended. A caller that got the path earlier could find the
    // folder still held by a running process, and so not yet stale.
    waitpid(pid, nullptr, 0);
    return n > 0 ? std::string(buf, (size_t)n) : "";
}

bool exists(const std::string &path)
{
    // lstat looks at the name itself, so a symbolic link counts as existing whether or not its
    // target does.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A stage folder is removed with its render: a later render removes one
// whose render is gone, and never one that is held, or not yet marked, or
// only named like one.
TEST(RenderStage, RemovesOnlyTheFoldersOfRendersThatAreGone)
{
    TempDir dir;
    // a copy of a render's mark, in a folder others may write into
    std::string copy = stale_stage(dir.path), open_mode = dir.path + "/" + stage_prefix + "opened";
    ASSERT_EQ(mkdir(open_mode.c_str(), 0777), 0);
    // Without -r, cp copies the plain files and passes over the profile folder, and its complaint
    // about that is discarded. The -p keeps modes and times, so the copies look like the
    // originals.
    std::system(("cp -p '" + copy + "'/* '" + open_mode + "' 2>/dev/null").c_str());
    // The mode given to mkdir is reduced by the umask, so it is set again here to make the folder
    // writable by everyone.
    chmod(open_mode.c_str(), 0777);
    // Making this second stage also clears the first, because a Stage removes stale folders as it
    // is created. That is why the first one had to be copied before this line, and why it is
    // expected to be gone just below.
    std::string stale = stale_stage(dir.path), fresh = dir.path + "/" + stage_prefix + "fresh1";
    ASSERT_FALSE(stale.empty());
    ASSERT_TRUE(exists(stale + "/pd.wav"));
    EXPECT_FALSE(exists(copy)) << "a stale folder stays";
    ASSERT_EQ(mkdir(fresh.c_str(), 0700), 0);
    // folders that bear the name, each with the file an older render wrote
    // and one of the user's
    std::string other = dir.path + "/.other", users = dir.path + "/" + stage_prefix + "x";
    // The three names differ in how close they come: one lacks the prefix, one has it with a
    // single letter after it, and this one has the prefix and six characters, the exact form of a
    // real stage.
    std::string named = dir.path + "/" + stage_prefix + "abcdef";
    for (const std::string &d : {other, users, named})
    {
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
        std::ofstream(d + "/owner").flush();
    }
    for (const std::string &d : {fresh, other, users, named, open_mode})
        std::ofstream(d + "/mine.wav") << "the user's";
    std::string live_path;
    {
        // Creating this Stage is itself the later render's clean-up: the checks that follow come
        // before any direct call to remove_stale_stages.
        Stage live(dir.path, "out.wav");
        live_path = live.path();
        EXPECT_EQ(live.path().rfind(dir.path + "/" + stage_prefix, 0), 0u);
        EXPECT_EQ(live.path().size(), dir.path.size() + 1 + std::strlen(stage_prefix) + 6);
        EXPECT_FALSE(exists(stale)) << "the stale folder stays";
        for (const std::string &d : {fresh, other, users, named, open_mode})
            EXPECT_TRUE(exists(d + "/mine.wav")) << d << ": a folder not a stale render's was emptied";
        std::ofstream(live.file("pd.wav")) << "in the making";
        // Called while this very process holds a stage, which must survive although its folder has
        // the right name and mark.
        remove_stale_stages(dir.path);
        EXPECT_TRUE(live.present()) << "a live render's folder was removed";
    }
    EXPECT_FALSE(exists(live_path)) << "a Stage's folder outlives it";
    EXPECT_TRUE(exists(fresh)) << "a folder not yet marked was removed";
    EXPECT_THROW(Stage(dir.path + "/nowhere", "o.wav"), Failure);
    // Giving a folder to another user takes root, so this part is passed over otherwise. The
    // folder is stale in every other way, which leaves its owner as the reason to keep it.
    if (geteuid() == 0)
    {
        // another user's stale folder, as root finds it in a shared folder
        std::string theirs = stale_stage(dir.path);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        remove_stale_stages(dir.path);
        EXPECT_TRUE(exists(theirs + "/pd.wav")) << "another user's folder was emptied";
    }
}

// Anyone who may write OUT's folder may swap a stage folder for a link to
// another folder, again and again, while it is removed: a stale one by a
// later render, and a render's own as it ends.  Nothing in that other
// folder is ever touched.
TEST(RenderStage, CleanUpNeverFollowsAFolderSwappedForALink)
{
#ifndef __linux__
    GTEST_SKIP() << "renameat2 is Linux's";
#else
    TempDir dir;
    std::string victim = dir.path + "/victim", link = dir.path + "/link";
    ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
    // The target is relative, so it resolves beside the link, and it still does after the link has
    // taken the stage's name in the same folder.
    ASSERT_EQ(symlink("victim", link.c_str()), 0);
    const int files = 20;
    for (int i = 0; i < files; i++)
        std::ofstream(victim + "/f" + std::to_string(i)) << i;
    for (bool live : {false, true})
    {
        // Each of the two modes gets 2.5 seconds or 3000 rounds, whichever ends first, as the
        // fault looked for depends on timing and one round proves little.
        double until = now() + 2.5;
        int rounds = 0;
        for (; rounds < 3000 && now() < until; rounds++)
        {
            // An optional lets the test destroy the Stage at a chosen moment, by reset() below,
            // while the other process is swapping.
            std::optional<Stage> own;
            if (live)
                own.emplace(dir.path, "out.wav"), std::ofstream(own->file("pd.wav")) << "in the making";
            std::string stage = live ? own->path() : stale_stage(dir.path);
            ASSERT_FALSE(stage.empty());
            int started[2];
            ASSERT_EQ(pipe(started), 0);
            pid_t swapper = fork();
            if (swapper == 0)
            {
                for (int i = 0;; i++)
                {
                    // The exchange is atomic, so the stage's name changes straight from folder to
                    // link and back, with no moment in between when it is missing. Should one of
                    // the names be gone, the call fails and the loop just goes on.
                    renameat2(AT_FDCWD, stage.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
                    // One byte is sent after the second exchange, when both names are back where
                    // they began, so that clean-up starts against a swapper already at work.
                    if (i == 1 && write(started[1], "", 1) < 0)
                        _exit(1);
                }
            }
            // once it swaps
            char c;
            // With the parent's writing end closed, a swapper that died early makes the read
            // return 0 and fail the check, instead of hanging the test.
            close(started[1]);
            ASSERT_EQ(read(started[0], &c, 1), 1);
            close(started[0]);
            if (live)
                own.reset();
            else
                remove_stale_stages(dir.path);
            kill(swapper, SIGKILL);
            // The swapper must be gone before the names are put right, or it could exchange them
            // again between a check and the step that follows it.
            waitpid(swapper, nullptr, 0);
            // the link back under its name, then what is left of the stage gone
            struct stat st;
            // A swapper killed after an odd number of exchanges leaves the folder under the link's
            // name. One more exchange restores both names for the next round.
            if (lstat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                renameat2(AT_FDCWD, stage.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
            // Clean-up may leave the stage behind when the swaps get in its way. It is deleted
            // here only if the name is a real folder, so the test does not itself act on the link.
            if (lstat(stage.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                std::system(("rm -rf '" + stage + "'").c_str());
            int left = 0;
            for (int i = 0; i < files; i++)
                left += exists(victim + "/f" + std::to_string(i));
            ASSERT_EQ(left, files) << "files outside the stage deleted in round " << rounds
                                   << (live ? " as a render ended" : " of a later render's clean-up");
        }
        // Fails if the machine was so slow that hardly any swaps were tried, since a pass would
        // then say little.
        EXPECT_GT(rounds, 10);
    }
#endif
}

// An engine that is fed gets IN's frames in order, in chunks no larger
// than its room, with the knee and cut files' first channels beside them.
TEST(RenderFeeder, FeedsAnEngineInBoundedChunks)
{
    struct Fed : Engine
    {
        size_t room_now = 700, biggest = 0;
        std::vector<float> in, knee;
        bool cut_null = true;
        bool reads_files() const override { return false; }
        void start(const render::Setup &, Stage &) override {}
        size_t room() override { return room_now; }
        void feed(const Chunk &c) override
        {
            biggest = std::max(biggest, c.frames);
            in.insert(in.end(), c.in, c.in + 2 * c.frames);
            knee.insert(knee.end(), c.knee, c.knee + c.frames);
            // Stays true only if every chunk came without a cut, as it should when the cut is a
            // number and not a file.
            cut_null = cut_null && !c.cut;
        }
        size_t take(float *, size_t) override { return 0; }
        std::string finish() override { return ""; }
    };
    TempDir dir;
    soundfile::Sound in, knee;
    in.channels = 2, knee.channels = 3;
    // The right channel is the negative of the left, so swapped channels, lost frames and a wrong
    // order all show. Whole numbers up to 5000 are exact in a float.
    for (int i = 0; i < 5000; i++)
        in.samples.push_back((float)i), in.samples.push_back(-(float)i);
    // The knee has 1000 frames more than IN, which must not be fed, and its other two channels
    // hold 7 and 8, so reading the wrong channel shows at once.
    for (int i = 0; i < 6000; i++)
        knee.samples.insert(knee.samples.end(), {0.5f * (float)i, 7, 8});
    std::string err;
    ASSERT_TRUE(soundfile::write(dir.path + "/in.wav", in, err) && soundfile::write(dir.path + "/knee.caf", knee, err)) << err;
    render::Setup s;
    s.channels = 2, s.frames = 5000;
    s.in_path = dir.path + "/in.wav";
    s.knee.file = true, s.knee.path = dir.path + "/knee.caf";
    Feeder feeder(s);
    Fed engine;
    // At 700 frames a chunk, 5000 frames take seven full chunks and one of 100, so 20 calls are
    // enough even at one chunk each. The calls left over show that nothing is fed after the end.
    for (int i = 0; i < 20; i++)
        feeder.feed(engine);
    EXPECT_EQ(engine.biggest, 700u);
    EXPECT_EQ(engine.in, in.samples);
    ASSERT_EQ(engine.knee.size(), 5000u);
    for (size_t i = 0; i < engine.knee.size(); i++)
        ASSERT_EQ(engine.knee[i], 0.5f * (float)i);
    EXPECT_TRUE(engine.cut_null);
    engine.room_now = 0;
    feeder.feed(engine); // no room, nothing left: no call
    s.in_path = dir.path + "/none.wav";
    // The missing file is reported when the Feeder is made, before an engine is involved.
    EXPECT_THROW(Feeder{s}, Failure);
}
