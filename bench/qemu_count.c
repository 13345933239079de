/* A TCG plugin for qemu-user that counts the guest instructions executed
 * between calls of a marker function, for the ARM benchmark
 * (bench/arm_count.cpp, run by scripts/bench).  Built at bench time against
 * qemu-plugin.h from Debian's qemu source package, for Debian's qemu-user.
 * Arguments (-plugin qemu_count.so,mark=ADDR[,out=FILE][,trace=FILE]):
 *   mark   the marker's address; each call of it opens or closes a window
 *   out    one line per window: its instruction count (default stderr)
 *   trace  the address of every instruction executed in a window, one a
 *          line, "end" closing each window: the trace llvm-mca is fed
 * The marker's own instruction is not counted; what lies between its two
 * calls is (the harness's few instructions around the call included). */
#include <qemu-plugin.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

static uint64_t mark, count;
static int inside;
static FILE *out, *trace;

/* Opens a window, or closes one and writes its count. */
static void on_mark(unsigned int vcpu, void *udata)
{
    (void)vcpu;
    (void)udata;
    if (inside)
    {
        fprintf(out, "%" PRIu64 "\n", count);
        if (trace)
            fputs("end\n", trace);
    }
    inside = !inside;
    count = 0;
}

/* One instruction executed; udata is its address. */
static void on_insn(unsigned int vcpu, void *udata)
{
    (void)vcpu;
    if (!inside)
        return;
    count++;
    if (trace)
        fprintf(trace, "%" PRIx64 "\n", (uint64_t)(uintptr_t)udata);
}

/* Every instruction of a block as it is translated gets its callback. */
static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    for (size_t i = 0; i < n; i++)
    {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        uint64_t va = qemu_plugin_insn_vaddr(insn);
        qemu_plugin_register_vcpu_insn_exec_cb(insn, va == mark ? on_mark : on_insn, QEMU_PLUGIN_CB_NO_REGS,
                                               (void *)(uintptr_t)va);
    }
}

static void on_end(qemu_plugin_id_t id, void *udata)
{
    (void)id;
    (void)udata;
    fflush(out);
    if (trace)
        fclose(trace);
}

/* A file named by an argument, opened for writing, or NULL, having said why. */
static FILE *open_arg(const char *path)
{
    FILE *f = fopen(path, "w");
    if (!f)
        fprintf(stderr, "qemu_count: cannot write %s\n", path);
    return f;
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv)
{
    (void)info;
    out = stderr;
    for (int i = 0; i < argc; i++)
    {
        if (strncmp(argv[i], "mark=", 5) == 0)
            mark = strtoull(argv[i] + 5, NULL, 0);
        else if (strncmp(argv[i], "out=", 4) == 0)
        {
            if (!(out = open_arg(argv[i] + 4)))
                return -1;
        }
        else if (strncmp(argv[i], "trace=", 6) == 0)
        {
            if (!(trace = open_arg(argv[i] + 6)))
                return -1;
        }
        else
        {
            fprintf(stderr, "qemu_count: unknown argument %s\n", argv[i]);
            return -1;
        }
    }
    if (!mark)
    {
        fprintf(stderr, "qemu_count: no mark=ADDRESS given\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_atexit_cb(id, on_end, NULL);
    return 0;
}
