// The same header as C++: the hosts include it from C++ sources.
#include "vmblock/vmblock_abi_interface.h"

#include <type_traits>

static_assert(std::is_standard_layout_v<abi_interface_t> && std::is_trivially_copyable_v<abi_interface_t>);
static_assert(std::is_standard_layout_v<vmblock_abi_param_t>);
