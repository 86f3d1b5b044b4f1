# tarkel_wasm_kit(<name> SOURCES <c-file>... [OUTPUT <file>] [INCLUDES <dir>...]
#                 [EXPORTS <symbol>...] [OPTIONS <compiler-flag>...] [DEPENDS <file>...])
#
# Builds C sources into one WebAssembly kit module with clang-14's wasm32-wasi target and
# wasi-libc, the way a kit maker builds a .vmp2:
#   - reactor model: no main; the module exports "_initialize", which runs its constructors;
#   - the function table is exported as "__indirect_function_table";
#   - "calloc", "free" and "malloc" are exported, plus each symbol listed in EXPORTS (functions
#     may also export themselves with __attribute__((export_name("..."))));
#   - the source root is on the include path ("vmblock/vmblock_abi_interface.h"), then INCLUDES;
#   - compiled with -O2 -Wall -Wextra and any OPTIONS.
# The module is written to OUTPUT (default ${CMAKE_CURRENT_BINARY_DIR}/<name>.vmp2). A custom
# target <name> builds it; its property TARKEL_WASM_KIT_FILE holds the path, so a test does
#   tarkel_wasm_kit(my_kit SOURCES fixtures/my_kit.c)
#   add_dependencies(my_tests my_kit)
#   target_compile_definitions(my_tests PRIVATE MY_KIT="$<TARGET_PROPERTY:my_kit,TARKEL_WASM_KIT_FILE>")
# Relative SOURCES, INCLUDES and DEPENDS are taken from the calling CMakeLists.txt's folder.
# Use it from any folder with include(WasmKit) (cmake/ is on CMAKE_MODULE_PATH).
include_guard(GLOBAL)

find_program(TARKEL_WASM_CLANG NAMES clang-14 clang)
if(NOT TARKEL_WASM_CLANG)
    message(FATAL_ERROR "clang-14 is needed to build WebAssembly kit modules (scripts/install-deps installs it)")
endif()

function(tarkel_wasm_kit name)
    cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES;INCLUDES;EXPORTS;OPTIONS;DEPENDS" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "tarkel_wasm_kit(${name}): no SOURCES")
    endif()
    set(output ${ARG_OUTPUT})
    if(NOT output)
        set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.vmp2)
    endif()

    set(sources "")
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND sources ${source})
    endforeach()
    set(includes -I${CMAKE_SOURCE_DIR})
    foreach(dir IN LISTS ARG_INCLUDES)
        get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND includes -I${dir})
    endforeach()
    set(exports "")
    foreach(symbol calloc free malloc ${ARG_EXPORTS})
        list(APPEND exports -Wl,--export=${symbol})
    endforeach()
    set(depends "")
    foreach(file IN LISTS ARG_DEPENDS)
        get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND depends ${file})
    endforeach()

    get_filename_component(output_dir ${output} DIRECTORY)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
        COMMAND ${TARKEL_WASM_CLANG} --target=wasm32-wasi -mexec-model=reactor -O2 -std=c11
                -Wall -Wextra ${ARG_OPTIONS} ${includes} ${sources}
                -Wl,--export-table ${exports} -o ${output}
        DEPENDS ${sources} ${depends}
        COMMENT "Building WebAssembly kit ${name}.vmp2"
        VERBATIM)
    add_custom_target(${name} DEPENDS ${output})
    set_property(TARGET ${name} PROPERTY TARKEL_WASM_KIT_FILE ${output})
endfunction()
