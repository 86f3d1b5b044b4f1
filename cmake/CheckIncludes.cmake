cmake_minimum_required(VERSION 3.25)
# cmake -DMAP=<file> -DROOT=<source root> -P CheckIncludes.cmake
# Fails when a folder's sources include a header of another project folder that its library does
# not link (directly or through a public dependency), or when a C++ file's include groups are out
# of the stated order. MAP lines read "<folder>=<allowed;...>".
file(STRINGS ${MAP} lines)
set(folders "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "=.*" "" folder "${line}")
    list(APPEND folders ${folder})
endforeach()

set(failures "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "=.*" "" folder "${line}")
    string(REGEX REPLACE "^[^=]*=" "" allowed "${line}")
    file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.c)
    list(FILTER sources EXCLUDE REGEX "/tests/")
    # A folder nested in this one (gui/model in gui) is checked as its own folder.
    foreach(nested IN LISTS folders)
        string(FIND "${nested}" "${folder}/" at)
        if(at EQUAL 0)
            list(FILTER sources EXCLUDE REGEX "^${ROOT}/${nested}/")
        endif()
    endforeach()
    foreach(source IN LISTS sources)
        file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
        foreach(include IN LISTS includes)
            string(REGEX REPLACE "^[^\"]*\"([^\"]+)/[^/\"]+\".*" "\\1" included "${include}")
            if(included IN_LIST folders AND NOT included STREQUAL folder AND NOT included IN_LIST allowed)
                file(RELATIVE_PATH rel ${ROOT} ${source})
                list(APPEND failures "${rel} includes ${included}/ but ${folder}/ does not link it")
            endif()
        endforeach()
    endforeach()
endforeach()

# Every C++ file keeps its include groups in the order the tree's .clang-format states: a .cpp file's
# own header, then project headers spelled from the source root, then third-party and system C
# headers, then the standard library, one group to a block. The formatter sorts within a block and
# never across one, so a block that mixes groups, or groups out of order, stays so unless this fails.
set(standard_headers
    algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat
    charconv chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
    csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
    deque exception execution expected filesystem format forward_list fstream functional future initializer_list iomanip
    ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource
    mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
    semaphore set shared_mutex source_location span sstream stack stdexcept stop_token streambuf string string_view
    syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant
    vector version)
file(GLOB tops LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
list(FILTER tops EXCLUDE REGEX "^(build.*|third_party|\\..*)$")
set(ordered "")
foreach(top IN LISTS tops)
    if(IS_DIRECTORY ${ROOT}/${top})
        file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${top}/*.h ${ROOT}/${top}/*.cpp)
        list(APPEND ordered ${found})
    endif()
endforeach()
foreach(rel IN LISTS ordered)
    string(REGEX REPLACE "\\.cpp$" ".h" own "${rel}")
    get_filename_component(own_name "${own}" NAME)
    file(STRINGS ${ROOT}/${rel} lines LIMIT_COUNT 300)
    set(last 0)
    set(block 0)
    set(started FALSE)
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
            set(name "${CMAKE_MATCH_2}")
            if(CMAKE_MATCH_1 STREQUAL "<")
                if(name IN_LIST standard_headers)
                    set(group 4)
                else()
                    set(group 3)
                endif()
            elseif(rel MATCHES "\\.cpp$" AND (name STREQUAL own OR name STREQUAL own_name))
                set(group 1)
            else()
                string(REGEX REPLACE "/.*" "" first "${name}")
                if(first IN_LIST tops OR NOT name MATCHES "/")
                    set(group 2)
                else()
                    set(group 3)
                endif()
            endif()
            if((block GREATER 0 AND NOT group EQUAL block) OR group LESS last)
                list(APPEND failures "${rel}: its include groups are out of the order .clang-format states (at ${name})")
                break()
            endif()
            set(block ${group})
            set(last ${group})
            set(started TRUE)
        elseif(line MATCHES "^[ \t]*$")
            set(block 0)
        elseif(started)
            break()
        endif()
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
