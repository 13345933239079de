// A reader for the Mach-O files ld64.lld-14 writes for velkor~: one slice of
// a universal (fat) file, its load commands, the classic dyld info (rebase,
// bind, lazy bind, export trie) and the code signature.  Whatever it does not
// know it refuses with a message: a file it half understood would pass
// checks it should fail.
#ifndef VELKOR_MACHO_H
#define VELKOR_MACHO_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace macho {

struct Error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

enum : uint32_t {
    CPU_X86_64 = 0x01000007,
    CPU_ARM64 = 0x0100000c,
    LC_SYMTAB = 0x2,
    LC_DYSYMTAB = 0xb,
    LC_LOAD_DYLIB = 0xc,
    LC_SEGMENT_64 = 0x19,
    LC_UUID = 0x1b,
    LC_CODE_SIGNATURE = 0x1d,
    LC_FUNCTION_STARTS = 0x26,
    LC_DATA_IN_CODE = 0x29,
    LC_VERSION_MIN_MACOSX = 0x24,
    LC_BUILD_VERSION = 0x32,
    LC_DYLD_INFO_ONLY = 0x80000022,
};

struct Section
{
    std::string segname, sectname;
    uint64_t addr, size;
    uint32_t offset, flags;
};

struct Segment
{
    std::string name;
    uint64_t vmaddr, vmsize, fileoff, filesize;
    uint32_t initprot;
    std::vector<Section> sections;
};

struct Command
{
    uint32_t cmd;
    std::string name;  // the segment's or the dylib's, else empty
};

// One fixup the dyld info asks for: a rebase (symbol empty) or a bind.
struct Fixup
{
    int segment;
    uint64_t offset;      // within the segment
    std::string symbol;   // with its leading underscore
    int ordinal;          // 1 = the first LC_LOAD_DYLIB, -2 = flat lookup
    int64_t addend;
    bool lazy;
};

struct Export
{
    std::string name;
    uint64_t address;  // from the image's start
    uint64_t flags;
};

struct Slice
{
    uint32_t cputype = 0;
    std::vector<uint8_t> bytes;  // the slice alone, offsets from its start
    uint32_t filetype = 0, flags = 0;
    std::vector<Command> commands;
    std::vector<Segment> segments;
    std::vector<std::string> dylibs;
    uint32_t minos = 0, platform = 0;
    uint32_t sig_off = 0, sig_size = 0;
    std::vector<Fixup> rebases, binds;
    std::vector<Export> exports;
    std::vector<std::string> undefined;  // the symbol table's undefined externals
    int locals = 0;                      // and its other non-external entries
    bool weak_binds = false;
};

// The slice of the given CPU in a universal file, checked and decoded.
Slice read_slice(const std::vector<uint8_t> &fat, uint32_t cputype);
// The CPUs of a universal file, in order; refuses a file that is none.
std::vector<uint32_t> fat_cpus(const std::vector<uint8_t> &fat);
std::vector<uint8_t> read_file(const std::string &path);
const char *command_name(uint32_t cmd);

// The code signature, if the slice has one: the hash type of each code
// directory (1 SHA-1, 2 SHA-256) and their page hashes, recomputed.
struct Signature
{
    bool present = false;          // an LC_CODE_SIGNATURE
    std::vector<uint8_t> hash_types;
    std::string problems;          // empty if every page hash matches
};
Signature check_signature(const Slice &s);

} // namespace macho

#endif
