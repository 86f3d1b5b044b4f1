/*
 * Passes the arguments to calibration_reader_main() and returns its exit status.
 */
#include "ambisonics/calibration_reader.h"

int main(int argc, char** argv) { return tarkel::ambisonics::calibration_reader_main(argc, argv); }
