// The chunks of a sound file's container, walked in this one place for
// every reader of headers here (the render, the sound files' helpers):
// WAV's RIFF (little-endian 32-bit sizes, an odd one padded to even),
// AIFF's and AIFC's FORM (big-endian, padded alike) and CAF (big-endian
// 64-bit sizes, unpadded).  Pure: it reads only the bytes its reader
// gives, so it walks a file on disk and a header still arriving alike.
//
//   for (auto w = wavchunks::in(bytes, n); w.next(c);) if (c.is("data")) ...
#ifndef VELKOR_WAVCHUNKS_H
#define VELKOR_WAVCHUNKS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wavchunks {

enum class Kind
{
    none, // not a container this walks
    riff,
    form,
    caf,
};

// The container the file's first N bytes show (12 of them tell every kind).
inline Kind kind_of(const unsigned char *b, size_t n)
{
    if (n >= 12 && !std::memcmp(b, "RIFF", 4) && !std::memcmp(b + 8, "WAVE", 4))
        return Kind::riff;
    if (n >= 12 && !std::memcmp(b, "FORM", 4) && (!std::memcmp(b + 8, "AIFF", 4) || !std::memcmp(b + 8, "AIFC", 4)))
        return Kind::form;
    if (n >= 8 && !std::memcmp(b, "caff", 4))
        return Kind::caf;
    return Kind::none;
}

// N bytes at P as an unsigned number, most significant first (be) or last (le).
inline uint64_t be(const unsigned char *p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | p[i];
    return v;
}

inline uint64_t le(const unsigned char *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

// The length of a chunk's header: its id and its size.
inline size_t header_bytes(Kind k)
{
    return k == Kind::caf ? 12 : 8;
}

struct Chunk
{
    char id[5];    // four characters, and a terminating 0
    uint64_t at;   // where its header starts in the file
    uint64_t body; // where what it holds starts
    uint64_t size; // the length its header gives
    // the size says "up to the end of the file" (CAF's -1), or is the most
    // a RIFF size can say, which a writer that never finished leaves
    bool open_ended;
    // where the next chunk's header starts (UINT64_MAX: past any file)
    uint64_t next;

    bool is(const char *four) const { return !std::memcmp(id, four, 4); }
};

// The chunk whose header, of header_bytes(K) bytes, is H and starts at AT.
inline Chunk parse(Kind k, const unsigned char *h, uint64_t at)
{
    Chunk c;
    std::memcpy(c.id, h, 4);
    c.id[4] = 0;
    c.at = at;
    c.body = at + header_bytes(k);
    c.size = k == Kind::riff ? le(h + 4, 4) : k == Kind::form ? be(h + 4, 4) : be(h + 4, 8);
    c.open_ended = (k == Kind::caf && c.size == UINT64_MAX) || (k == Kind::riff && c.size == 0xffffffffu);
    uint64_t pad = k == Kind::caf ? 0 : c.size & 1;
    c.next = c.size <= UINT64_MAX - c.body - pad ? c.body + c.size + pad : UINT64_MAX;
    return c;
}

// The chunks in order, through READ(at, buffer, n), which puts up to N of
// the file's bytes from offset AT into the buffer and returns how many it
// put.  The walk ends where a whole chunk header cannot be read.
template <class Read>
class Walk
{
  public:
    explicit Walk(Read read) : read_(read)
    {
        unsigned char h[12];
        kind_ = kind_of(h, read_(0, h, sizeof h));
        at_ = kind_ == Kind::none ? UINT64_MAX : kind_ == Kind::caf ? 8 : 12;
    }
    Kind kind() const { return kind_; }

    // The next chunk into C; false at the end.
    bool next(Chunk &c)
    {
        unsigned char h[12];
        size_t n = header_bytes(kind_);
        if (at_ == UINT64_MAX || read_(at_, h, n) != n)
            return false;
        c = parse(kind_, h, at_);
        at_ = c.next;
        return true;
    }

  private:
    Read read_;
    Kind kind_;
    uint64_t at_;
};

// A walk over the first N bytes of a file, held at B.
inline auto in(const unsigned char *b, size_t n)
{
    return Walk([b, n](uint64_t at, unsigned char *out, size_t want) -> size_t {
        if (at >= n)
            return 0;
        // no more than want, so it fits
        size_t k = static_cast<size_t>(std::min<uint64_t>(want, n - at));
        std::memcpy(out, b + at, k);
        return k;
    });
}

} // namespace wavchunks

#endif
