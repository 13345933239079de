// ns per sample of velkor2_perform (knee and cut from signals) on each path
// this WebAssembly build has, for blocks of 64 samples: constant knee and
// cut (the hoisted block) and knee and cut that vary.  Built by
// cmake/web.cmake; scripts/web bench runs it in node and in Chromium.
#include "velkor_paths.h"
#include "velkor_private.h"

#include <emscripten.h>
#include <cmath>
#include <cstdio>
#include <vector>

int main()
{
    const int n = 64, blocks = 8192, reps = 40;
    std::vector<t_sample> in(n * blocks), kc(n * blocks), cc(n * blocks), kv(n * blocks), cv(n * blocks),
        out(n * blocks);
    for (int i = 0; i < n * blocks; i++)
    {
        in[i] = (t_sample)(1.5 * std::sin(i * 0.01));
        kc[i] = 0.25f;
        cc[i] = 0.5f;
        kv[i] = (t_sample)(0.2 + 0.1 * std::sin(i * 0.003));
        cv[i] = (t_sample)(0.5 + 0.2 * std::cos(i * 0.002));
    }
    t_velkor x = {};
    for (int path = 0; path < velkor_path_count(); path++)
    {
        velkor_path_select(path);
        for (int varying = 0; varying < 2; varying++)
        {
            const t_sample *k = varying ? kv.data() : kc.data(), *c = varying ? cv.data() : cc.data();
            double best = 1e30;
            for (int r = 0; r < reps; r++)
            {
                double t0 = emscripten_get_now();
                for (int b = 0; b < blocks; b++)
                {
                    t_int w[7] = {0, (t_int)&x, (t_int)(in.data() + b * n), (t_int)(k + b * n),
                                  (t_int)(c + b * n), (t_int)(out.data() + b * n), n};
                    velkor2_perform(w);
                }
                double t = (emscripten_get_now() - t0) * 1e6 / (n * blocks);
                best = t < best ? t : best;
            }
            std::printf("%s %s %.3f\n", velkor_path_name(path), varying ? "varying" : "constant", best);
        }
    }
    return 0;
}
