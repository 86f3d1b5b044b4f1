#pragma once
/*
 * The Pellow kit's nominal capsule model, written once: the kit module's B-Format mode applies
 * it, the host turns a recording's raw capsules into B-format with it before the Pellow direction
 * estimators, and the tools that make the ambisonic tables and the demo take use it too. Plain
 * C11, header only.
 *
 * The capsules, in the kit's column order: W omnidirectional; L and R first-order cardioids
 * aimed 45 degrees left and right of the front on the horizon; Z a vertical figure of eight.
 * Directions are in the kit's frame: front, left, up. A cardioid aimed at a hears (1 + u.a) / 2
 * of a plane wave from u, so L + R - W is the front dipole and L - R the left one, each over
 * sqrt(2). B-format here is W, X (front), Y (left), Z (up), the dipoles at W's level.
 */

#define PELLOW_CAPSULES 4

/* Row k gives B-format output k (W, X, Y, Z) from the capsules W, L, R, Z. */
static const double pellow_bformat_rows[PELLOW_CAPSULES][PELLOW_CAPSULES] = {
    {1.0, 0.0, 0.0, 0.0},
    {-1.41421356237309505, 1.41421356237309505, 1.41421356237309505, 0.0},
    {0.0, 1.41421356237309505, -1.41421356237309505, 0.0},
    {0.0, 0.0, 0.0, 1.0},
};

/* One frame of capsules W, L, R, Z to B-format W, X, Y, Z, in float arithmetic. */
static inline void pellow_bformat_from_capsules(const float capsules[PELLOW_CAPSULES], float bformat[PELLOW_CAPSULES]) {
    for (int k = 0; k < PELLOW_CAPSULES; ++k) {
        float sum = 0.0f;
        for (int c = 0; c < PELLOW_CAPSULES; ++c) sum += (float)pellow_bformat_rows[k][c] * capsules[c];
        bformat[k] = sum;
    }
}

/* The capsules' gains W, L, R, Z for a plane wave from the unit direction (front, left, up). */
static inline void pellow_capsule_gains(double front, double left, double up, double gains[PELLOW_CAPSULES]) {
    const double half_root2 = 0.70710678118654752;
    gains[0] = 1.0;
    gains[1] = 0.5 * (1.0 + half_root2 * (front + left));
    gains[2] = 0.5 * (1.0 + half_root2 * (front - left));
    gains[3] = up;
}
