// Entry of the developer tool dod_calib: `dod_calib convert <old binary .dod> <out.dod>`.
#include "calibration/dod_convert.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"

#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    tarkel::foundation::fail_writes_past_the_size_limit();
    try {
        return tarkel::calibration::convert_main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        tarkel::foundation::write_err("dod_calib: " + tarkel::foundation::error_text(e) + "\n");
        return 1;
    }
}
