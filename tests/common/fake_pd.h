// A stand-in for the few Pd functions the module calls.  Every call is
// recorded so that tests can check what the module asked of its host.  (That
// the kernels call no host function is shown on their object code: CTest
// kernels.no_calls_outside.)
#ifndef VELKOR_FAKE_PD_H
#define VELKOR_FAKE_PD_H

#include <m_pd.h>

#include <string>
#include <vector>

struct _class
{
    std::string name;
    t_newmethod ctor;
    t_method dtor;
    size_t size;
    int flags;
    std::vector<int> arg_types;
};

namespace fakepd {

struct Method
{
    t_class *cls;
    t_method fn;
    std::string selector;
    std::vector<int> arg_types;
};

struct Inlet
{
    t_object *owner;
    t_pd *dest;
    t_symbol *from, *to;
};

struct Outlet
{
    t_object *owner;
    t_symbol *type;
};

struct DspCall
{
    t_perfroutine routine;
    std::vector<t_int> args;
};

struct Log
{
    std::vector<std::string> calls;  // function names, in order
    std::vector<t_class *> classes;
    std::vector<std::pair<t_class *, int>> mainsignalin;
    std::vector<Method> methods;
    std::vector<std::string> post_formats;
    std::vector<std::string> posts;  // formatted
    std::vector<Inlet> inlets;
    std::vector<Outlet> outlets;
    std::vector<DspCall> dsp;
};

extern Log log;

void reset();               // clears the log (classes stay valid)
void free_object(void *x);  // releases a record made by pd_new()

} // namespace fakepd

#endif
