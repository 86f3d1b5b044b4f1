# tarkel_library(<folder> SOURCES ... [DEPS PUBLIC ... PRIVATE ...] [QT] [NAME <name> HEADERS ...])
#   One static library per source folder, named tarkel_<folder>, with the source root as include
#   root. Every header of the folder is compiled on its own once (the header self-check), so a
#   header that forgets an include fails the build. A folder's tests/ joins the build by itself.
#   QT marks a library that may use Qt; every other library must have no Qt library anywhere in its
#   link closure, which tarkel_check_qt_free() checks at the end of the configure step (a library
#   made with plain add_library that may use Qt sets the target property TARKEL_USES_QT). A folder
#   whose Qt part must stay out of the Qt-free main
#   library adds a second library with NAME (target tarkel_<name>) and the HEADERS it owns; the
#   folder lists those headers in TARKEL_SEPARATE_HEADERS before its main call so they are checked
#   against the library that can compile them.
#
# tarkel_test(<folder> SOURCES ... [DEPS ...])
#   The folder's one GoogleTest executable, registered through CTest test discovery. Like every
#   test program of the tree it takes its main from tarkel_test_main (foundation/tests/test_main.cpp),
#   which runs it in per-user folders of its own.

function(tarkel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # So that none comes back (./test.sh, and so CI): a false positive that a library's header gives
    # at one of our lines is silenced there, with a comment saying why, not for the whole build.
    if(TARKEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # GCC 12 reports -Wrestrict for ordinary std::string additions once inlined at -O2 (a known
    # false positive of that release); it would bury real warnings in every optimised build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
    endif()
endfunction()

# tarkel_rapidjson_sources(<file>...): the files of this folder that parse with RapidJSON. Its
# parser's stack starts out empty, and sizing it on first use adds to a null pointer before
# comparing; clang's -fsanitize=pointer-overflow stops there (GCC's check does not), so in the
# fuzz build every harness reading JSON would end on its first input. That one check is left out
# of these files in that build only; every other build, and every other check, keeps them.
function(tarkel_rapidjson_sources)
    if(TARKEL_FUZZ)
        set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
    endif()
endfunction()

function(tarkel_library folder)
    cmake_parse_arguments(ARG "QT" "NAME" "SOURCES;DEPS;HEADERS" ${ARGN})
    cmake_parse_arguments(DEP "" "" "PUBLIC;PRIVATE" ${ARG_DEPS})
    string(REPLACE "/" "_" name "${folder}")
    if(ARG_NAME)
        set(name ${ARG_NAME})
    endif()
    set(target tarkel_${name})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${DEP_PUBLIC} PRIVATE ${DEP_PRIVATE})
    tarkel_warnings(${target})
    set_property(TARGET ${target} PROPERTY TARKEL_USES_QT ${ARG_QT})

    # Header self-check: each public header compiles alone.
    if(ARG_HEADERS)
        set(headers "")
        foreach(header IN LISTS ARG_HEADERS)
            file(RELATIVE_PATH header ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${header})
            list(APPEND headers ${header})
        endforeach()
    else()
        file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
        if(TARKEL_SEPARATE_HEADERS)
            list(REMOVE_ITEM headers ${TARKEL_SEPARATE_HEADERS})
        endif()
        list(TRANSFORM headers PREPEND "${folder}/")
    endif()
    if(headers)
        set(check_sources "")
        foreach(header IN LISTS headers)
            string(MAKE_C_IDENTIFIER "${header}" id)
            set(check_file ${CMAKE_CURRENT_BINARY_DIR}/header_check/${id}.cpp)
            file(CONFIGURE OUTPUT ${check_file} CONTENT "#include \"${header}\"\n")
            list(APPEND check_sources ${check_file})
        endforeach()
        add_library(${target}_header_check OBJECT ${check_sources})
        target_link_libraries(${target}_header_check PRIVATE ${target})
        set_property(TARGET ${target}_header_check PROPERTY TARKEL_USES_QT ${ARG_QT})
        tarkel_warnings(${target}_header_check)
    endif()

    if(NOT ARG_NAME AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
        add_subdirectory(tests)
    endif()
endfunction()

# tarkel_link_closure(<target> <items-var> <parents-var>)
#   Everything <target> links, directly or through the libraries it links (private links of static
#   libraries included), breadth first with <target> itself first: targets and plain library names
#   or files alike. <parents-var> gets, item for item, the item each was reached from ("-" for
#   <target>), so a caller can show the chain that leads to an item.
function(tarkel_link_closure target items_var parents_var)
    set(items "")
    set(parents "")
    set(queue ${target})
    set(queue_parents "-")
    while(queue)
        list(POP_FRONT queue current)
        list(POP_FRONT queue_parents parent)
        if(current IN_LIST items)
            continue()
        endif()
        list(APPEND items ${current})
        list(APPEND parents ${parent})
        if(NOT TARGET ${current})
            continue()
        endif()
        get_target_property(type ${current} TYPE)
        set(deps "")
        if(NOT type MATCHES "INTERFACE_LIBRARY|UTILITY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND deps ${direct})
            endif()
        endif()
        get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
        if(iface)
            list(APPEND deps ${iface})
        endif()
        foreach(dep IN LISTS deps)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
            if(NOT dep OR dep MATCHES "^\\$<")
                continue()
            endif()
            list(APPEND queue ${dep})
            list(APPEND queue_parents ${current})
        endforeach()
    endwhile()
    set(${items_var} ${items} PARENT_SCOPE)
    set(${parents_var} ${parents} PARENT_SCOPE)
endfunction()

# tarkel_build_targets(<var> <directory> <types>)
#   Every target defined in <directory> and the folders below it whose TYPE matches the regular
#   expression <types>, imported ones excepted.
function(tarkel_build_targets var directory types)
    set(found "")
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "${types}")
            list(APPEND found ${target})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        tarkel_build_targets(below ${subdirectory} "${types}")
        list(APPEND found ${below})
    endforeach()
    set(${var} ${found} PARENT_SCOPE)
endfunction()

# tarkel_link_chain(<items> <parents> <item> <out>)
#   The chain of links "a -> b -> item" by which a tarkel_link_closure walk reached <item>.
function(tarkel_link_chain items parents item out)
    set(chain ${item})
    list(FIND items ${item} at)
    list(GET parents ${at} parent)
    while(NOT parent STREQUAL "-")
        list(PREPEND chain ${parent})
        list(FIND items ${parent} at)
        list(GET parents ${at} parent)
    endwhile()
    string(REPLACE ";" " -> " path "${chain}")
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

# tarkel_check_qt_free()
#   Fails the configure step when a library of the build, whether made by tarkel_library or by
#   plain add_library, reaches a Qt library through its links, directly or through any library it
#   links, unless it is marked as using Qt (QT, or the target property TARKEL_USES_QT). Call it
#   once every folder is added. The message shows the chain of links that leads to Qt.
function(tarkel_check_qt_free)
    tarkel_build_targets(libraries ${CMAKE_SOURCE_DIR} "^(STATIC|SHARED|MODULE|OBJECT|INTERFACE)_LIBRARY$")
    set(failures "")
    foreach(library IN LISTS libraries)
        get_target_property(uses_qt ${library} TARKEL_USES_QT)
        if(uses_qt)
            continue()
        endif()
        tarkel_link_closure(${library} items parents)
        foreach(item IN LISTS items)
            if(NOT (item MATCHES "^Qt[0-9]*::" OR item MATCHES "(^|/)(lib)?Qt[0-9]+[A-Za-z]*(\\.|$)"))
                continue()
            endif()
            # The walk is breadth first, so the first Qt item has the shortest chain.
            tarkel_link_chain("${items}" "${parents}" ${item} path)
            list(APPEND failures "${library} is not marked QT but links Qt: ${path}")
            break()
        endforeach()
    endforeach()
    if(failures)
        list(JOIN failures "\n  " text)
        message(FATAL_ERROR "Qt-free libraries must not link Qt:\n  ${text}")
    endif()
endfunction()

# tarkel_check_links_exclude(<target> <pattern>... )
#   Fails the configure step when the link closure of <target> holds an item matching one of the
#   regular expressions (case-insensitive). The headless program uses it to stay clear of the
#   ambisonic renderer and the netCDF library beneath it. The message shows the chain of links.
function(tarkel_check_links_exclude target)
    tarkel_link_closure(${target} items parents)
    foreach(item IN LISTS items)
        string(TOLOWER "${item}" lowered)
        foreach(pattern IN LISTS ARGN)
            string(TOLOWER "${pattern}" pattern)
            if(NOT lowered MATCHES "${pattern}")
                continue()
            endif()
            tarkel_link_chain("${items}" "${parents}" ${item} path)
            message(FATAL_ERROR "${target} must not link ${item}: ${path}")
        endforeach()
    endforeach()
endfunction()

# Tests find the build's shipped layout and the source tree through this header rather than
# through -D flags, so a clone in another folder still hits the compiler cache for every other file.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/tarkel_test_paths.h CONTENT
"#pragma once
#define TARKEL_TEST_BIN_DIR \"${TARKEL_BIN_DIR}\"
#define TARKEL_TEST_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\"
")

function(tarkel_test folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    string(REPLACE "/" "_" name "${folder}")
    get_filename_component(name "${name}" NAME)
    set(target tarkel_${name}_tests)
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE tarkel_${name} ${ARG_DEPS} GTest::gtest GTest::gmock tarkel_test_main)
    tarkel_warnings(${target})
    tarkel_discover_tests(${target})
endfunction()

# tarkel_discover_tests(<target> [LABELS <label>...] [ENVIRONMENT <VAR=value>...])
#   Registers a GoogleTest executable's tests with CTest, run from the current binary folder with
#   the offscreen Qt platform, the tree's LeakSanitizer suppressions (used without a word, as a
#   test may compare all that a child program writes to its standard error) and the ENVIRONMENT
#   given; each test carries the LABELS given. The per-user folders are the test program's own main's business
#   (tarkel_test_main), so that a run by hand is as safe as one through CTest. Test discovery hands
#   its tests only the first entry of a list property such as ENVIRONMENT, so the environment comes
#   from `env` in front of the test command instead (the target's launcher, which CTest puts before
#   every discovered test).
find_program(TARKEL_ENV_PROGRAM env REQUIRED)
function(tarkel_discover_tests target)
    cmake_parse_arguments(ARG "" "" "LABELS;ENVIRONMENT" ${ARGN})
    set(launcher ${TARKEL_ENV_PROGRAM} QT_QPA_PLATFORM=offscreen
        LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/leak_suppressions.txt:print_suppressions=0
        ${ARG_ENVIRONMENT})
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
    set(properties "")
    if(ARG_LABELS)
        set(properties PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ${properties})
endfunction()

# tarkel_check_test_programs()
#   Fails the configure step when an executable of the build links GoogleTest without
#   tarkel_test_main, whose main keeps a test away from the user's own folders (GoogleTest's own
#   main would leave it in them). Writes the path of every test program, one a line, to
#   test_programs.txt at the build tree's top, where scripts/user-data-check finds them. Call it
#   once every folder is added.
function(tarkel_check_test_programs)
    tarkel_build_targets(executables ${CMAKE_SOURCE_DIR} "^EXECUTABLE$")
    set(failures "")
    set(programs "")
    foreach(executable IN LISTS executables)
        get_target_property(linked ${executable} LINK_LIBRARIES)
        if(NOT linked)
            continue()
        endif()
        if("tarkel_test_main" IN_LIST linked)
            string(APPEND programs "$<TARGET_FILE:${executable}>\n")
        elseif(linked MATCHES "GTest::")
            list(APPEND failures "${executable}")
        endif()
    endforeach()
    if(failures)
        list(JOIN failures "\n  " text)
        message(FATAL_ERROR "test programs must take their main from tarkel_test_main:\n  ${text}")
    endif()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test_programs.txt CONTENT "${programs}")
endfunction()

# tarkel_data_file(<source> [RENAME <name>]): copy a shipped data file beside the executables.
function(tarkel_data_file source)
    cmake_parse_arguments(ARG "" "RENAME" "" ${ARGN})
    get_filename_component(src ${source} ABSOLUTE)
    if(ARG_RENAME)
        set(dest ${TARKEL_BIN_DIR}/${ARG_RENAME})
    else()
        get_filename_component(fname ${source} NAME)
        set(dest ${TARKEL_BIN_DIR}/${fname})
    endif()
    configure_file(${src} ${dest} COPYONLY)
endfunction()
