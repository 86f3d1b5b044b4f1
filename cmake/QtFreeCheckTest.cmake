cmake_minimum_required(VERSION 3.25)
# cmake -DROOT=<source root> -DWORK=<scratch folder> -P QtFreeCheckTest.cmake
# Configures small projects built with tarkel_library and add_library and checks that
# tarkel_check_qt_free() fails the configure step exactly when a library not marked QT reaches Qt
# through its links.
# A stand-in imported target named like Qt's keeps the test independent of an installed Qt.
set(failures "")

# configure_case(<name> <expect: pass|fail> <expected message or ""> <library calls...>)
function(configure_case name expect message calls)
    set(src ${WORK}/${name}/src)
    set(bin ${WORK}/${name}/build)
    file(REMOVE_RECURSE ${WORK}/${name})
    file(WRITE ${src}/a.cpp "int a() { return 1; }\n")
    file(WRITE ${src}/b.cpp "int b() { return 2; }\n")
    file(WRITE ${src}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(qt_free_check LANGUAGES CXX)
list(APPEND CMAKE_MODULE_PATH \"${ROOT}/cmake\")
include(TarkelLibrary)
add_library(Qt6::Core INTERFACE IMPORTED)
add_library(Qt6::Widgets INTERFACE IMPORTED)
set_target_properties(Qt6::Widgets PROPERTIES INTERFACE_LINK_LIBRARIES Qt6::Core)
${calls}
tarkel_check_qt_free()
")
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
    if(expect STREQUAL "pass" AND NOT rc EQUAL 0)
        set(failures "${failures}\n${name}: configure failed: ${err}" PARENT_SCOPE)
    elseif(expect STREQUAL "fail" AND rc EQUAL 0)
        set(failures "${failures}\n${name}: configure passed, a Qt link went unnoticed" PARENT_SCOPE)
    elseif(expect STREQUAL "fail")
        string(FIND "${err}" "${message}" at)
        if(at EQUAL -1)
            set(failures "${failures}\n${name}: expected \"${message}\" in: ${err}" PARENT_SCOPE)
        endif()
    endif()
endfunction()

configure_case(qt_free_library_without_qt pass ""
    "tarkel_library(low SOURCES a.cpp)
     tarkel_library(high SOURCES b.cpp DEPS PUBLIC tarkel_low)")
configure_case(qt_library_marked_qt pass ""
    "tarkel_library(gui QT SOURCES a.cpp DEPS PUBLIC Qt6::Widgets)
     tarkel_library(core SOURCES b.cpp)")
configure_case(private_qt_link fail "tarkel_low is not marked QT but links Qt: tarkel_low -> Qt6::Core"
    "tarkel_library(low SOURCES a.cpp DEPS PRIVATE Qt6::Core)")
configure_case(qt_through_another_library fail
    "tarkel_high is not marked QT but links Qt: tarkel_high -> tarkel_low -> Qt6::Widgets"
    "tarkel_library(low QT SOURCES a.cpp DEPS PUBLIC Qt6::Widgets)
     tarkel_library(high SOURCES b.cpp DEPS PRIVATE tarkel_low)")
configure_case(qt_library_file fail "tarkel_low is not marked QT but links Qt: tarkel_low -> /usr/lib/libQt6Core.so.6"
    "tarkel_library(low SOURCES a.cpp)
     target_link_libraries(tarkel_low PRIVATE /usr/lib/libQt6Core.so.6)")
configure_case(plain_library_linking_qt fail "tool is not marked QT but links Qt: tool -> tarkel_low -> Qt6::Core"
    "tarkel_library(low QT SOURCES a.cpp DEPS PUBLIC Qt6::Core)
     add_library(tool STATIC b.cpp)
     target_link_libraries(tool PRIVATE tarkel_low)")
configure_case(plain_library_marked_qt pass ""
    "add_library(tool OBJECT b.cpp)
     target_link_libraries(tool PRIVATE Qt6::Widgets)
     set_property(TARGET tool PROPERTY TARKEL_USES_QT TRUE)")

if(failures)
    message(FATAL_ERROR "the Qt check misjudged:${failures}")
endif()
