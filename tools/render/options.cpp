/*
 * Turns the command line into an Options and judges whether a word is a number as Pd would read
 * it. parse_options walks the words once from left to right, with value_of moving the shared index
 * past a value that stands in a word of its own. Knee and cut stay plain text here, without a look
 * at whether they are numbers or files. pd_number is a separate check that works on one word,
 * first its syntax character by character, then its length, then its range as a 32-bit float.
 */
#include "options.h"

#include "report.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace render {

// main prints this as it stands, so line breaks and quotes in the raw string are literal. The
// defaults it quotes (0.1, 0.3, 32) are set in Options and the 1000 characters in pd_word_max; a
// change there has to be made here too.
const char *const help_text =
    R"(Shapes a sound file through velkor~ in the real Pd, headless and streamed:
  scripts/render [OPTIONS] [--] [IN] OUT
Each channel of IN (up to 64, Pd's limit) goes through its own velkor~.  OUT
has IN's channels, rate, speaker layout and exactly its frames (0 frames give
an empty OUT).  IN is WAV (plain or EXTENSIBLE), AIFF (or AIFF-C) or CAF of
16 or 24 bits or 32-bit float; OUT is WAV, AIFF or CAF by its extension
(.wav .aif .aiff .caf), the extension of the name given, a link's too.  The
speaker layout goes to OUT through libsndfile, which cannot name some (7.1
with side channels) in AIFF or CAF: then OUT has none, with a warning.  An
AIFF whose SSND chunk puts an offset before its samples is read from where
they start.
Without IN it renders a built-in test sweep.
  --knee K   a number, or a sound file with one value per frame (its first
             channel), at least as long as IN (default 0.1)
  --cut C    likewise (default 0.3)
  --bits B   OUT as 16- or 24-bit PCM, or 32-bit float (default 32: every
             value exactly as velkor~ gives it, inf and NaN included)
  --mute     every velkor~ muted
  --         the end of the options
Numbers are decimal as Pd reads them: an optional -, digits with an optional
point, an optional exponent (0.25, -1, .5, 2e-3); no +, hex, inf or nan, and
at most 1000 characters (Pd cuts longer words in two).  Pd holds them as
32-bit floats, so a number whose magnitude is beyond 3.4e38, or that is not
0 but would become 0 (1e-50, 1e-400), is refused.
PCM: a b-bit code q reads as q/2^(b-1) and a value x writes as the code
round(x * 2^(b-1)), halves away from zero; values beyond full scale write as
the full-scale code of their own sign, and NaN writes as 0.  So a 16- or
24-bit file through a render that changes nothing comes back bit for bit.
OUT is a regular file, a new name, or a symbolic link to a regular file (the
link stays, its target gets the result); it appears only once complete, keeps
the mode of the file it replaces, and is never the input, the knee or the cut
file (links included), a read-only file or one this user may not write,
another user's file in a sticky folder, or a name longer than its folder
takes.  No file is read from or written into a render's hidden folder; IN is
never standard input (-).  Files Pd
cannot read (8-bit, 32-bit integer, 64-bit float, other types) and more than
64 channels are refused.  IN and the knee and cut files are opened once, and
Pd reads those very files; one that shrinks while the render runs fails it,
naming the file.  A file whose header claims more frames than it holds is
refused, naming both counts, and so is an OUT of more than 4 GiB of samples,
or one its disk has no room for (with Pd's 32-bit float file beside it while
it renders, unless OUT is a 32-bit float WAV, which is Pd's file itself, and
the built-in sweep when there is no IN).  A
refusal touches nothing; a write that fails part-way names OUT and leaves
nothing behind.  Every message starts with "render: " and names the file;
bad options exit 2, any other failure 1.  While it runs, what the render
makes lies in a hidden folder .velkor-render.* beside OUT's target; a later
render removes one whose render is gone (only its own user's, marked as a
render's, through the folder it opened).  A signal (INT, TERM, HUP, XCPU,
and PIPE when stderr or stdout is a closed pipe) ends Pd and all it started,
removes what the render made and exits with 128 + its number; Pd also ends
if the render is killed.  SIGXFSZ is ignored, so a write past a file size
limit fails and says so.  Pd paused (SIGSTOP, a busy machine), or the render
itself stopped and resumed, is waited for.  On a terminal one progress line;
then a summary.
Environment: VELKOR_BUILD_DIR (where velkor~ and this program are built;
scripts/render builds them there on first use, one render at a time),
VELKOR_NO_BUILD=1 (use that build as it is), PD (default pd; a relative one
from the current folder).
)";

namespace {

// The value of an option: "--name=value", or the next word.
std::string value_of(const std::vector<std::string> &args, size_t &i)
{
    const std::string &a = args[i];
    // The first = splits the word, so a value may hold more of them: --knee=a=b.wav gives a=b.wav.
    // Nothing after the = gives an empty value, not an error.
    size_t eq = a.find('=');
    if (eq != std::string::npos)
        return a.substr(eq + 1);
    // The next word is taken whatever it starts with, which lets --knee -1 pass a negative number.
    if (i + 1 < args.size())
        return args[++i];
    usage_error(a + " needs a value");
}

} // namespace

