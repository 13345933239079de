// The floors of bench/floors.h as Pd objects, for bench/pd_host.sh, with
// three signal inlets as velkor~ has (this file is built with the module's
// flags plus AVX2, so the compiler vectorises the loops for it):
//   [velkor_floor_sum~]  out = a + b + c
//   [velkor_floor_div~]  out = (k + (|x| - k)(c - k)) * (1/c)
// Loaded as one library: pd -lib velkor_floors.
#include "floors.h"

#include <m_pd.h>

#include <cstddef>

namespace {

t_class *sum_class, *div_class;

struct floor_object
{
    t_object obj;
    t_float in_scalar;
};

template <bool Div>
t_int *floor_perform(t_int *w)
{
    velkor_floor_loop<Div>((const t_sample *)w[1], (const t_sample *)w[2], (const t_sample *)w[3],
                           (t_sample *)w[4], w[5]);
    return w + 6;
}

template <bool Div>
void floor_dsp(floor_object *, t_signal **sp)
{
    dsp_add(floor_perform<Div>, 5, (t_int)sp[0]->s_vec, (t_int)sp[1]->s_vec, (t_int)sp[2]->s_vec,
            (t_int)sp[3]->s_vec, (t_int)sp[0]->s_n);
}

template <bool Div>
void *floor_new(void)
{
    auto *x = (floor_object *)pd_new(Div ? div_class : sum_class);
    inlet_new(&x->obj, &x->obj.ob_pd, &s_signal, &s_signal);
    inlet_new(&x->obj, &x->obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->obj, &s_signal);
    return x;
}

template <bool Div>
t_class *floor_class(const char *name)
{
    t_class *c = class_new(gensym(name), (t_newmethod)floor_new<Div>, 0, sizeof(floor_object), 0, A_NULL);
    class_domainsignalin(c, (int)offsetof(floor_object, in_scalar));
    class_addmethod(c, (t_method)floor_dsp<Div>, gensym("dsp"), A_CANT, 0);
    return c;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void velkor_floors_setup(void)
{
    sum_class = floor_class<false>("velkor_floor_sum~");
    div_class = floor_class<true>("velkor_floor_div~");
}
