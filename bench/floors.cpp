// The floors of bench/floors.h as Pd objects, for bench/pd_host.sh, with
// three signal inlets as velkor~ has (this file is built with the module's
// flags plus AVX2, so the compiler vectorises the loops for it):
//   [velkor_floor_sum~]   out = a + b + c
//   [velkor_floor_div~]   out = (k + (|x| - k)(c - k)) * (1/c)
//   [velkor_floor_line~]  the constant-line floor, knee and cut from the
//                         first sample of their inlets
// and on x86-64 the same for AVX-512F, 16 samples a group, to be created
// only where the CPU has it (pd_host.sh asks /proc/cpuinfo):
//   [velkor_floor_div512~], [velkor_floor_line512~]
// and a clock for them: [velkor_cputime], Pd's [cputime] (bang left to
// start, bang right for the ms since) read in nanoseconds, where Pd's own
// counts in the 10 ms ticks of times().
// Loaded as one library: pd -lib velkor_floors.
#include "floors.h"

#include <m_pd.h>

#include <cstddef>
#include <ctime>

#if defined(__x86_64__) && defined(__GNUC__)
#define VELKOR_FLOORS_AVX512 __attribute__((target("avx512f,prefer-vector-width=512")))
#endif

namespace {

struct floor_object
{
    t_object obj;
    t_float in_scalar;
};

typedef void (*floor_fn)(const t_sample *x, const t_sample *k, const t_sample *c, t_sample *out, t_int n);

void sum_floor(const t_sample *x, const t_sample *k, const t_sample *c, t_sample *out, t_int n)
{
    velkor_floor_loop<false>(x, k, c, out, n);
}
void div_floor(const t_sample *x, const t_sample *k, const t_sample *c, t_sample *out, t_int n)
{
    velkor_floor_loop<true>(x, k, c, out, n);
}
void line_floor(const t_sample *x, const t_sample *k, const t_sample *c, t_sample *out, t_int n)
{
    velkor_floor_line(x, k[0], c[0], out, n);
}
#ifdef VELKOR_FLOORS_AVX512
VELKOR_FLOORS_AVX512 void div_floor512(const t_sample *x, const t_sample *k, const t_sample *c, t_sample *out, t_int n)
{
    velkor_floor_loop<true>(x, k, c, out, n);
}
VELKOR_FLOORS_AVX512 void line_floor512(const t_sample *x, const t_sample *k, const t_sample *c, t_sample *out, t_int n)
{
    velkor_floor_line(x, k[0], c[0], out, n);
}
#endif

template <floor_fn F>
t_int *floor_perform(t_int *w)
{
    F((const t_sample *)w[1], (const t_sample *)w[2], (const t_sample *)w[3], (t_sample *)w[4], w[5]);
    return w + 6;
}

template <floor_fn F>
struct floor_class
{
    static t_class *c;
    static void dsp(floor_object *, t_signal **sp)
    {
        dsp_add(floor_perform<F>, 5, (t_int)sp[0]->s_vec, (t_int)sp[1]->s_vec, (t_int)sp[2]->s_vec,
                (t_int)sp[3]->s_vec, (t_int)sp[0]->s_n);
    }
    static void *make(void)
    {
        auto *x = (floor_object *)pd_new(c);
        inlet_new(&x->obj, &x->obj.ob_pd, &s_signal, &s_signal);
        inlet_new(&x->obj, &x->obj.ob_pd, &s_signal, &s_signal);
        outlet_new(&x->obj, &s_signal);
        return x;
    }
    static void setup(const char *name)
    {
        c = class_new(gensym(name), (t_newmethod)make, 0, sizeof(floor_object), 0, A_NULL);
        class_domainsignalin(c, (int)offsetof(floor_object, in_scalar));
        class_addmethod(c, (t_method)dsp, gensym("dsp"), A_CANT, 0);
    }
};
template <floor_fn F>
t_class *floor_class<F>::c;

/* The process's CPU time, as [cputime] takes it (every thread of Pd),
 * at the clock's own grain. */
double process_cpu_ms(void)
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

struct cputime_object
{
    t_object obj;
    double start;
    t_outlet *out;
    static t_class *c;
    static void start_bang(cputime_object *x) { x->start = process_cpu_ms(); }
    static void stop_bang(cputime_object *x) { outlet_float(x->out, (t_float)(process_cpu_ms() - x->start)); }
    static void *make(void)
    {
        auto *x = (cputime_object *)pd_new(c);
        x->start = process_cpu_ms();
        inlet_new(&x->obj, &x->obj.ob_pd, &s_bang, gensym("stop"));
        x->out = outlet_new(&x->obj, &s_float);
        return x;
    }
    static void setup(void)
    {
        c = class_new(gensym("velkor_cputime"), (t_newmethod)make, 0, sizeof(cputime_object), 0, A_NULL);
        class_addbang(c, (t_method)start_bang);
        class_addmethod(c, (t_method)stop_bang, gensym("stop"), A_NULL);
    }
};
t_class *cputime_object::c;

} // namespace

extern "C" __attribute__((visibility("default"))) void velkor_floors_setup(void)
{
    floor_class<sum_floor>::setup("velkor_floor_sum~");
    floor_class<div_floor>::setup("velkor_floor_div~");
    floor_class<line_floor>::setup("velkor_floor_line~");
    cputime_object::setup();
#ifdef VELKOR_FLOORS_AVX512
    floor_class<div_floor512>::setup("velkor_floor_div512~");
    floor_class<line_floor512>::setup("velkor_floor_line512~");
#endif
}
