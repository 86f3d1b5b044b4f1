/* The two kernels of the WebAssembly engine benchmark on four channels at once, one per lane of
   a 128-bit vector (GCC's and clang's vector extension: SSE natively, WebAssembly SIMD in the kit
   module built with -msimd128), compiled into the benchmark and into a .vmp2 kit module of its
   own. Samples are interleaved, four per frame. */
typedef float lanes4 __attribute__((vector_size(16)));

static lanes4 load4(const float* p) {
    lanes4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

static void store4(float* p, lanes4 v) { __builtin_memcpy(p, &v, sizeof v); }

static lanes4 splat4(float x) { return (lanes4){x, x, x, x}; }

/* state: z1 of the four channels, then z2. */
void biquad4_run(float* samples, int count, const float* coef, float* state) {
    const lanes4 b0 = splat4(coef[0]), b1 = splat4(coef[1]), b2 = splat4(coef[2]);
    const lanes4 a1 = splat4(coef[3]), a2 = splat4(coef[4]);
    lanes4 z1 = load4(state), z2 = load4(state + 4);
    for (int i = 0; i < count; ++i) {
        const lanes4 x = load4(samples + 4 * i);
        const lanes4 y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        store4(samples + 4 * i, y);
    }
    store4(state, z1);
    store4(state + 4, z2);
}

/* Four FFTs of 2^log2n points at once: re and im hold four values per point. */
void fft4_run(float* re, float* im, const float* twiddles, int log2n) {
    const int n = 1 << log2n;
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            lanes4 t = load4(re + 4 * i);
            store4(re + 4 * i, load4(re + 4 * j));
            store4(re + 4 * j, t);
            t = load4(im + 4 * i);
            store4(im + 4 * i, load4(im + 4 * j));
            store4(im + 4 * j, t);
        }
    }
    for (int len = 2; len <= n; len <<= 1) {
        const int half = len / 2, step = n / len;
        for (int start = 0; start < n; start += len) {
            for (int k = 0; k < half; ++k) {
                const lanes4 wr = splat4(twiddles[k * step]), wi = splat4(twiddles[n / 2 + k * step]);
                const int a = 4 * (start + k), b = a + 4 * half;
                const lanes4 rb = load4(re + b), ib = load4(im + b), ra = load4(re + a), ia = load4(im + a);
                const lanes4 xr = rb * wr - ib * wi;
                const lanes4 xi = rb * wi + ib * wr;
                store4(re + b, ra - xr);
                store4(im + b, ia - xi);
                store4(re + a, ra + xr);
                store4(im + a, ia + xi);
            }
        }
    }
}