// A repeated option overrides the earlier one, since each simply assigns its field. Options and
// file names may come in any order up to a --.
Options parse_options(const std::vector<std::string> &args)
{
    Options o;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); i++)
    {
        const std::string &a = args[i];
        // Tested before anything else, so that names after it that start with a - are taken as
        // files.
        if (a == "--")
        {
            files.insert(files.end(), args.begin() + (long)i + 1, args.end());
            break;
        }
        // Without an = find gives npos and the name is the whole word. The options with a value
        // are matched by this name, while --mute and --help are matched by the whole word, so
        // --mute=1 is an unknown option.
        std::string name = a.substr(0, a.find('='));
        if (name == "--knee")
            o.knee = value_of(args, i);
        else if (name == "--cut")
            o.cut = value_of(args, i);
        else if (name == "--bits")
        {
            std::string v = value_of(args, i);
            // Compared as text, so spellings such as 016 or +16 are refused, and atoi below sees
            // just one of three known words.
            if (v != "16" && v != "24" && v != "32")
                usage_error("--bits wants 16, 24 or 32, not '" + v + "'");
            o.bits = std::atoi(v.c_str());
        }
        else if (a == "--mute")
            o.mute = true;
        else if (a == "-h" || a == "--help")
        {
            // Returns before the file names are counted, so --help works without OUT; in and out
            // are then still empty, and the caller has to look at help first.
            o.help = true;
            return o;
        }
        else if (a.size() > 1 && a[0] == '-')
            usage_error("unknown option " + a);
        else
            files.push_back(a);
    }
    // A lone - was let through as a file name above and counts here.
    if (files.size() != 1 && files.size() != 2)
        usage_error("wants [IN] OUT, got " + std::to_string(files.size()) + " file names");
    // The last name is OUT in both forms; a single name leaves IN empty, which selects the sweep.
    o.in = files.size() == 2 ? files[0] : "";
    o.out = files.back();
    return o;
}

// VALUE is written only once syntax and length have passed, and it is also written for too_big and
// too_small, so callers should use it on ok alone.
PdNumber pd_number(const std::string &word, float &value)
{
    // Pd's own reader (binbuf_text): a state per character; states 2, 4,
    // 5 and 8 end a number
    int state = 0;
    bool nonzero = false; // a digit of the mantissa that is not 0
    for (char c : word)
    {
        // A plus sign counts just in sign, which state 6 alone looks at: 1e+5 is a number, +1 is
        // not.
        bool digit = c >= '0' && c <= '9', dot = c == '.', minus = c == '-', sign = minus || c == '+',
             expon = c == 'e' || c == 'E';
        // States 6 and up are the exponent, whose digits say nothing about the value being 0: 0e5
        // is a true 0 and must not end as too_small.
        if (digit && c != '0' && state < 6)
            nonzero = true;
        // 0 is the start, 1 after the minus, 2 whole digits, 3 a point with no digit before it, 4
        // a point after digits, 5 digits after the point, 6 after the e, 7 after the exponent's
        // sign, 8 its digits. So 2e-3 goes 2, 6, 7, 8 and .5 goes 3, 5, and both are numbers.
        switch (state)
        {
        case 0: state = minus ? 1 : digit ? 2 : dot ? 3 : -1; break;
        case 1: state = digit ? 2 : dot ? 3 : -1; break;
        case 2: state = dot ? 4 : expon ? 6 : digit ? 2 : -1; break;
        case 3: state = digit ? 5 : -1; break;
        case 4: state = digit ? 5 : expon ? 6 : -1; break;
        case 5: state = expon ? 6 : digit ? 5 : -1; break;
        case 6: state = sign ? 7 : digit ? 8 : -1; break;
        case 7: state = digit ? 8 : -1; break;
        case 8: state = digit ? 8 : -1; break;
        }
        if (state < 0)
            return PdNumber::no;
    }
    // Refuses words that stop too early: an empty one (state 0), - (1), a lone point (3), 1e (6)
    // and 1e- (7). 1. ends in state 4 and is a number.
    if (state != 2 && state != 4 && state != 5 && state != 8)
        return PdNumber::no;
    // Checked after the syntax, so a long word that is no number, such as a file's path, gives no
    // and not too_long. Exactly 1000 characters still pass.
    if (word.size() > pd_word_max)
        return PdNumber::too_long;
    // as Pd reads it: atof, a double, then its 32-bit float
    double d = std::strtod(word.c_str(), nullptr);
    // The range tests below look at the float, not the double: 1e39 fits a double but not a float,
    // and 1e-50 is nonzero as a double but 0 as a float.
    value = (float)d;
    if (!std::isfinite(value))
        return PdNumber::too_big;
    // strtod gives 0 for what is below a double's range too (1e-400)
    if (nonzero && value == 0)
        return PdNumber::too_small;
    return PdNumber::ok;
}

} // namespace render
