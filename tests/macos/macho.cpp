/*
 * Decodes one CPU's slice of a universal Mach-O file into a Slice, and recomputes the page hashes
 * of its code signature. read_slice finds the slice through the big-endian fat table, copies its
 * bytes, walks the little-endian load commands, then runs the rebase, bind and export decoders
 * over the ranges LC_DYLD_INFO_ONLY gave. The decoders read through a shared bounded Cursor and
 * append to that same Slice, whose segments must already be filled because fixups are checked
 * against them. check_signature works later on a finished Slice and reports what it finds as text
 * in Signature::problems.
 */
#include "macho.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace macho {

// Builds the value byte by byte, so neither the host's byte order nor the alignment of o matters.
// In a 10-byte buffer offset 6 is the last one accepted.
static uint32_t le32(const std::vector<uint8_t> &b, uint64_t o)
{
    if (o + 4 > b.size())
        throw Error("read past the end of the file");
    return (uint32_t)b[o] | (uint32_t)b[o + 1] << 8 | (uint32_t)b[o + 2] << 16 | (uint32_t)b[o + 3] << 24;
}

static uint64_t le64(const std::vector<uint8_t> &b, uint64_t o)
{
    return le32(b, o) | (uint64_t)le32(b, o + 4) << 32;
}

// The fat header and the code signature are big-endian even around a little-endian slice, so both
// are read with this and not with le32.
static uint32_t be32(const std::vector<uint8_t> &b, uint64_t o)
{
    if (o + 4 > b.size())
        throw Error("read past the end of the file");
    return (uint32_t)b[o] << 24 | (uint32_t)b[o + 1] << 16 | (uint32_t)b[o + 2] << 8 | (uint32_t)b[o + 3];
}

