// The sound files' facts the tools share, which need no libsndfile: the
// one walk over their chunks (tools/wavchunks.h), on files built here byte
// by byte (each container's byte order and padding, a header cut short,
// sizes that say "to the end" or run past any file), and the extensions
// that name the containers (tools/soundfile.h).
#include "soundfile.h"
#include "wavchunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A file's bytes, put together from ids, numbers and padding.
struct Bytes
{
    std::vector<unsigned char> b;
    Bytes &id(const char *four)
    {
        for (int i = 0; i < 4; i++)
            b.push_back((unsigned char)four[i]);
        return *this;
    }
    Bytes &num(uint64_t v, int n, bool big)
    {
        for (int i = 0; i < n; i++)
            b.push_back((unsigned char)(v >> 8 * (big ? n - 1 - i : i)));
        return *this;
    }
    Bytes &zeros(size_t n) { return b.resize(b.size() + n), *this; }
};

struct Seen
{
    std::string id;
    uint64_t at, body, size;
    bool open_ended;
};

std::vector<Seen> walk(const std::vector<unsigned char> &b, size_t n, wavchunks::Kind &kind)
{
    std::vector<Seen> seen;
    auto w = wavchunks::in(b.data(), n);
    kind = w.kind();
    for (wavchunks::Chunk c; w.next(c) && seen.size() < 16;)
        seen.push_back({c.id, c.at, c.body, c.size, c.open_ended});
    return seen;
}

bool operator==(const Seen &a, const Seen &b)
{
    return a.id == b.id && a.at == b.at && a.body == b.body && a.size == b.size && a.open_ended == b.open_ended;
}

std::ostream &operator<<(std::ostream &o, const Seen &s)
{
    return o << s.id << " at " << s.at << " body " << s.body << " size " << s.size << (s.open_ended ? " open" : "");
}

TEST(WavChunks, WalksEachContainer)
{
    using K = wavchunks::Kind;
    const bool LE = false, BE = true;
    // an odd chunk, padded in RIFF and FORM, not in CAF
    Bytes wav;
    wav.id("RIFF").num(0, 4, LE).id("WAVE").id("fmt ").num(16, 4, LE).zeros(16).id("LIST").num(3, 4, LE).zeros(4);
    wav.id("data").num(8, 4, LE).zeros(8);
    Bytes aiff;
    aiff.id("FORM").num(0, 4, BE).id("AIFC").id("COMM").num(19, 4, BE).zeros(20).id("SSND").num(12, 4, BE).zeros(12);
    Bytes caf;
    caf.id("caff").num(0x00010000, 4, BE).id("desc").num(32, 8, BE).zeros(32).id("free").num(3, 8, BE).zeros(3);
    caf.id("data").num(UINT64_MAX, 8, BE).zeros(4);
    Bytes stream_wav; // as a writer leaves it that never learnt the length
    stream_wav.id("RIFF").num(0xffffffff, 4, LE).id("WAVE").id("data").num(0xffffffff, 4, LE).zeros(4);
    Bytes huge_caf; // a size that would take the next header past 2^64
    huge_caf.id("caff").num(0x00010000, 4, BE).id("junk").num(UINT64_MAX - 4, 8, BE).id("data").num(0, 8, BE);
    Bytes riff_not_wave;
    riff_not_wave.id("RIFF").num(0, 4, LE).id("AVI ").id("data").num(0, 4, LE);

    struct
    {
        const char *what;
        const std::vector<unsigned char> &bytes;
        size_t cut; // how many of the bytes the walk sees
        K kind;
        std::vector<Seen> want;
    } cases[] = {
        {"WAV", wav.b, wav.b.size(), K::riff,
         {{"fmt ", 12, 20, 16, false}, {"LIST", 36, 44, 3, false}, {"data", 48, 56, 8, false}}},
        {"WAV whose data chunk's header is not all in yet", wav.b, 55, K::riff,
         {{"fmt ", 12, 20, 16, false}, {"LIST", 36, 44, 3, false}}},
        {"WAV with only its first chunk's header", wav.b, 20, K::riff, {{"fmt ", 12, 20, 16, false}}},
        {"AIFC", aiff.b, aiff.b.size(), K::form, {{"COMM", 12, 20, 19, false}, {"SSND", 40, 48, 12, false}}},
        {"CAF", caf.b, caf.b.size(), K::caf,
         {{"desc", 8, 20, 32, false}, {"free", 52, 64, 3, false}, {"data", 67, 79, UINT64_MAX, true}}},
        {"WAV of unknown length", stream_wav.b, stream_wav.b.size(), K::riff, {{"data", 12, 20, 0xffffffff, true}}},
        {"CAF chunk sized past any file", huge_caf.b, huge_caf.b.size(), K::caf,
         {{"junk", 8, 20, UINT64_MAX - 4, false}}},
        {"RIFF that is no WAV", riff_not_wave.b, riff_not_wave.b.size(), K::none, {}},
        {"too short to tell", wav.b, 11, K::none, {}},
        {"empty", wav.b, 0, K::none, {}},
    };
    for (const auto &c : cases)
    {
        K kind;
        EXPECT_EQ(walk(c.bytes, c.cut, kind), c.want) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
    }
}

TEST(Extensions, NameTheirContainers)
{
    struct
    {
        const char *ext, *container;
    } cases[] = {
        {"wav", "WAV"}, {"WAV", "WAV"}, {"aif", "AIFF"}, {"AiFf", "AIFF"}, {"caf", "CAF"},
        {"", ""},       {"wa", ""},     {"wavx", ""},    {"mp3", ""},     {"aifc", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(soundfile::container_of(c.ext), c.container) << c.ext;
    EXPECT_EQ(soundfile::extensions_named(), ".wav, .aif, .aiff or .caf");
}

} // namespace
