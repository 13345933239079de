// The make-up rule's threshold is defined once, VELKOR_MIN_CUT in
// src/velkor_private.h.  Where that definition cannot reach (prose, the
// help patch, the page's JavaScript, a shell script's [expr~], the tests'
// own references), the threshold is written out: each such copy is listed
// here and must state the same number, and no other file of the tree may
// state it.  A copy changed alone, or a new one not listed, fails.
#include "velkor_private.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A number as the tree writes one: decimal or with an exponent, a C
// float's suffix allowed.  NUM in a copy's pattern stands for it.
const std::string number = R"(([0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)f?)";

struct Copy
{
    const char *file;    // relative to the source folder
    const char *pattern; // on one line; NUM is the threshold
    bool is_threshold;   // false: the same number meaning something else
};

const Copy copies[] = {
    {"src/velkor_private.h", "#define VELKOR_MIN_CUT NUM", true},
    {"README.md", "1/cut, or 1 when cut ≤ NUM", true},
    {"README.md", "r   = 1/c, or 1 when c ≤ NUM", true},
    {"velkor~-help.pd.in", R"(1/cut \(1 for a cut at or below NUM\))", true},
    {"web/index.html", R"(1/cut \(1 when cut ≤ NUM\))", true},
    {"web/app.js", R"(const r = c > NUM \? 1 / c : 1;)", true},
    {"bench/pd_host.sh", R"(if\(\\\$v3 > NUM \\, 1 / \\\$v3 \\, 1\))", true},
    // the ARM bench's boundary value
    {"bench/arm_count.cpp", R"(0\.3f, +NUM, +-0\.3f)", true},
    {"tests/common/reference.h", R"(if \(c > NUM\))", true},
    {"tests/common/signals.cpp", "const float tiny_cut = NUM;", true},
    {"tests/web/test_page.py", R"(r = 1\.0 / c if c > NUM else 1\.0)", true},
    // nanoseconds to milliseconds
    {"bench/floors.cpp", R"(\(double\)t\.tv_nsec \* NUM)", false},
};

// Where the threshold may be stated: what users read, the page, the
// benchmarks, the module's sources, the scripts and the fuzz target.
const char *const scanned[] = {"README.md", "velkor~-help.pd.in", "docs", "web", "bench", "src", "scripts", "fuzz"};

std::string root()
{
    return VELKOR_SOURCE_DIR;
}

std::vector<std::string> lines_of(const fs::path &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::regex regex_of(const Copy &c)
{
    std::string p = c.pattern;
    p.replace(p.find("NUM"), 3, number);
    return std::regex(p);
}

// Whether a file holds text: no NUL byte (the fuzz seeds are binary).
bool is_text(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find('\0') == std::string::npos;
}

// The text files of the scanned places.
std::vector<fs::path> scanned_files()
{
    std::vector<fs::path> files;
    auto take = [&](const fs::path &p) {
        if (is_text(p))
            files.push_back(p);
    };
    for (const char *s : scanned)
    {
        fs::path p = fs::path(root()) / s;
        if (fs::is_directory(p))
        {
            for (const auto &e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file())
                    take(e.path());
        }
        else
            take(p);
    }
    return files;
}

TEST(ThresholdCopies, EachListedCopyStatesTheDefinedThreshold)
{
    for (const Copy &c : copies)
    {
        std::regex re = regex_of(c);
        int found = 0;
        for (const std::string &line : lines_of(fs::path(root()) / c.file))
            for (std::sregex_iterator m(line.begin(), line.end(), re), end; m != end; ++m)
            {
                found++;
                if (c.is_threshold)
                {
                    EXPECT_EQ(std::strtod((*m)[1].str().c_str(), nullptr), VELKOR_MIN_CUT)
                        << c.file << ": " << line;
                }
            }
        EXPECT_EQ(found, 1) << c.file << ": the copy \"" << c.pattern
                            << "\" is gone, reworded or there twice: mend it or this list";
    }
}

TEST(ThresholdCopies, NoUnlistedCopyInDocsPageBenchOrSources)
{
    // a number equal to the threshold; 10^-6 and 10⁻⁶ are 0.000001 written out
    const std::regex any("(^|[^0-9A-Za-z_.])(?:(10\\^-6|10⁻⁶)|" + number + ")");
    std::vector<std::regex> listed;
    for (const Copy &c : copies)
        listed.push_back(regex_of(c));
    int files = 0;
    for (const fs::path &path : scanned_files())
    {
        files++;
        std::string rel = fs::relative(path, root()).generic_string();
        int line_no = 0;
        for (const std::string &line : lines_of(path))
        {
            line_no++;
            for (std::sregex_iterator m(line.begin(), line.end(), any), end; m != end; ++m)
            {
                double value = (*m)[2].matched ? 1e-6 : std::strtod((*m)[3].str().c_str(), nullptr);
                if (value != VELKOR_MIN_CUT)
                    continue;
                bool covered = false;
                for (size_t i = 0; i < listed.size() && !covered; i++)
                    covered = rel == copies[i].file && std::regex_search(line, listed[i]);
                EXPECT_TRUE(covered) << rel << ":" << line_no << " states the threshold outside the list ("
                                     << "use VELKOR_MIN_CUT in code, or list the copy): " << line;
            }
        }
    }
    EXPECT_GT(files, 10) << "the scan found too few files under " << root();
}

} // namespace
