#pragma once
/*
 * The search grids of the DoA tracker block: the directions it scans for sources. The host draws
 * the same points (doa/search_grids), so both are computed in float32 with the same operations
 * in the same order. Plain C11; built into the kit module and, for tests, natively.
 *
 * Directions are unit vectors in the array frame: +x right, +y up, +z toward the scene.
 */

#ifdef __cplusplus
extern "C" {
#endif

/* Grid codes, as the tracker block's grid setter takes them. */
#define TK_DOA_GRID_HALFSPHERE 0
#define TK_DOA_GRID_RING 1

/* Point counts when none is asked for. */
#define TK_DOA_HALFSPHERE_POINTS 1000
#define TK_DOA_RING_POINTS 360

/* The default point count of a grid code; 0 for a code that is no grid. */
int tk_doa_grid_default_points(int code);

/* Writes the n points of grid `code` as x, y, z triples into out (3 n floats):
 *   ring:        theta = (2 pi * i) / n, the point (sin theta, 0, cos theta); point 0 straight
 *                ahead, turning toward +x;
 *   half-sphere: the first n points of a 2n-point Fibonacci sphere about +z: theta = (2 pi * i) /
 *                golden ratio, z = 1 - (2 (i + 0.5)) / (2n), so every point has z > 0.
 * Nothing is written for a code that is no grid or for n <= 0. */
void tk_doa_grid_points(int code, int n, float* out);

#ifdef __cplusplus
}
#endif
