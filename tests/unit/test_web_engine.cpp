// The web engine's end of its driver, with stand-ins for web.py: frames go
// out with knee and cut beside them and come back in order, however the
// driver splits them; a driver that fails, stops early or cannot be run
// is a Failure with its reason; nothing of the driver's is left behind.
#include "report.h"
#include "stage.h"
#include "temp_dir.h"
#include "web_engine.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace render;

namespace {

// A driver in DIR: python code BODY after reading its arguments (channels
// as C, the width of a frame as W).
std::string driver(const TempDir &dir, const std::string &name, const std::string &body)
{
    std::string path = dir.path + "/" + name;
    std::ofstream(path) << "#!/usr/bin/python3\n"
                           "import array, sys\n"
                           "C = int(sys.argv[3]); W = C + 2\n"
                           "inp, out = sys.stdin.buffer, sys.stdout.buffer\n"
                        << body;
    chmod(path.c_str(), 0755);
    return path;
}

// Shapes FRAMES frames of CHANNELS through ENGINE as the render's loop
// does, feeding at most FEED frames at a time; the shaped frames.
std::vector<float> run(WebEngine &engine, const Setup &setup, Stage &stage, const std::vector<float> &in,
                       const std::vector<float> &cut, size_t feed)
{
    engine.start(setup, stage);
    std::vector<float> out(setup.frames * setup.channels);
    uint64_t fed = 0, done = 0;
    while (done < setup.frames)
    {
        size_t n = std::min<uint64_t>({engine.room(), feed, setup.frames - fed});
        if (n)
        {
            Chunk c;
            c.in = in.data() + fed * setup.channels, c.cut = cut.data() + fed, c.frames = n;
            engine.feed(c);
            fed += n;
        }
        done += engine.take(out.data() + done * setup.channels, setup.frames - done);
    }
    engine.finish();
    return out;
}

} // namespace

// Each frame comes back shaped from its own input, knee and cut, in order,
// though the driver reads and writes in pieces that split frames and floats.
TEST(RenderWebEngine, FramesGoAndComeBackInOrderWithKneeAndCut)
{
    TempDir dir;
    std::string d = driver(dir, "web.py",
                           "while True:\n"
                           "    raw = inp.read1(4093) if hasattr(inp, 'read1') else inp.read(4093)\n"
                           "    if not raw: break\n"
                           "    pend = getattr(sys, 'pend', b'') + raw\n"
                           "    whole = len(pend) // (4 * W) * 4 * W\n"
                           "    sys.pend = pend[whole:]\n"
                           "    a = array.array('f'); a.frombytes(pend[:whole])\n"
                           "    o = array.array('f', (a[i * W + c] + 10 * a[i * W + C] + 100 * a[i * W + C + 1]\n"
                           "                          for i in range(len(a) // W) for c in range(C)))\n"
                           "    b = o.tobytes()\n"
                           "    for k in range(0, len(b), 1001): out.write(b[k:k + 1001]); out.flush()\n"
                           "print('web: %d frames through velkor~ (fake path)' % 0, file=sys.stderr)\n");
    render::Setup setup;
    setup.channels = 3, setup.rate = 48000, setup.frames = 200003;
    setup.knee.value = 0.5f;
    setup.cut.file = true;
    std::vector<float> in(setup.frames * setup.channels), cut(setup.frames);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (float)(i % 1000) / 1000.0f;
    for (size_t i = 0; i < cut.size(); i++)
        cut[i] = (float)(i % 7);
    Stage stage(dir.path, "out.wav");
    WebEngine engine(d, dir.path, "", "out.wav");
    std::vector<float> out = run(engine, setup, stage, in, cut, 1 << 14);
    size_t wrong = 0;
    for (size_t i = 0; i < setup.frames; i++)
        for (uint32_t c = 0; c < setup.channels; c++)
            wrong += out[i * 3 + c] != (float)((double)in[i * 3 + c] + 10 * 0.5 + 100 * (double)cut[i]);
    EXPECT_EQ(wrong, 0u);
}

// A driver that fails says why, and the render says it; one that ends
// before every frame came back, or dies at once, fails too.
TEST(RenderWebEngine, ADriverThatFailsOrStopsEarlyIsAFailure)
{
    struct Case
    {
        const char *name, *body, *said;
    } cases[] = {
        {"fails", "inp.read(4 * W * 10)\nprint('web: the page could not render: boom', file=sys.stderr)\nsys.exit(1)\n",
         "boom"},
        {"early", "inp.read(4 * W * 10)\nout.write(bytes(4 * C * 10))\n", "ended before every frame came back"},
        {"dies", "import os\nos._exit(3)\n", "ended before every frame came back"},
    };
    for (const Case &k : cases)
    {
        TempDir dir;
        std::string d = driver(dir, k.name, k.body);
        render::Setup setup;
        setup.channels = 2, setup.frames = 100000;
        std::vector<float> in(setup.frames * 2, 0.25f), cut(setup.frames, 0.5f);
        Stage stage(dir.path, "out.wav");
        WebEngine engine(d, dir.path, "simd128", "out.wav");
        try
        {
            run(engine, setup, stage, in, cut, 1 << 12);
            ADD_FAILURE() << k.name << ": no failure";
        }
        catch (const Failure &f)
        {
            EXPECT_NE(f.msg.find(k.said), std::string::npos) << k.name << ": " << f.msg;
        }
    }
}

