# The speech engine: whisper.cpp 1.9.1 with ggml, built from the source tree that
# scripts/install-deps unpacks into third_party/ (never committed), as static libraries linked
# only by transcription/whisper_engine.cpp's library through the target tarkel_speech_engine.
#
# The tree is compiled the same way in every build of ours: optimised, with frame pointers for
# readable crash traces, and without the sanitizer flags of ./test.sh's tree (the engine is not
# ours to instrument, and instrumented matrix kernels would make every decoding test crawl). ccache
# (scripts/build-env) then serves a fresh clone from the cache.
#
# ggml's CPU backend is built twice: a baseline x86-64 one that runs on any 64-bit PC, and one for
# AVX2 with FMA, F16C and BMI2. ggml selects such variants by loading them as shared modules, which
# a static program cannot; so each variant's archive becomes one object whose only global
# definition is its entry point, renamed tarkel_x64_ggml_backend_cpu_reg or
# tarkel_avx2_ggml_backend_cpu_reg, and transcription/speech_engine_cpu.c, the one
# ggml_backend_cpu_reg() the registry sees, picks a variant from what the processor reports.
#
# Run as a script (cmake -P) this file is that step itself: IN, OUT, PREFIX, LINKER, OBJCOPY, AR.

if(CMAKE_SCRIPT_MODE_FILE)
    # One relocatable object of the whole archive, its inline-function groups resolved inside it
    # (two variants' groups would otherwise share names, and the final link would keep one
    # variant's copy for both), then every definition made local but the registry's entry point,
    # which takes the prefix.
    function(run)
        execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            list(JOIN ARGN " " command)
            message(FATAL_ERROR "failed: ${command}")
        endif()
    endfunction()
    set(entry ggml_backend_cpu_reg)
    run(${LINKER} -r --force-group-allocation -o ${OUT}.o --whole-archive ${IN})
    run(${OBJCOPY} --keep-global-symbol=${entry} ${OUT}.o)
    run(${OBJCOPY} --redefine-sym ${entry}=${PREFIX}${entry} ${OUT}.o)
    file(REMOVE ${OUT})
    run(${AR} rcs ${OUT} ${OUT}.o)
    return()
endif()

set(TARKEL_SPEECH_ENGINE_SOURCE ${CMAKE_SOURCE_DIR}/third_party/whisper.cpp-1.9.1)
# -fno-gnu-unique: static locals of inline functions stay plain weak symbols, which the sealing
# step below can make local (a unique symbol would stay global in both CPU variants).
set(TARKEL_SPEECH_ENGINE_FLAGS -O2 -g0 -DNDEBUG -fno-omit-frame-pointer -fno-gnu-unique -w)

# Each variant archive reduced to its prefixed entry point, as the imported library <target>_renamed.
function(tarkel_prefixed_archive target prefix)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/lib${target}_${prefix}.a)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DIN=$<TARGET_FILE:${target}> -DOUT=${out} -DPREFIX=${prefix}
                -DLINKER=${CMAKE_LINKER} -DOBJCOPY=${CMAKE_OBJCOPY} -DAR=${CMAKE_AR}
                -P ${CMAKE_SOURCE_DIR}/cmake/SpeechEngine.cmake
        DEPENDS ${target} ${CMAKE_SOURCE_DIR}/cmake/SpeechEngine.cmake
        COMMENT "Sealing ${target} behind ${prefix}ggml_backend_cpu_reg"
        VERBATIM)
    add_custom_target(${target}_renaming DEPENDS ${out})
    add_library(${target}_renamed STATIC IMPORTED GLOBAL)
    set_target_properties(${target}_renamed PROPERTIES IMPORTED_LOCATION ${out} INTERFACE_LINK_LIBRARIES ggml-base)
    add_dependencies(${target}_renamed ${target}_renaming)
endfunction()

