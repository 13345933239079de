// The command line, parsed without touching any file.
#ifndef VELKOR_RENDER_OPTIONS_H
#define VELKOR_RENDER_OPTIONS_H

#include <string>
#include <vector>

namespace render {

extern const char *const help_text;

struct Options
{
    std::string knee = "0.1", cut = "0.3"; // as given: a number or a sound file
    int bits = 32;
    bool mute = false;
    bool help = false;
    std::string in, out; // IN is "" for the built-in sweep
};

// The options of ARGS (argv without the program's name); a bad command
// line throws Failure with exit 2.
Options parse_options(const std::vector<std::string> &args);

// How Pd's reader takes a word of a patch: a number (its value as Pd holds
// it, a 32-bit float), or not one.  A word past Pd's 1000 characters is cut
// in two by Pd, and so is no number of ours.
enum class PdNumber
{
    no,        // not a number's syntax: a symbol to Pd
    ok,        // VALUE is what Pd reads
    too_long,  // a number's syntax, but longer than Pd reads as one word
    too_big,   // beyond a 32-bit float's range: Pd would read inf
    too_small, // not 0, but Pd would read 0
};
PdNumber pd_number(const std::string &word, float &value);

// Pd's longest word (MAXPDSTRING): what is longer, it cuts.
const size_t pd_word_max = 1000;

} // namespace render

#endif
