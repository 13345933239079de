/* velkor~ inside Pd compiled to WebAssembly: libpd with velkor~ linked in,
 * one fixed patch, and the few calls the page's AudioWorklet makes.
 *
 * The patch takes in, knee and cut from the three input channels, so knee
 * and cut are signals read sample by sample, as in any patch.  The output
 * leaves through [tabsend~] rather than [dac~]: [dac~] adds into a zeroed
 * buffer, which would turn -0 into +0, and the page's render must give
 * every bit velkor~ gave. */
#include "velkor_paths.h"
#include "z_libpd.h"

#include <cstdio>

extern "C" {
void velkor_tilde_setup(void);

/* a render quantum of the worklet is 128 frames; MAX_FRAMES leaves room */
enum { TICK = 64, MAX_FRAMES = 4096, INPUTS = 3 };

static float in_planar[INPUTS][MAX_FRAMES], out_buf[MAX_FRAMES];
static float interleaved[TICK * INPUTS], unused_out[TICK];

static const char patch[] =
    "#N canvas 0 0 400 300 12;\n"
    "#X obj 20 20 adc~ 1 2 3;\n"
    "#X obj 20 80 velkor~;\n"
    "#X obj 20 140 tabsend~ velkor-out;\n"
    "#X obj 200 20 r velkor-mute;\n"
    "#X obj 200 140 table velkor-out 64;\n"
    "#X msg 200 80 mute \\$1;\n"
    "#X connect 0 0 1 0;\n"
    "#X connect 0 1 1 1;\n"
    "#X connect 0 2 1 2;\n"
    "#X connect 3 0 5 0;\n"
    "#X connect 5 0 1 0;\n"
    "#X connect 1 0 2 0;\n";

static void print_line(const char *s)
{
    std::fputs(s, stdout);
}

/* 0 when the patch is open and DSP is on */
int velkor_web_init(int rate)
{
    std::FILE *f;
    libpd_set_printhook(print_line);
    if (libpd_init() != 0)
        return 1;
    velkor_tilde_setup();
    if (libpd_init_audio(INPUTS, 1, rate) != 0)
        return 2;
    f = std::fopen("/velkor-web.pd", "w");
    if (!f || std::fputs(patch, f) < 0 || std::fclose(f) != 0)
        return 3;
    if (!libpd_openfile("velkor-web.pd", "/"))
        return 4;
    libpd_start_message(1);
    libpd_add_float(1);
    libpd_finish_message("pd", "dsp");
    return libpd_arraysize("velkor-out") == TICK ? 0 : 5;
}

/* where the worklet writes channel 0 (in), 1 (knee), 2 (cut) */
float *velkor_web_input(int channel)
{
    return channel >= 0 && channel < INPUTS ? in_planar[channel] : nullptr;
}

float *velkor_web_output(void)
{
    return out_buf;
}

/* runs FRAMES (a multiple of 64, at most MAX_FRAMES) through the patch;
 * 0 on success */
int velkor_web_process(int frames)
{
    int at, i, c;
    if (frames < 0 || frames > MAX_FRAMES || frames % TICK)
        return 1;
    for (at = 0; at < frames; at += TICK)
    {
        for (i = 0; i < TICK; i++)
            for (c = 0; c < INPUTS; c++)
                interleaved[i * INPUTS + c] = in_planar[c][at + i];
        if (libpd_process_float(1, interleaved, unused_out) != 0 ||
            libpd_read_array(out_buf + at, "velkor-out", 0, TICK) != 0)
            return 2;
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
