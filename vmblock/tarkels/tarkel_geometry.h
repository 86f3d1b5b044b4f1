#pragma once
/*
 * Microphone geometry of the bundled reference kits, shared by the kit module and the demo
 * recording tool so the recording and the beams agree on where every capsule sits.
 *
 * Axes are those of a DoA array description: +x right, +y up, +z toward the scene, metres,
 * origin at the array centre. Azimuth is measured in the horizontal plane from +z toward +x,
 * so a source at azimuth az lies along (sin az, 0, cos az).
 */

#define TARKEL_SOUND_SPEED_MPS 343.0

/* Tarkel Quad: four omni capsules on a line along x, 50 mm apart, facing the scene. */
#define TARKEL_QUAD_MICS 4
static const double tarkel_quad_pos_m[TARKEL_QUAD_MICS][3] = {
    {-0.075, 0.0, 0.0},
    {-0.025, 0.0, 0.0},
    {0.025, 0.0, 0.0},
    {0.075, 0.0, 0.0},
};

/* Tolkar modules: two capsules on the z axis (endfire toward the scene). */
#define TARKEL_TOLKAR_MICS 2
#define TARKEL_TOLKAR_VMQ2200_SPACING_M 0.020
#define TARKEL_TOLKAR_VMQ2210_SPACING_M 0.030

/* Sound Tracking board: four cardioids facing the scene at the corners of a square 48 mm on a
 * side, as its doa_mic_array.json describes them; half the side here. */
#define TARKEL_SOUND_TRACKING_HALF_SIDE_M 0.024