static std::string fixed_name(const std::vector<uint8_t> &b, uint64_t o, size_t n)
{
    if (o + n > b.size())
        throw Error("read past the end of the file");
    const char *p = (const char *)&b[o];
    // A name that fills its field has no terminating NUL: a 16-character segment name takes all 16
    // bytes. strnlen stops at the NUL padding or at n, whichever comes first.
    return std::string(p, strnlen(p, n));
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw Error("cannot read " + path);
    // The empty braces make the end-of-stream iterator. An empty file yields an empty vector,
    // which fat_cpus then refuses on its first read.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// This is also the list of accepted commands: read_slice throws on a command that gives nullptr
// here. A case added here alone makes read_slice accept the command and record it without decoding
// its contents.
const char *command_name(uint32_t cmd)
{
    switch (cmd)
    {
    case LC_SYMTAB: return "LC_SYMTAB";
    case LC_DYSYMTAB: return "LC_DYSYMTAB";
    case LC_LOAD_DYLIB: return "LC_LOAD_DYLIB";
    case LC_SEGMENT_64: return "LC_SEGMENT_64";
    case LC_UUID: return "LC_UUID";
    case LC_CODE_SIGNATURE: return "LC_CODE_SIGNATURE";
    case LC_FUNCTION_STARTS: return "LC_FUNCTION_STARTS";
    case LC_DATA_IN_CODE: return "LC_DATA_IN_CODE";
    case LC_VERSION_MIN_MACOSX: return "LC_VERSION_MIN_MACOSX";
    case LC_BUILD_VERSION: return "LC_BUILD_VERSION";
    case LC_DYLD_INFO_ONLY: return "LC_DYLD_INFO_ONLY";
    }
    return nullptr;
}

std::vector<uint32_t> fat_cpus(const std::vector<uint8_t> &fat)
{
    if (be32(fat, 0) != 0xcafebabe)
        throw Error("not a universal (fat) file");
    uint32_t n = be32(fat, 4);
    std::vector<uint32_t> cpus;
    // Entries of 20 bytes follow an 8-byte header, and the CPU type comes first in each: entry 1
    // is at 28. A count larger than the table runs into be32's bounds check.
    for (uint32_t i = 0; i < n; i++)
        cpus.push_back(be32(fat, 8 + 20 * i));
    return cpus;
}

namespace {

// A forward reader over part of a slice; p and end are offsets into the whole vector, not into the
// stream. It holds a reference, so the vector must outlive it and stay unchanged.
struct Cursor
{
    const std::vector<uint8_t> &b;
    uint64_t p, end;

    bool more() const { return p < end; }
    uint8_t byte()
    {
        // The check is against end, not against the vector's size, so whoever makes a Cursor must
        // have checked that end lies inside the vector. read_slice does that for the dyld info
        // before it calls a decoder.
        if (p >= end)
            throw Error("dyld info runs past its end");
        return b[p++];
    }
    // Seven bits per byte, lowest group first, with the top bit set on all but the last byte: 0x88
    // 0x01 gives 8 + (1 << 7) = 136.
    uint64_t uleb()
    {
        uint64_t v = 0;
        for (int shift = 0;; shift += 7)
        {
            uint8_t c = byte();
            // The tenth byte has shift 63 and is the last one taken; an eleventh would shift a
            // 64-bit value by 70, which C++ leaves undefined.
            if (shift > 63)
                throw Error("ULEB128 too long");
            v |= (uint64_t)(c & 0x7f) << shift;
            if (!(c & 0x80))
                return v;
        }
    }
    int64_t sleb()
    {
        int64_t v = 0;
        int shift = 0;
        uint8_t c;
        do
        {
            c = byte();
            if (shift > 63)
                throw Error("SLEB128 too long");
            v |= (int64_t)((uint64_t)(c & 0x7f) << shift);
            shift += 7;
        } while (c & 0x80);
        // Bit 6 of the last byte is the sign and is copied into all higher bits: the single byte
        // 0x78 becomes 0x78 | (~0 << 7) = -8. After ten bytes shift is 70 and no bits are left to
        // fill, hence the test.
        if (shift < 64 && (c & 0x40))
            v |= (int64_t)(~0ull << shift);
        return v;
    }
    // Consumes the terminating NUL too, so the cursor is left on the item after the string. A
    // string without a NUL ends in byte()'s error.
    std::string cstr()
    {
        std::string s;
        for (char c; (c = (char)byte()) != 0;)
            s += c;
        return s;
    }
};

// the DO_*_ULEB_TIMES_SKIPPING_ULEB opcodes of both streams
template <class F> void times_skipping(Cursor &c, uint64_t &at, F fixup)
{
    // The count comes before the skip in the stream, and the two declarators are evaluated in that
    // order. fixup itself moves at by 8 and the skip is added to that: with n = 2, skip = 8 and at
    // = 0, the fixups land at 0 and 16 and at ends at 32.
    uint64_t n = c.uleb(), skip = c.uleb();
    for (uint64_t i = 0; i < n; i++)
    {
        fixup();
        at += skip;
    }
}

void check_segment_offset(const Slice &s, int seg, uint64_t off)
{
    // A seg of -1 means that no opcode has chosen a segment yet. The 8 is there because a fixup
    // rewrites a whole pointer: in a segment of 0x1000 bytes offset 0xff8 passes and 0xffc does
    // not.
    if (seg < 0 || seg >= (int)s.segments.size() || off + 8 > s.segments[seg].vmsize)
        throw Error("a fixup outside its segment");
}

// REBASE_OPCODE_*: every opcode there is; only pointer rebases.
void decode_rebases(Slice &s, uint64_t off, uint64_t size)
{
    Cursor c{s.bytes, off, off + size};
    int seg = -1;
    uint64_t at = 0;
    // Records one pointer and steps past it, so repeated calls cover adjacent pointers. The
    // opcodes below add their own distance on top of this step.
    auto rebase = [&] {
        check_segment_offset(s, seg, at);
        s.rebases.push_back({seg, at, "", 0, 0, false});
        at += 8;
    };
    while (c.more())
    {
        uint8_t b = c.byte(), op = b & 0xf0, imm = b & 0x0f;
        switch (op)
        {
        case 0x00: return;  // DONE
        case 0x10:  // SET_TYPE_IMM
            if (imm != 1)
                throw Error("rebase of a kind other than a pointer: " + std::to_string(imm));
            break;
        // Sets the position afresh, where the two cases after it only move it forward from where
        // it was.
        case 0x20: seg = imm; at = c.uleb(); break;
        case 0x30: at += c.uleb(); break;
        // The immediate counts pointers, not bytes: 0x43 moves at by 24.
        case 0x40: at += imm * 8ull; break;
        case 0x50: for (int i = 0; i < imm; i++) rebase(); break;
        case 0x60: for (uint64_t i = 0, n = c.uleb(); i < n; i++) rebase(); break;
        case 0x70: rebase(); at += c.uleb(); break;
        case 0x80:
            times_skipping(c, at, rebase);
            break;
        default: throw Error("unknown rebase opcode " + std::to_string(op));
        }
    }
}

// BIND_OPCODE_*: all but the threaded ones (chained fixups' forerunner,
// which lld does not write here); only pointer binds.  A lazy stream is a
// row of entries, each ending in DONE.
void decode_binds(Slice &s, uint64_t off, uint64_t size, bool lazy)
{
    Cursor c{s.bytes, off, off + size};
    // These values persist from one opcode to the next, and each bind uses whatever was set last.
    // A stream therefore repeats only what changes between two binds, and resetting them in
    // between would break it.
    int seg = -1, ordinal = 0;
    uint64_t at = 0;
    int64_t addend = 0;
    std::string sym;
    auto bind = [&] {
        check_segment_offset(s, seg, at);
        if (sym.empty())
            throw Error("a bind without a symbol");
        s.binds.push_back({seg, at, sym, ordinal, addend, lazy});
        at += 8;
    };
    while (c.more())
    {
        uint8_t b = c.byte(), op = b & 0xf0, imm = b & 0x0f;
        switch (op)
        {
        case 0x00:
            // In a lazy stream DONE only separates entries, so reading goes on to the end of the
            // range, and zero padding there passes as further DONEs.
            if (!lazy)
                return;
            break;
        case 0x10: ordinal = imm; break;
        case 0x20: ordinal = (int)c.uleb(); break;
        // Special ordinals are small negative numbers kept in four bits. Setting the upper bits
        // restores the sign: an immediate of 0xe becomes 0xfe, which is -2, while 0 stays 0.
        case 0x30: ordinal = imm ? (int)(int8_t)(0xf0 | imm) : 0; break;
        case 0x40:
            if (imm & 0x1)
                throw Error("weak import of " + sym);
            sym = c.cstr();
            break;
        case 0x50:
            if (imm != 1)
                throw Error("bind of a kind other than a pointer: " + std::to_string(imm));
            break;
        case 0x60: addend = c.sleb(); break;
        case 0x70: seg = imm; at = c.uleb(); break;
        // The addition is unsigned and wraps, so a very large ULEB moves at backwards: 16 plus
        // 2^64 - 8 gives 8.
        case 0x80: at += c.uleb(); break;
        case 0x90: bind(); break;
        case 0xa0: bind(); at += c.uleb(); break;
        case 0xb0: bind(); at += imm * 8ull; break;
        case 0xc0:
            times_skipping(c, at, bind);
            break;
        default: throw Error("unknown or threaded bind opcode " + std::to_string(op));
        }
    }
}

// Walks the trie with an explicit stack of node offsets and the name spelled on the way to each.
// Edges "_a" and "b" lead to a node for "_ab". The root at offset 0 must lie inside the range, so
// an empty trie is refused.
void decode_exports(Slice &s, uint64_t off, uint64_t size)
{
    std::vector<std::pair<uint64_t, std::string>> todo{{0, ""}};
    int nodes = 0;
    while (!todo.empty())
    {
        // Copies the entry, because pop_back on the next line destroys the original.
        auto [node, prefix] = todo.back();
        todo.pop_back();
        // A child offset may point back to a node already visited, so the count is what ends a
        // cyclic walk. It also refuses a genuine trie of more than 10000 nodes.
        if (node >= size || ++nodes > 10000)
            throw Error("export trie out of bounds or cyclic");
        Cursor c{s.bytes, off + node, off + size};
        uint64_t terminal = c.uleb();
        // The terminal size counts from just after itself, so the child list is found without
        // relying on how much of the export data was read. A size of 0 marks a node that is only a
        // branch.
        uint64_t children = c.p + terminal;
        if (terminal)
        {
            uint64_t flags = c.uleb();
            if (flags != 0)
                throw Error("export of a kind other than a plain symbol: " + prefix);
            s.exports.push_back({prefix, c.uleb(), flags});
        }
        c.p = children;
        for (uint8_t i = 0, n = c.byte(); i < n; i++)
        {
            std::string part = c.cstr();
            // Child offsets count from the start of the trie, not from this node. Braced
            // initialisers are evaluated left to right.
            todo.push_back({c.uleb(), prefix + part});
        }
    }
}

} // namespace

Slice read_slice(const std::vector<uint8_t> &fat, uint32_t cputype)
{
    Slice s;
    s.cputype = cputype;
    std::vector<uint32_t> cpus = fat_cpus(fat);
    bool found = false;
    for (size_t i = 0; i < cpus.size(); i++)
    {
        if (cpus[i] != cputype)
            continue;
        uint32_t off = be32(fat, 8 + 20 * i + 8), size = be32(fat, 8 + 20 * i + 12),
                 align = be32(fat, 8 + 20 * i + 16);
        // align is an exponent: 14 means a multiple of 16384. Its limit is tested before the
        // shift, which keeps the shift in range.
        if ((uint64_t)off + size > fat.size() || align > 16 || off % (1u << align))
            throw Error("a slice outside the file or misaligned");
        s.bytes.assign(fat.begin() + off, fat.begin() + off + size);
        found = true;
    }
    if (!found)
        throw Error("no slice for this CPU in the universal file");

    // From here on offsets count from the start of the slice, as the file's own load commands do,
    // and no longer from the universal file.
    const auto &b = s.bytes;
    if (le32(b, 0) != 0xfeedfacf || le32(b, 4) != cputype)
        throw Error("the slice is not a 64-bit Mach-O of its CPU");
    s.filetype = le32(b, 12);
    uint32_t ncmds = le32(b, 16), sizeofcmds = le32(b, 20);
    s.flags = le32(b, 24);
    // The 64-bit Mach-O header takes 32 bytes and the load commands follow it directly.
    uint64_t p = 32, end = 32 + (uint64_t)sizeofcmds;
    uint32_t info[10] = {};
    bool have_info = false;
    for (uint32_t i = 0; i < ncmds; i++)
    {
        uint32_t cmd = le32(b, p), size = le32(b, p + 4);
        // The command and size words alone take 8 bytes. A size of 0 would leave p in place and
        // read the same command again on every round.
        if (size < 8 || p + size > end)
            throw Error("a load command outside the header");
        if (!command_name(cmd))
            throw Error("load command 0x" + [&] { char h[16]; snprintf(h, sizeof h, "%x", cmd); return std::string(h); }() +
                        " is not one this loader handles");
        Command lc{cmd, ""};
        switch (cmd)
        {
        case LC_SEGMENT_64:
        {
            // Initialises Segment in its declared order. The word skipped at p + 56 is the maximum
            // protection; the initial one is at p + 60.
            Segment g{fixed_name(b, p + 8, 16), le64(b, p + 24), le64(b, p + 32), le64(b, p + 40),
                      le64(b, p + 48), le32(b, p + 60), {}};
            uint32_t nsects = le32(b, p + 64);
            for (uint32_t k = 0; k < nsects; k++)
            {
                // Section records of 80 bytes follow the 72-byte segment command, so the second is
                // at p + 152. The file puts the section name before the segment name and Section
                // has them the other way round, hence q + 16 before q.
                uint64_t q = p + 72 + 80 * k;
                g.sections.push_back({fixed_name(b, q + 16, 16), fixed_name(b, q, 16), le64(b, q + 32),
                                      le64(b, q + 40), le32(b, q + 48), le32(b, q + 64)});
            }
            if (g.fileoff + g.filesize > b.size() || g.filesize > g.vmsize)
                throw Error("segment " + g.name + " outside the file");
            lc.name = g.name;
            s.segments.push_back(g);
            break;
        }
        case LC_LOAD_DYLIB:
            // The string's offset counts from the start of the command. With a size of 56 and an
            // offset of 24 the name has at most 32 bytes, less its NUL padding.
            lc.name = fixed_name(b, p + le32(b, p + 8), size - le32(b, p + 8));
            s.dylibs.push_back(lc.name);
            break;
        case LC_BUILD_VERSION:
            s.platform = le32(b, p + 8);
            s.minos = le32(b, p + 12);
            break;
        case LC_VERSION_MIN_MACOSX:  // what lld writes for releases before 10.14
            // This older command has no platform field, so macOS is filled in by hand, and its
            // version sits at p + 8 instead of p + 12.
            s.platform = 1;
            s.minos = le32(b, p + 8);
            break;
        case LC_CODE_SIGNATURE:
            s.sig_off = le32(b, p + 8);
            s.sig_size = le32(b, p + 12);
            break;
        case LC_SYMTAB:
        {
            uint32_t symoff = le32(b, p + 8), nsyms = le32(b, p + 12), stroff = le32(b, p + 16),
                     strsize = le32(b, p + 20);
            for (uint32_t k = 0; k < nsyms; k++)
            {
                uint64_t q = symoff + 16ull * k;
                uint32_t strx = le32(b, q);
                uint8_t type = q + 4 < b.size() ? b[q + 4] : 0;
                if (strx >= strsize || stroff + (uint64_t)strsize > b.size())
                    throw Error("a symbol's name outside the string table");
                // Bits 1 to 3 hold the symbol's type and bit 0 marks it external. So 0x01 goes to
                // undefined, 0x0e counts as a local, and 0x0f, a defined external, is left out of
                // both.
                if ((type & 0x0e) == 0 && (type & 0x01))  // N_UNDF, N_EXT
                    s.undefined.push_back(fixed_name(b, stroff + strx, strsize - strx));
                else if (!(type & 0x01))
                    s.locals++;
            }
            break;
        }
        case LC_DYLD_INFO_ONLY:
            // Five pairs of offset and size, in the order rebase, bind, weak bind, lazy bind,
            // export.
            for (int k = 0; k < 10; k++)
                info[k] = le32(b, p + 8 + 4 * k);
            have_info = true;
            break;
        }
        s.commands.push_back(lc);
        p += size;
    }
    if (!have_info)
        throw Error("no LC_DYLD_INFO_ONLY: fixups of another kind (chained?) are not handled");
    for (int k = 0; k < 10; k += 2)
        if ((uint64_t)info[k] + info[k + 1] > b.size())
            throw Error("dyld info outside the file");
    // Decoding waits until all commands are read, since the fixups are checked against segments
    // that may come after the dyld info command. Weak binds are not decoded; only their presence
    // is noted.
    decode_rebases(s, info[0], info[1]);
    decode_binds(s, info[2], info[3], false);
    s.weak_binds = info[5] != 0;
    decode_binds(s, info[6], info[7], true);
    decode_exports(s, info[8], info[9]);
    return s;
}

// ---- SHA-1 and SHA-256 (FIPS 180-4), for the code signature's page hashes ----
namespace {

// n must be 1 to 31 in both rotations: with 0 the other shift would be by 32, which is undefined.
// The callers pass constants in that range.
uint32_t rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }
uint32_t rotr(uint32_t x, int n) { return x >> n | x << (32 - n); }
uint32_t be_word(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Holds the running state between blocks, so blocks must be fed in message order. digest relies on
// the members h and block, and takes the digest's length from the size of h.
struct Sha1
{
    uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

    void block(const uint8_t *p)
    {
        uint32_t w[80];
        for (int i = 0; i < 16; i++)
            w[i] = be_word(p + 4 * i);
        for (int i = 16; i < 80; i++)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; i++)
        {
            uint32_t f, k;
            if (i < 20)
                f = (b & c) | (~b & d), k = 0x5a827999;
            else if (i < 40)
                f = b ^ c ^ d, k = 0x6ed9eba1;
            else if (i < 60)
                f = (b & c) | (b & d) | (c & d), k = 0x8f1bbcdc;
            else
                f = b ^ c ^ d, k = 0xca62c1d6;
            uint32_t t = rotl(a, 5) + f + e + k + w[i];
            // Each variable takes its neighbour's old value, so the assignments must run from e
            // back to a.
            e = d; d = c; c = rotl(b, 30); b = a; a = t;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
    }
};

struct Sha256
{
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

    void block(const uint8_t *p)
    {
        static const uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        for (int i = 0; i < 16; i++)
            w[i] = be_word(p + 4 * i);
        for (int i = 16; i < 64; i++)
            w[i] = w[i - 16] + (rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3)) + w[i - 7] +
                   (rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10));
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; i++)
        {
            uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // e needs the old d, so it is set before d is overwritten; t1 and t2 are computed
            // first because they read the old values.
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
};

// Both hashes pad alike: 64-byte blocks, a 1 bit, zeros, the bit length
// big-endian last; the digest is the state, big-endian.
template <class Hash>
std::vector<uint8_t> digest(const uint8_t *p, size_t n)
{
    Hash hash;
    size_t full = n / 64 * 64;
    for (size_t i = 0; i < full; i += 64)
        hash.block(p + i);
    // Room for two blocks, because the padding may not fit behind the remaining bytes. With n = 0
    // the tail is still hashed, as one block.
    uint8_t tail[128] = {};
    size_t rest = n - full;
    std::memcpy(tail, p + full, rest);
    tail[rest] = 0x80;
    // The padding needs one byte for the 1 bit and eight for the length: 55 remaining bytes make
    // exactly 64, while 56 make 65 and take a second block.
    size_t len = rest + 1 + 8 <= 64 ? 64 : 128;
    uint64_t bits = (uint64_t)n * 8;
    for (int i = 0; i < 8; i++)
        tail[len - 1 - i] = (uint8_t)(bits >> (8 * i));
    for (size_t i = 0; i < len; i += 64)
        hash.block(tail + i);
    std::vector<uint8_t> out(4 * (sizeof hash.h / sizeof hash.h[0]));
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (uint8_t)(hash.h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

} // namespace

Signature check_signature(const Slice &s)
{
    Signature sig;
    const auto &b = s.bytes;
    // An unsigned slice returns with present false and problems empty, so a caller must look at
    // present before reading empty problems as a match.
    if (!s.sig_size)
        return sig;
    sig.present = true;
    uint64_t sb = s.sig_off;
    if (sb + s.sig_size > b.size() || sb + 12 > b.size() || be32(b, sb) != 0xfade0cc0)
    {
        sig.problems = "the signature is not a code-signing super blob";
        return sig;
    }
    uint32_t count = be32(b, sb + 8);
    if (sb + 12 + 8ull * count > b.size())
    {
        sig.problems = "the super blob's index runs past the end of the file";
        return sig;
    }
    std::string &problems = sig.problems;
    int primary = 0; // code directories in slot 0: exactly one
    for (uint32_t i = 0; i < count; i++)
    {
        // slot 0 is the code directory, 0x1000 on the alternate ones (a
        // signature with SHA-1 and SHA-256 page hashes has one of each):
        // only they carry page hashes
        uint32_t type = be32(b, sb + 12 + 8 * i), off = be32(b, sb + 16 + 8 * i);
        if (type != 0 && (type < 0x1000 || type > 0x1004))
            continue;
        // Offsets in the index count from the start of the super blob, not of the slice.
        uint64_t cd = sb + off;
        // The fixed fields read below end with the byte at cd + 39. The comma expression sets
        // problems and then returns sig; being an assignment, it replaces any text gathered so
        // far, while the += lines let checking go on.
        if (cd + 40 > b.size())
            return problems = "a code directory runs past the end of the file", sig;
        if (be32(b, cd) != 0xfade0c02)
            return problems = "slot " + std::to_string(type) + " is not a code directory", sig;
        primary += type == 0;
        uint32_t flags = be32(b, cd + 12), hash_off = be32(b, cd + 16), ncode = be32(b, cd + 28),
                 limit = be32(b, cd + 32);
        uint8_t hash_size = b[cd + 36], hash_type = b[cd + 37], page_log = b[cd + 39];
        if (!(flags & 0x2))
            problems += "not an ad-hoc signature; ";
        // Type and size must agree, because the memcmp below reads hash_size bytes from a digest
        // whose length follows from the type.
        if (!(hash_type == 1 && hash_size == 20) && !(hash_type == 2 && hash_size == 32))
            return problems = "page hashes neither SHA-1 nor SHA-256", sig;
        sig.hash_types.push_back(hash_type);
        // The signature cannot cover its own bytes, so the hashed range has to stop exactly where
        // it starts.
        if (limit != s.sig_off)
            problems += "the signed range does not end where the signature begins; ";
        if (page_log > 32)
            return problems = "pages of 2^" + std::to_string(page_log) + " bytes", sig;
        if (cd + hash_off + (uint64_t)hash_size * ncode > b.size())
            return problems = "the page hashes run past the end of the file", sig;
        uint64_t page = 1ull << page_log;
        // Rounds up, since a partial last page has a hash too: a limit of 10000 with 4096-byte
        // pages needs 3.
        if (ncode != (limit + page - 1) / page)
            problems += "the number of page hashes does not cover the code; ";
        for (uint32_t k = 0; k < ncode; k++)
        {
            // The last page is cut at limit: in that case page 2 runs from 8192 to 10000. With
            // more hashes than pages, from passes limit and the next test returns.
            uint64_t from = k * page, to = std::min<uint64_t>(from + page, limit);
            if (to > b.size() || from > to)
                return problems = "a page hash beyond the file", sig;
            std::vector<uint8_t> h = hash_type == 1 ? digest<Sha1>(b.data() + from, to - from)
                                                    : digest<Sha256>(b.data() + from, to - from);
            if (std::memcmp(h.data(), b.data() + cd + hash_off + (uint64_t)hash_size * k, hash_size) != 0)
                problems += std::string(hash_type == 1 ? "SHA-1" : "SHA-256") + " page " + std::to_string(k) +
                            " does not match its hash; ";
        }
    }
    // Alternate directories do not add to primary, so a signature that has only those is reported
    // here, as is one with two entries of type 0.
    if (primary != 1)
        problems += "not exactly one code directory in slot 0; ";
    return sig;
}

} // namespace macho
