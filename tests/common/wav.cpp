#include "wav.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace wav {

static uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t le16(const unsigned char *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

bool read(const std::string &path, std::vector<float> &samples, std::string &err, uint32_t *rate)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
    {
        err = "cannot open " + path;
        return false;
    }
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(&b[0], "RIFF", 4) || std::memcmp(&b[8], "WAVE", 4))
    {
        err = path + " is not a RIFF/WAVE file";
        return false;
    }
    bool have_fmt = false;
    size_t pos = 12;
    while (pos + 8 <= b.size())
    {
        uint32_t size = le32(&b[pos + 4]);
        size_t body = pos + 8;
        size_t avail = b.size() - body;
        if (!std::memcmp(&b[pos], "fmt ", 4))
        {
            if (size < 16 || avail < 16)
                break;
            uint16_t tag = le16(&b[body]);
            if (tag == 0xFFFE && size >= 26 && avail >= 26)
                tag = le16(&b[body + 24]);
            uint16_t channels = le16(&b[body + 2]);
            uint16_t bits = le16(&b[body + 14]);
            if (tag != 3 || bits != 32 || channels != 1)
            {
                err = path + ": want mono 32-bit float, got format " + std::to_string(tag) + ", " +
                      std::to_string(bits) + " bits, " + std::to_string(channels) + " channels";
                return false;
            }
            if (rate)
                *rate = le32(&b[body + 4]);
            have_fmt = true;
        }
        else if (!std::memcmp(&b[pos], "data", 4))
        {
            if (!have_fmt)
                break;
            size_t bytes = size < avail ? size : avail;
            samples.resize(bytes / 4);
            if (!samples.empty())
                std::memcpy(samples.data(), &b[body], samples.size() * 4);
            return true;
        }
        pos = body + size + (size & 1);
    }
    err = path + ": no usable fmt/data chunks";
    return false;
}

static void put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s.push_back((char)(v >> (8 * i) & 0xff));
}

static void put16(std::string &s, uint16_t v)
{
    s.push_back((char)(v & 0xff));
    s.push_back((char)(v >> 8));
}

bool write(const std::string &path, const std::vector<float> &samples, uint32_t rate)
{
    uint32_t bytes = (uint32_t)(samples.size() * 4);
    std::string h = "RIFF";
    put32(h, 36 + bytes);
    h += "WAVEfmt ";
    put32(h, 16);
    put16(h, 3);
    put16(h, 1);
    put32(h, rate);
    put32(h, rate * 4);
    put16(h, 4);
    put16(h, 32);
    h += "data";
    put32(h, bytes);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
              std::fwrite(samples.data(), 4, samples.size(), f) == samples.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace wav
