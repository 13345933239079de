/* velkor~: a waveshaper with a knee.  Host binding: class registration, the
 * constructor, the "mute" and "dsp" methods and the port descriptions.  The
 * sound is made in velkor_kernels.cpp. */
#include "velkor_private.h"
#include "velkor_version.h"

#include <cstddef>
#include <cstring>

static t_class *velkor_class;

/* Creation arguments seed the stored parameters used by velkor1_perform and
 * velkor3_perform.  Anything that is not 0 < knee < cut falls back to the
 * defaults, silently: an old patch with odd arguments must still load. */
VELKOR_EXPORT void *velkor_new(t_floatarg knee, t_floatarg cut)
{
    t_velkor *x = (t_velkor *)pd_new(velkor_class);
    inlet_new(&x->obj, &x->obj.ob_pd, gensym("signal"), gensym("signal"));
    inlet_new(&x->obj, &x->obj.ob_pd, gensym("signal"), gensym("signal"));
    outlet_new(&x->obj, gensym("signal"));
    /* written as a negated conjunction so that NaN arguments also fail */
    if (!(knee < cut && knee > 0 && cut > 0))
    {
        x->knee = 0.1f;
        x->cut = 0.3f;
        x->rescale = (t_float)(1.0 / (double)0.3f);
    }
    else
    {
        x->knee = knee;
        x->cut = cut;
        x->rescale = (t_float)(1.0 / (double)cut);
    }
    x->mute = 0;
    return x;
}

/* "mute N": N is truncated toward zero into 16 bits; 0 unmutes.  Values
 * whose truncation does not fit, and NaN, become INT16_MIN (and so mute)
 * instead of going through an out-of-range conversion. */
VELKOR_EXPORT void velkor_mute(t_velkor *x, t_floatarg f)
{
    if (f > -32769.0f && f < 32768.0f)
        x->mute = (int16_t)f;
    else
        x->mute = INT16_MIN;
}

/* Always the two-signal kernel, whatever is connected: Pd feeds unconnected
 * signal inlets with zeros, so knee and cut then read 0. */
VELKOR_EXPORT void velkor_dsp(t_velkor *x, t_signal **sp)
{
    dsp_add(velkor2_perform, 6, (t_int)x, (t_int)sp[0]->s_vec,
            (t_int)sp[1]->s_vec, (t_int)sp[2]->s_vec, (t_int)sp[3]->s_vec,
            (t_int)sp[0]->s_n);
}

/* Port descriptions for hosts that ask: m is 1 for an inlet, 2 for the
 * outlet, a the port index.  s must hold 20 bytes; only the text and its
 * terminating zero are written, and unknown ports leave s untouched. */
VELKOR_EXPORT void velkor_assist(t_velkor *x, void *b, int32_t m, int32_t a, char *s)
{
    static const char input[] = "(signal) Input";
    static const char knee[] = "(signal/float) Knee";
    static const char cut[] = "(signal/float) Cut";
    static const char output[] = "(signal) Output";
    (void)x;
    (void)b;
    if (m == 1)
    {
        if (a == 0)
            std::memcpy(s, input, sizeof input);
        else if (a == 1)
            std::memcpy(s, knee, sizeof knee);
        else if (a == 2)
            std::memcpy(s, cut, sizeof cut);
    }
    else if (m == 2)
        std::memcpy(s, output, sizeof output);
}

VELKOR_EXPORT void velkor_tilde_setup(void)
{
    velkor_class = class_new(gensym("velkor~"), (t_newmethod)velkor_new, 0,
                             sizeof(t_velkor), 0, A_DEFFLOAT, A_DEFFLOAT, 0);
    /* CLASS_MAINSIGNALIN, spelled with offsetof: the macro's null-pointer
     * arithmetic is undefined behaviour in C++ */
    class_domainsignalin(velkor_class, (int)offsetof(t_velkor, in_scalar));
    /* A_CANT: only Pd itself may call "dsp", with its array of signals */
    class_addmethod(velkor_class, (t_method)velkor_dsp, gensym("dsp"), A_CANT, 0);
    class_addmethod(velkor_class, (t_method)velkor_mute, gensym("mute"), A_FLOAT, 0);
    post("%s %s", "velkor~", VELKOR_CREDIT);
}
