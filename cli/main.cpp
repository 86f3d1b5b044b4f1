#include "foundation/version.h"

#include <iostream>

int main() {
    std::cout << "TarkelStudioCli " << tarkel::foundation::VERSION << '\n';
    return 0;
}
