// The transfer on every triple of the tests' special values, as the C++
// reference computes it, for the other languages' copies of the transfer
// to be held to (tests/web/transfer-copies.sh).  One line a triple, each
// float as its bits in hex:
//   IN KNEE CUT OUT
#include "reference.h"
#include "signals.h"

#include <cstdio>

int main()
{
    for (size_t i = 0; i < signals::special_count; i++)
        for (size_t k = 0; k < signals::special_count; k++)
            for (size_t c = 0; c < signals::special_count; c++)
            {
                float in = signals::specials[i].value, knee = signals::specials[k].value,
                      cut = signals::specials[c].value;
                std::printf("%08x %08x %08x %08x\n", (unsigned)ref::bits(in), (unsigned)ref::bits(knee),
                            (unsigned)ref::bits(cut), (unsigned)ref::bits(ref::shape(in, knee, cut)));
            }
    return std::ferror(stdout) != 0;
}
