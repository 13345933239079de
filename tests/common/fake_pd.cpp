#include "fake_pd.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace fakepd {

Log log;

static void note(const char *fn)
{
    log.calls.push_back(fn);
}

void reset()
{
    log = Log();
}

void free_object(void *x)
{
    std::free(x);
}

} // namespace fakepd

using fakepd::log;
using fakepd::note;

// Pd's class_new and class_addmethod put the variadic part after an enum
// parameter; clang warns that va_start on it is undefined in general, but
// the enum is int-sized on every ABI we build for.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

t_symbol *gensym(const char *s)
{
    // interned for the life of the process, as in Pd
    static std::map<std::string, std::unique_ptr<t_symbol>> table;
    note("gensym");
    auto &slot = table[s];
    if (!slot)
    {
        slot.reset(new t_symbol());
        slot->s_name = table.find(s)->first.c_str();
    }
    return slot.get();
}

t_class *class_new(t_symbol *name, t_newmethod ctor, t_method dtor, size_t size, int flags,
                   t_atomtype arg1, ...)
{
    note("class_new");
    auto *c = new _class{name ? name->s_name : "", ctor, dtor, size, flags, {}};
    va_list ap;
    va_start(ap, arg1);
    for (int t = arg1; t; t = va_arg(ap, int))
        c->arg_types.push_back(t);
    va_end(ap);
    log.classes.push_back(c);
    return c;
}

void class_domainsignalin(t_class *c, int onset)
{
    note("class_domainsignalin");
    log.mainsignalin.push_back({c, onset});
}

void class_addmethod(t_class *c, t_method fn, t_symbol *sel, t_atomtype arg1, ...)
{
    note("class_addmethod");
    fakepd::Method m{c, fn, sel ? sel->s_name : "", {}};
    va_list ap;
    va_start(ap, arg1);
    for (int t = arg1; t; t = va_arg(ap, int))
        m.arg_types.push_back(t);
    va_end(ap);
    log.methods.push_back(m);
}

void post(const char *fmt, ...)
{
    note("post");
    log.post_formats.push_back(fmt);
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log.posts.push_back(buf);
}

// Like Pd: a zeroed record of the class's size whose header names the class.
t_pd *pd_new(t_class *c)
{
    note("pd_new");
    auto *x = (t_pd *)std::calloc(1, c->size);
    *x = c;
    return x;
}

t_inlet *inlet_new(t_object *owner, t_pd *dest, t_symbol *s1, t_symbol *s2)
{
    note("inlet_new");
    log.inlets.push_back({owner, dest, s1, s2});
    return (t_inlet *)&log.inlets;  // never dereferenced by the module
}

t_outlet *outlet_new(t_object *owner, t_symbol *s)
{
    note("outlet_new");
    log.outlets.push_back({owner, s});
    return (t_outlet *)&log.outlets;
}

void dsp_add(t_perfroutine f, int n, ...)
{
    note("dsp_add");
    fakepd::DspCall call{f, {}};
    va_list ap;
    va_start(ap, n);
    for (int i = 0; i < n; i++)
        call.args.push_back(va_arg(ap, t_int));
    va_end(ap);
    log.dsp.push_back(call);
}

} // extern "C"