// A driver that cannot be run at all is told as such, with the reason,
// not as one that stopped early.
TEST(RenderWebEngine, ADriverThatCannotBeRunIsToldSo)
{
    TempDir dir;
    std::string missing = dir.path + "/none.py", plain = dir.path + "/plain.py", orphan = dir.path + "/orphan.py";
    std::ofstream(plain) << "#!/usr/bin/python3\n";
    std::ofstream(orphan) << "#!/nonexistent/python3\n";
    chmod(orphan.c_str(), 0755);
    struct Case
    {
        std::string driver;
        const char *why;
    } cases[] = {
        {missing, "No such file or directory"},
        {plain, "Permission denied"},
        {orphan, "the interpreter its first line names is missing"},
    };
    for (const Case &k : cases)
    {
        render::Setup setup;
        setup.frames = 1000;
        Stage stage(dir.path, "out.wav");
        WebEngine engine(k.driver, dir.path, "", "out.wav");
        try
        {
            engine.start(setup, stage);
            ADD_FAILURE() << k.driver << ": started";
        }
        catch (const Failure &f)
        {
            EXPECT_EQ(f.msg, "cannot run the browser's driver " + k.driver + " (" + k.why + ")");
        }
    }
}

namespace {

size_t open_descriptors()
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd"))
    {
        while (readdir(d))
            n++;
        closedir(d);
    }
    return n;
}

} // namespace

// A fork that fails (here made to by a seccomp filter, in a child of the
// test) leaves no descriptor of the engine's open.
TEST(RenderWebEngine, AFailedForkLeavesNoDescriptorOpen)
{
    TempDir dir;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 3, 0),
#ifdef SYS_clone3
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 2, 0),
#else
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 2, 0),
#endif
#ifdef SYS_fork
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fork, 1, 0),
#else
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 0),
#endif
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        };
        sock_fprog prog = {(unsigned short)(sizeof code / sizeof *code), code};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            _exit(3);
        render::Setup setup;
        setup.frames = 1000;
        Stage stage(dir.path, "out.wav");
        size_t before = open_descriptors();
        WebEngine engine("/bin/true", dir.path, "", "out.wav");
        try
        {
            engine.start(setup, stage);
            _exit(1);
        }
        catch (const Failure &f)
        {
            if (f.msg.find("cannot start the browser's driver") == std::string::npos)
                _exit(1);
        }
        _exit(open_descriptors() == before ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no seccomp here";
    EXPECT_NE(WEXITSTATUS(status), 1) << "no failure to fork";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "descriptors left open";
}

// The folder the driver keeps the browser's profile and temporary files
// in, in TMPDIR, goes with a driver that dies outright, however deep.
TEST(RenderWebEngine, ADriverKilledOutrightLeavesNoFolder)
{
    TempDir dir;
    std::string tmp = dir.path + "/tmp";
    mkdir(tmp.c_str(), 0700);
    std::string d = driver(dir, "web.py",
                           "import os, signal\n"
                           "t = sys.argv[sys.argv.index('--tmp') + 1] if '--tmp' in sys.argv else\\\n"
                           "    os.path.join(os.environ['TMPDIR'], 'velkor-chromium-x')\n"
                           "os.makedirs(t + '/profile/Default/Cache')\n"
                           "open(t + '/profile/Default/Cache/data', 'w').write('x')\n"
                           "os.symlink('/etc', t + '/profile/link')\n"
                           "inp.read(4 * W * 10)\n"
                           "os.kill(os.getpid(), signal.SIGKILL)\n");
    const char *had = std::getenv("TMPDIR");
    std::string was = had ? had : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    {
        render::Setup setup;
        setup.channels = 1, setup.frames = 100000;
        std::vector<float> in(setup.frames, 0.25f), cut(setup.frames, 0.5f);
        Stage stage(dir.path, "out.wav");
        WebEngine engine(d, dir.path, "", "out.wav");
        EXPECT_THROW(run(engine, setup, stage, in, cut, 1 << 12), Failure);
    }
    had ? setenv("TMPDIR", was.c_str(), 1) : unsetenv("TMPDIR");
    std::vector<std::string> left;
    if (DIR *t = opendir(tmp.c_str()))
    {
        while (dirent *e = readdir(t))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                left.push_back(e->d_name);
        closedir(t);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " left in TMPDIR, the first " << left[0];
    struct stat st;
    EXPECT_EQ(stat("/etc/passwd", &st), 0);
}
