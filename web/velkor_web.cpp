/* velkor~ inside Pd compiled to WebAssembly: libpd with velkor~ linked in,
 * one patch of one velkor~ per channel, and the few calls the page's
 * AudioWorklet makes.
 *
 * The patch takes the channels, then knee and cut, from its input
 * channels, so knee and cut are signals read sample by sample, as in any
 * patch, and each channel is shaped by its own velkor~ with the same knee
 * and cut.  Each output leaves through [tabsend~] rather than [dac~]:
 * [dac~] adds into a zeroed buffer, which would turn -0 into +0, and the
 * page's render must give every bit velkor~ gave. */
#include "velkor_paths.h"
#include "z_libpd.h"

#include <cstdio>

extern "C" {
void velkor_tilde_setup(void);

/* a render quantum of the worklet is 128 frames; MAX_FRAMES leaves room.
 * MAX_CHANNELS: as many as scripts/render takes. */
enum { TICK = 64, MAX_FRAMES = 4096, MAX_CHANNELS = 64, MAX_INPUTS = MAX_CHANNELS + 2 };

static int channels;  /* velkor~ in the patch */
static float in_planar[MAX_INPUTS][MAX_FRAMES], out_buf[MAX_CHANNELS][MAX_FRAMES];
static float interleaved[TICK * MAX_INPUTS], unused_out[TICK];

static void print_line(const char *s)
{
    std::fputs(s, stdout);
}

/* the table channel C's velkor~ sends to */
static void out_name(char *name, int size, int c)
{
    std::snprintf(name, size, "velkor-out-%d", c);
}

/* [adc~ 1 .. N+2] (object 0), the mute message (1, 2), then for each
 * channel c its velkor~, [tabsend~] and table (3c+3 to 3c+5) */
static int write_patch(std::FILE *f, int n)
{
    int c, ok = std::fputs("#N canvas 0 0 400 300 12;\n#X obj 20 20 adc~", f) >= 0;
    for (c = 1; c <= n + 2; c++)
        ok = ok && std::fprintf(f, " %d", c) > 0;
    ok = ok && std::fputs(";\n#X obj 200 20 r velkor-mute;\n#X msg 200 50 mute \\$1;\n#X connect 1 0 2 0;\n", f) >= 0;
    for (c = 0; c < n && ok; c++)
    {
        int v = 3 * c + 3;
        char name[32];
        out_name(name, sizeof name, c);
        ok = std::fprintf(f,
                          "#X obj %d 80 velkor~;\n#X obj %d 140 tabsend~ %s;\n#X obj %d 200 table %s %d;\n"
                          "#X connect 0 %d %d 0;\n#X connect 0 %d %d 1;\n#X connect 0 %d %d 2;\n"
                          "#X connect 2 0 %d 0;\n#X connect %d 0 %d 0;\n",
                          20 + 80 * c, 20 + 80 * c, name, 20 + 80 * c, name, TICK,
                          c, v, n, v, n + 1, v, v, v, v + 1) > 0;
    }
    return ok;
}

/* 0 when the patch of N channels is open and DSP is on */
int velkor_web_init(int rate, int n)
{
    std::FILE *f;
    char name[32];
    if (n < 1 || n > MAX_CHANNELS)
        return 6;
    channels = n;
    libpd_set_printhook(print_line);
    if (libpd_init() != 0)
        return 1;
    velkor_tilde_setup();
    if (libpd_init_audio(n + 2, 1, rate) != 0)
        return 2;
    f = std::fopen("/velkor-web.pd", "w");
    if (!f || !write_patch(f, n) || std::fclose(f) != 0)
        return 3;
    if (!libpd_openfile("velkor-web.pd", "/"))
        return 4;
    libpd_start_message(1);
    libpd_add_float(1);
    libpd_finish_message("pd", "dsp");
    out_name(name, sizeof name, n - 1);
    return libpd_arraysize(name) == TICK ? 0 : 5;
}

/* where the worklet writes input C: the channels, then knee, then cut */
float *velkor_web_input(int c)
{
    return c >= 0 && c < channels + 2 ? in_planar[c] : nullptr;
}

/* where channel C's velkor~ leaves its output */
float *velkor_web_output(int c)
{
    return c >= 0 && c < channels ? out_buf[c] : nullptr;
}

/* runs FRAMES (a multiple of 64, at most MAX_FRAMES) through the patch;
 * 0 on success */
int velkor_web_process(int frames)
{
    int at, i, c, inputs = channels + 2;
    char name[32];
    if (frames < 0 || frames > MAX_FRAMES || frames % TICK)
        return 1;
    for (at = 0; at < frames; at += TICK)
    {
        for (i = 0; i < TICK; i++)
            for (c = 0; c < inputs; c++)
                interleaved[i * inputs + c] = in_planar[c][at + i];
        if (libpd_process_float(1, interleaved, unused_out) != 0)
            return 2;
        for (c = 0; c < channels; c++)
        {
            out_name(name, sizeof name, c);
            if (libpd_read_array(out_buf[c] + at, name, 0, TICK) != 0)
                return 2;
        }
    }
    return 0;
}

/* the kernels' code path: "simd128" in a module built with it, else "portable" */
const char *velkor_web_path(void)
{
    return velkor_path_name(velkor_path_current());
}

/* velkor~'s own mute message: nonzero silences from the next block on */
void velkor_web_mute(float on)
{
    libpd_float("velkor-mute", on);
}

} // extern "C"
