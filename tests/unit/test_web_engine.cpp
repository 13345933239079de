// The web engine's end of its driver, with stand-ins for web.py: frames go
// out with knee and cut beside them and come back in order, however the
// driver splits them, and a driver that fails or stops early is a Failure
// with its reason.
#include "report.h"
#include "stage.h"
#include "temp_dir.h"
#include "web_engine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
    WebEngine engine(d, dir.path, "");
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
        WebEngine engine(d, dir.path, "simd128");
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
