#include "doa_grid.h"

#include <math.h>

/* The single-precision constants of the generators: 2 pi and the golden ratio rounded to float. */
#define TK_TWO_PI_F 6.2831854820251465f
#define TK_GOLDEN_F 1.6180340051651001f

int tk_doa_grid_default_points(int code) {
    if (code == TK_DOA_GRID_HALFSPHERE) return TK_DOA_HALFSPHERE_POINTS;
    if (code == TK_DOA_GRID_RING) return TK_DOA_RING_POINTS;
    return 0;
}

void tk_doa_grid_points(int code, int n, float *out) {
    if (n <= 0) return;
    const float count = (float)n;
    /* 2n is formed as an integer and converted once; the two factors of 2 are not cancelled, so
     * the quotient rounds exactly as the host's copy of these steps does. */
    const float twice_count = (float)(2 * n);
    for (int i = 0; i < n; ++i) {
        const float fi = (float)i;
        float *p = out + 3 * i;
        if (code == TK_DOA_GRID_RING) {
            const float theta = (TK_TWO_PI_F * fi) / count;
            p[0] = sinf(theta);
            p[1] = 0.0f;
            p[2] = cosf(theta);
        } else if (code == TK_DOA_GRID_HALFSPHERE) {
            /* theta grows without bound: it is not reduced to one turn before sin and cos. */
            const float theta = (TK_TWO_PI_F * fi) / TK_GOLDEN_F;
            const float a = fi + 0.5f;
            const float b = 2.0f * a;
            const float c = b / twice_count;
            const float d = 1.0f - c;
            const float phi = acosf(d);
            const float s = sinf(phi);
            p[0] = cosf(theta) * s;
            p[1] = sinf(theta) * s;
            p[2] = cosf(phi);
        }
    }
}