function(tarkel_add_speech_engine)
    if(NOT EXISTS ${TARKEL_SPEECH_ENGINE_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "speech engine source missing: run scripts/install-deps")
    endif()

    # The engine's options, as plain variables that its option() calls keep.
    set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
    set(BUILD_SHARED_LIBS OFF)
    foreach(off WHISPER_BUILD_TESTS WHISPER_BUILD_EXAMPLES WHISPER_BUILD_SERVER WHISPER_CURL WHISPER_SDL2
                WHISPER_ALL_WARNINGS GGML_ALL_WARNINGS GGML_CCACHE GGML_NATIVE GGML_OPENMP GGML_CUDA
                GGML_BACKEND_DL GGML_CPU_ALL_VARIANTS GGML_LTO
                GGML_SSE42 GGML_AVX GGML_AVX2 GGML_BMI2 GGML_FMA GGML_F16C GGML_AVX_VNNI GGML_AVX512)
        set(${off} OFF)
    endforeach()

    # ggml asks git for "its" commit, which here is ours: a define that would change with every
    # commit of this repository and rebuild the engine. A found-looking value that is false keeps
    # find_program from searching and the engine's version at "unknown".
    set(GIT_EXE OFF)

    # Our flags in place of the build type's, and none of the tree's sanitizer options.
    foreach(lang C CXX)
        foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
            set(CMAKE_${lang}_FLAGS_${config} "")
        endforeach()
    endforeach()
    get_directory_property(saved_options COMPILE_OPTIONS)
    set(engine_options ${saved_options})
    list(FILTER engine_options EXCLUDE REGEX "^-fsanitize|^-fno-sanitize")
    list(APPEND engine_options ${TARKEL_SPEECH_ENGINE_FLAGS})
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${engine_options}")
    add_subdirectory(${TARKEL_SPEECH_ENGINE_SOURCE} ${CMAKE_BINARY_DIR}/speech_engine EXCLUDE_FROM_ALL)

    # The AVX2 variant: ggml-cpu's own sources, definitions and include folders, built once more
    # with the instruction sets of its haswell variant.
    get_target_property(cpu_dir ggml-cpu SOURCE_DIR)
    get_target_property(cpu_sources ggml-cpu SOURCES)
    list(TRANSFORM cpu_sources PREPEND ${cpu_dir}/ REGEX "^[^/]")
    add_library(ggml-cpu-avx2 STATIC EXCLUDE_FROM_ALL ${cpu_sources})
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_FEATURES)
        get_target_property(value ggml-cpu ${property})
        if(value)
            set_property(TARGET ggml-cpu-avx2 PROPERTY ${property} ${value})
        endif()
    endforeach()
    get_directory_property(cpu_dir_definitions DIRECTORY ${cpu_dir} COMPILE_DEFINITIONS)
    get_directory_property(cpu_dir_options DIRECTORY ${cpu_dir} COMPILE_OPTIONS)
    target_compile_definitions(ggml-cpu-avx2 PRIVATE ${cpu_dir_definitions})
    target_link_libraries(ggml-cpu-avx2 PRIVATE ggml-base)
    target_compile_definitions(ggml-cpu-avx2 PRIVATE GGML_SSE42 GGML_AVX GGML_AVX2 GGML_FMA GGML_F16C GGML_BMI2)
    get_target_property(cpu_options ggml-cpu COMPILE_OPTIONS)
    if(NOT cpu_options)
        set(cpu_options "")
    endif()
    set_property(TARGET ggml-cpu-avx2 PROPERTY COMPILE_OPTIONS
        ${cpu_dir_options} ${cpu_options} -msse4.2 -mavx -mavx2 -mfma -mf16c -mbmi2)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${saved_options}")

    tarkel_prefixed_archive(ggml-cpu tarkel_x64_)
    tarkel_prefixed_archive(ggml-cpu-avx2 tarkel_avx2_)

    # ggml links its CPU backend by name; the selector takes that place.
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(links ggml ${property})
        list(REMOVE_ITEM links ggml-cpu)
        set_property(TARGET ggml PROPERTY ${property} ${links})
    endforeach()
    add_library(tarkel_speech_engine_cpu STATIC EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/transcription/speech_engine_cpu.c)
    target_include_directories(tarkel_speech_engine_cpu PRIVATE ${TARKEL_SPEECH_ENGINE_SOURCE}/ggml/include)
    target_compile_options(tarkel_speech_engine_cpu PRIVATE ${engine_options})
    target_link_libraries(tarkel_speech_engine_cpu PRIVATE ggml-cpu_renamed ggml-cpu-avx2_renamed)

    add_library(tarkel_speech_engine INTERFACE)
    target_link_libraries(tarkel_speech_engine INTERFACE whisper tarkel_speech_engine_cpu
        ggml-cpu_renamed ggml-cpu-avx2_renamed ggml-base Threads::Threads m)

    # The engine's MIT notice ships beside the program with the other licence texts.
    configure_file(${TARKEL_SPEECH_ENGINE_SOURCE}/LICENSE ${TARKEL_BIN_DIR}/licenses/whisper.cpp.txt COPYONLY)
endfunction()
