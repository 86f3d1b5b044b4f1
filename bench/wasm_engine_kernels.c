/* The two kernels of the WebAssembly engine benchmark, compiled once natively into the benchmark
   and once into a .vmp2 kit module, so both run the same C code. */
#include <math.h>

/* One biquad section, transposed direct form II, in place. coef: b0 b1 b2 a1 a2 (a0 = 1);
   state: the two delay values, carried from block to block. */
void biquad_run(float* samples, int count, const float* coef, float* state) {
    const float b0 = coef[0], b1 = coef[1], b2 = coef[2], a1 = coef[3], a2 = coef[4];
    float z1 = state[0], z2 = state[1];
    for (int i = 0; i < count; ++i) {
        const float x = samples[i];
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        samples[i] = y;
    }
    state[0] = z1;
    state[1] = z2;
}

/* In-place radix-2 complex FFT of 2^log2n points; twiddles: cos then sin of 2*pi*k/n for
   k < n/2, prepared by fft_twiddles. */
void fft_twiddles(float* twiddles, int log2n) {
    const int n = 1 << log2n;
    for (int k = 0; k < n / 2; ++k) {
        const double angle = -2.0 * 3.14159265358979323846 * k / n;
        twiddles[k] = (float)cos(angle);
        twiddles[n / 2 + k] = (float)sin(angle);
    }
}

void fft_run(float* re, float* im, const float* twiddles, int log2n) {
    const int n = 1 << log2n;
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            float t = re[i];
            re[i] = re[j];
            re[j] = t;
            t = im[i];
            im[i] = im[j];
            im[j] = t;
        }
    }
    for (int len = 2; len <= n; len <<= 1) {
        const int half = len / 2, step = n / len;
        for (int start = 0; start < n; start += len) {
            for (int k = 0; k < half; ++k) {
                const float wr = twiddles[k * step], wi = twiddles[n / 2 + k * step];
                const int a = start + k, b = a + half;
                const float xr = re[b] * wr - im[b] * wi;
                const float xi = re[b] * wi + im[b] * wr;
                re[b] = re[a] - xr;
                im[b] = im[a] - xi;
                re[a] += xr;
                im[a] += xi;
            }
        }
    }
}
