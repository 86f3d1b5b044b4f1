#include "doa_grid.h"

#include <math.h>

/* The single-precision constants of the generators: 2 pi and the golden ratio rounded to float. */
#define TK_TWO_PI_F 6.2831854820251465f
#define TK_GOLDEN_F 1.6180340051651001f

/* Sine, cosine and arccosine of a float, as floats: evaluated in double and rounded once, which
 * gives the correctly rounded value on every libm. The float functions of two libms may differ
 * in the last bit, and the module's wasm and native builds must scan the same directions. */
static float sin_f(float x) { return (float)sin((double)x); }
static float cos_f(float x) { return (float)cos((double)x); }
static float acos_f(float x) { return (float)acos((double)x); }

int tk_doa_grid_default_points(int code) {
    if (code == TK_DOA_GRID_HALFSPHERE) return TK_DOA_HALFSPHERE_POINTS;
    if (code == TK_DOA_GRID_RING) return TK_DOA_RING_POINTS;
    return 0;
}

void tk_doa_grid_points(int code, int n, float* out) {
    if (n <= 0) return;
    const float count = (float)n;
    /* 2n is formed as an integer and converted once; the two factors of 2 are not cancelled, so
     * the quotient rounds exactly as the host's copy of these steps does. */
    const float twice_count = (float)(2 * n);
    for (int i = 0; i < n; ++i) {
        const float fi = (float)i;
        float* p = out + 3 * i;
        if (code == TK_DOA_GRID_RING) {
            const float theta = (TK_TWO_PI_F * fi) / count;
            p[0] = sin_f(theta);
            p[1] = 0.0f;
            p[2] = cos_f(theta);
        } else if (code == TK_DOA_GRID_HALFSPHERE) {
            /* theta grows without bound: it is not reduced to one turn before sin and cos. */
            const float theta = (TK_TWO_PI_F * fi) / TK_GOLDEN_F;
            const float a = fi + 0.5f;
            const float b = 2.0f * a;
            const float c = b / twice_count;
            const float d = 1.0f - c;
            const float phi = acos_f(d);
            const float s = sin_f(phi);
            p[0] = cos_f(theta) * s;
            p[1] = sin_f(theta) * s;
            p[2] = cos_f(phi);
        }
    }
}
