// off_t, and so pread, pwrite and ftruncate, in 64 bits on 32-bit systems
// too (armhf): files here reach 4 GiB.  Before any header.
#define _FILE_OFFSET_BITS 64
#include "wav.h"
#include "wavchunks.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace render {

uint32_t le32(const unsigned char *p)
{
    return (uint32_t)wavchunks::le(p, 4);
}

static uint32_t be32(const unsigned char *p)
{
    return (uint32_t)wavchunks::be(p, 4);
}

size_t wav_data_start(const std::vector<unsigned char> &b, uint32_t channels)
{
    if (b.size() < 12)
        return 0;
    auto walk = wavchunks::in(b.data(), b.size());
    if (walk.kind() != wavchunks::Kind::riff)
        return SIZE_MAX;
    for (wavchunks::Chunk c; walk.next(c);)
    {
        if (c.is("data"))
            return (size_t)c.body;
        // the channel count, once the whole format is in
        if (c.is("fmt ") && c.body + 16 <= b.size() && (b[c.body + 2] | b[c.body + 3] << 8) != (int)channels)
            return SIZE_MAX;
    }
    return 0;
}

bool wav_mask(const std::vector<int> &map, uint32_t &mask)
{
    static const int order[] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                                SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
                                SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
                                SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT,
                                SF_CHANNEL_MAP_TOP_CENTER, SF_CHANNEL_MAP_TOP_FRONT_LEFT,
                                SF_CHANNEL_MAP_TOP_FRONT_CENTER, SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
                                SF_CHANNEL_MAP_TOP_REAR_LEFT, SF_CHANNEL_MAP_TOP_REAR_CENTER,
                                SF_CHANNEL_MAP_TOP_REAR_RIGHT};
    mask = 0;
    int last = -1;
    for (int c : map)
    {
        int bit = -1;
        for (int i = 0; i < (int)(sizeof order / sizeof *order); i++)
            if (order[i] == c)
                bit = i;
        if (bit <= last)
            return false;
        mask |= 1u << bit, last = bit;
    }
    return true;
}

namespace {

void put32(int fd, off_t at, uint32_t v, bool big, bool &ok)
{
    unsigned char b[4];
    for (int i = 0; i < 4; i++)
        b[big ? 3 - i : i] = (unsigned char)(v >> (8 * i));
    ok = ok && pwrite(fd, b, 4, at) == 4;
}

} // namespace

bool finish_wav(const std::string &path, const std::vector<unsigned char> &head, size_t data_at, uint64_t frames,
                uint32_t frame_bytes, uint32_t mask, std::string &why)
{
    uint64_t data = frames * frame_bytes;
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && data_at <= head.size() && ftruncate(fd, (off_t)(data_at + data)) == 0;
    put32(fd, 4, (uint32_t)(data_at + data - 8), false, ok);
    put32(fd, (off_t)data_at - 4, (uint32_t)data, false, ok);
    // the chunks before the samples
    auto walk = wavchunks::in(head.data(), std::min(data_at, head.size()));
    for (wavchunks::Chunk c; ok && walk.next(c);)
    {
        // the format tag only of "fmt ": the data chunk's header may be the
        // last of HEAD, with nothing read after it
        bool fmt = c.is("fmt ");
        bool ext = fmt && c.size >= 40 && c.body + 2 <= head.size() && (head[c.body] | head[c.body + 1] << 8) == 0xfffe;
        if (fmt && (ext || mask))
        {
            if (!ext)
                why = "Pd's header has no room for the speaker layout", ok = false;
            put32(fd, (off_t)c.body + 20, mask, false, ok);
        }
        if (c.is("fact"))
            put32(fd, (off_t)c.body, (uint32_t)frames, false, ok);
    }
    if (why.empty() && !ok)
        why = std::strerror(errno);
    return (fd < 0 || close(fd) == 0) && ok;
}

bool mend_aiff(const std::string &path, uint64_t frames, uint32_t frame_bytes, std::string &why)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
    {
        why = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    uint64_t size = (uint64_t)st.st_size, comm = 0, ssnd = 0, data = frames * frame_bytes;
    unsigned char h[12];
    wavchunks::Walk walk([fd](uint64_t at, unsigned char *out, size_t n) -> size_t {
        ssize_t got = pread(fd, out, n, (off_t)at);
        return got > 0 ? (size_t)got : 0;
    });
    bool ok = walk.kind() == wavchunks::Kind::form;
    // the chunks before the samples: COMM (frames at +10) and the first SSND
    for (wavchunks::Chunk c; ok && !ssnd && walk.next(c);)
    {
        if (c.is("COMM"))
            comm = c.at;
        else if (c.is("SSND"))
            ssnd = c.at;
    }
    unsigned char c[14];
    ok = ok && comm && ssnd && pread(fd, c, 14, (off_t)comm) == 14 && pread(fd, h, 8, (off_t)ssnd) == 8;
    if (!ok)
    {
        close(fd);
        why = "not the AIFF libsndfile was to write";
        return false;
    }
    uint64_t end = ssnd + 16 + data; // the samples' end (SSND's offset and block size before them)
    // (libsndfile counts an odd size's pad byte in SSND's size)
    uint32_t ssnd_size = be32(h + 4);
    if (be32(c + 10) == frames && (ssnd_size == 8 + data || ssnd_size == 8 + data + (data & 1)))
        return close(fd) == 0;
    // What follows the samples, but SSND chunks: kept, after a pad byte
    std::vector<unsigned char> tail(size > end ? (size_t)(size - end) : 0), kept;
    if (tail.size() > (1u << 16) || (!tail.empty() && pread(fd, tail.data(), tail.size(), (off_t)end) != (ssize_t)tail.size()))
    {
        close(fd);
        why = "not the AIFF libsndfile was to write";
        return false;
    }
    for (size_t at = 0; at + 8 <= tail.size();)
    {
        // its size and pad byte by FORM's rule, cut at the file's end
        wavchunks::Chunk chunk = wavchunks::parse(wavchunks::Kind::form, &tail[at], at);
        size_t whole = (size_t)std::min<uint64_t>(tail.size() - at, chunk.next - at);
        // a chunk's name is four printable characters: what is not (the
        // zeros libsndfile pads a short float file with) is no chunk
        bool named = std::all_of(&tail[at], &tail[at + 4], [](unsigned char ch) { return ch >= 0x20 && ch < 0x7f; });
        if (named && std::memcmp(&tail[at], "SSND", 4))
            kept.insert(kept.end(), tail.begin() + (long)at, tail.begin() + (long)(at + whole));
        at += whole;
    }
    if (data & 1)
        kept.insert(kept.begin(), 0);
    ok = ftruncate(fd, (off_t)end) == 0 &&
         (kept.empty() || pwrite(fd, kept.data(), kept.size(), (off_t)end) == (ssize_t)kept.size());
    put32(fd, 4, (uint32_t)(end + kept.size() - 8), true, ok);
    put32(fd, (off_t)comm + 10, (uint32_t)frames, true, ok);
    put32(fd, (off_t)ssnd + 4, (uint32_t)(8 + data), true, ok);
    if (!ok)
        why = std::strerror(errno);
    return close(fd) == 0 && ok;
}

} // namespace render
