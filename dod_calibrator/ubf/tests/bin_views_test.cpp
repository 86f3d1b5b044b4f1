/*
 * Checks that writes through a bin's matrix or vector view land in the array itself, that the
 * first index picks the bin, and that a matrix copied out can be changed and assigned to another
 * bin.
 */
#include "dod_calibrator/ubf/bin_views.h"

#include <gtest/gtest.h>

namespace tarkel::ubf {
namespace {

TEST(BinViews, MapTheBinsRowMajor) {
    NdArray<cd> phi(Shape{2, 2, 3});
    phi(1, 0, 2) = cd(5.0, 1.0);
    bin_matrix(phi, 1)(1, 0) = cd(-2.0, 0.0);
    EXPECT_EQ(bin_matrix(phi, 1)(0, 2), cd(5.0, 1.0));
    EXPECT_EQ(phi(1, 1, 0), cd(-2.0, 0.0));
    NdArray<cd> w(Shape{3, 2});
    bin_vector(w, 2) << cd(1.0), cd(0.0, 2.0);
    EXPECT_EQ(w(2, 1), cd(0.0, 2.0));
    // A bin copied into in-object storage and written back.
    BinMatrix<cd> m = bin_matrix(phi, 1);
    m(1, 2) = cd(7.0);
    bin_matrix(phi, 0) = m;
    EXPECT_EQ(phi(0, 1, 2), cd(7.0));
    EXPECT_EQ(phi(0, 0, 2), cd(5.0, 1.0));
}

}  // namespace
}  // namespace tarkel::ubf
