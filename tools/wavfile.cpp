/*
 * Reads and writes WAV files byte by byte, with no sound library. Reading loads the whole file
 * into memory, walks its chunks from byte 12, takes the encoding from "fmt " and, at the first
 * "data" chunk, decodes each sample to float and stops. The format must therefore come before the
 * samples. Writing has one form only: a 44-byte header built in a string, then the samples as
 * 32-bit float.
 */
#include "wavfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wavfile {

namespace {

// Little-endian and unsigned; BYTES may be 4 at most, or the high bytes are shifted out of the
// result.
uint32_t le(const unsigned char *p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

// Appends to B rather than replacing it, so callers pass an empty vector. fread returns 0 both at
// the end and on an error; ferror tells them apart.
bool slurp(const std::string &path, std::vector<unsigned char> &b, std::string &err)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
    {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        b.insert(b.end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok)
        err = path + ": read error";
    return ok;
}

// Relies on read() having let through only PCM of 8, 16, 24 or 32 bits and float of 32 or 64.
float decode(const unsigned char *p, uint16_t tag, uint16_t bits)
{
    if (tag == 3 && bits == 32)
    {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    if (tag == 3)
    {
        double d;
        std::memcpy(&d, p, 8);
        return (float)d;
    }
    // 8-bit WAV samples are unsigned with silence at 128, so 0 gives -1 and 255 gives about 0.992.
    if (bits == 8)
        return (float)((int)p[0] - 128) / 128.0f;
    // Moves the sample's top bit to bit 31, so that the cast yields its sign at every width and
    // one divisor serves them all. The 16-bit code 0x4000 becomes 2^30, which gives 0.5.
    int shift = 32 - bits;
    int32_t v = (int32_t)(le(p, bits / 8) << shift);
    return (float)((double)v / 2147483648.0);
}

void put(std::string &h, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        h.push_back((char)(v >> (8 * i) & 0xff));
}

} // namespace

bool read(const std::string &path, Sound &s, std::string &err)
{
    std::vector<unsigned char> b;
    if (!slurp(path, b, err))
        return false;
    if (b.size() < 12 || std::memcmp(&b[0], "RIFF", 4) || std::memcmp(&b[8], "WAVE", 4))
    {
        err = path + ": not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    uint16_t tag = 0, bits = 0;
    for (size_t pos = 12; pos + 8 <= b.size();)
    {
        uint32_t size = le(&b[pos + 4], 4);
        size_t body = pos + 8, avail = b.size() - body;
        if (!std::memcmp(&b[pos], "fmt ", 4) && size >= 16 && avail >= 16)
        {
            tag = (uint16_t)le(&b[body], 2);
            s.channels = le(&b[body + 2], 2);
            s.rate = le(&b[body + 4], 4);
            bits = (uint16_t)le(&b[body + 14], 2);
            // In the extensible format the real tag is in the first two bytes of the subformat
            // field, 24 bytes into the chunk.
            if (tag == 0xFFFE && size >= 26 && avail >= 26)
                tag = (uint16_t)le(&b[body + 24], 2);
            bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            bool flt = tag == 3 && (bits == 32 || bits == 64);
            if (!(pcm || flt) || s.channels == 0 || s.rate == 0)
            {
                err = path + ": unsupported WAV encoding (format " + std::to_string(tag) + ", " +
                      std::to_string(bits) + " bits, " + std::to_string(s.channels) +
                      " channels); use PCM or float";
                return false;
            }
        }
        else if (!std::memcmp(&b[pos], "data", 4))
        {
            // Bits is still 0 if no usable "fmt " came first; the samples cannot be decoded then,
            // and the frame size below would be a division by zero.
            if (!bits)
                break;
            size_t width = bits / 8u, frame = width * s.channels;
            size_t bytes = size < avail ? size : avail; // streamed files leave size open
            s.format = tag;
            s.bits = bits;
            // Whole frames only: 10 bytes of 16-bit stereo give 2 frames, and the last 2 bytes are
            // dropped.
            s.samples.resize(bytes / frame * s.channels);
            for (size_t i = 0; i < s.samples.size(); i++)
                s.samples[i] = decode(&b[body + i * width], tag, bits);
            return true;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte that the size
        // does not count.
        pos = body + size + (size & 1);
    }
    err = path + ": not a usable WAV file (no fmt or data chunk)";
    return false;
}

bool write(const std::string &path, const Sound &s, std::string &err)
{
    // every size in the header is a 32-bit field, the frame size a 16-bit one
    const uint64_t header = 36, frame = (uint64_t)s.channels * 4;
    const uint64_t data = (uint64_t)s.samples.size() * 4;
    // With 4-byte samples the limits are 16383 channels and 1073741814 samples. Checking before
    // fopen keeps an existing file intact when the sound is refused.
    if (s.channels == 0 || frame > 0xFFFF || frame * s.rate > 0xFFFFFFFF ||
        s.samples.size() > (0xFFFFFFFF - header) / 4)
    {
        err = "too big for a WAV file (" + std::to_string(s.samples.size()) + " samples, " +
              std::to_string(s.channels) + " channels, rate " + std::to_string(s.rate) + ")";
        return false;
    }
    std::string h = "RIFF";
    put(h, header + data, 4);
    h += "WAVEfmt ";
    put(h, 16, 4);
    put(h, 3, 2); // IEEE float
    put(h, s.channels, 2);
    put(h, s.rate, 4);
    put(h, frame * s.rate, 4);
    put(h, frame, 2);
    put(h, 32, 2);
    h += "data";
    put(h, data, 4);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
    {
        err = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
              std::fwrite(s.samples.data(), 4, s.samples.size(), f) == s.samples.size();
    if (!ok)
        err = std::strerror(errno);
    // Buffered data may reach the disk only here, so a failed close fails the write; an earlier
    // error keeps its own message.
    if (std::fclose(f) != 0 && ok)
    {
        err = std::strerror(errno);
        ok = false;
    }
    return ok;
}

} // namespace wavfile
