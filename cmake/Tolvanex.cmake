# Build helpers shared by the folders.

# The engine as one interface target: every subsystem's objects plus the libraries they use.
add_library(tvz_engine INTERFACE)
target_include_directories(tvz_engine INTERFACE
    ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_SOURCE_DIR})
target_link_libraries(tvz_engine INTERFACE
    PNG::PNG ZLIB::ZLIB OpenSSL::Crypto PkgConfig::TINYXML2 PkgConfig::XXHASH PkgConfig::LIBDEFLATE Threads::Threads)

# Each source folder is an object library; the folder's sources are picked up by glob so that
# adding a file needs no edit here. A folder without sources yet contributes nothing.
function(tvz_add_subsystem folder)
    file(GLOB sources CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
        ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt)
        add_subdirectory(${PROJECT_SOURCE_DIR}/${folder})
    endif()
    if(NOT sources)
        return()
    endif()
    set(target tvz_${folder})
    if(NOT TARGET ${target})
        add_library(${target} OBJECT ${sources})
    else()
        target_sources(${target} PRIVATE ${sources})
    endif()
    target_compile_definitions(${target} PRIVATE TVZ_BUILDING_LIBRARY=1)
    target_include_directories(${target} PUBLIC
        ${PROJECT_SOURCE_DIR}/include
        ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC tvz_platform_api
        PRIVATE PNG::PNG ZLIB::ZLIB OpenSSL::Crypto PkgConfig::TINYXML2 PkgConfig::XXHASH PkgConfig::LIBDEFLATE Threads::Threads)
    target_sources(tvz_engine INTERFACE $<TARGET_OBJECTS:${target}>)
endfunction()

# The environment every test runs in: headless, whatever the shell that starts ctest sets.
set(TVZ_TEST_ENVIRONMENT SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software)

# Gives the test `test` the tests' environment, each further NAME=VALUE taking the place of the entry
# of that name, for a test that runs under another driver on purpose.
function(tvz_set_test_environment test)
    set(environment "")
    foreach(entry IN LISTS TVZ_TEST_ENVIRONMENT)
        string(REGEX REPLACE "=.*" "" name "${entry}")
        set(replaced FALSE)
        foreach(own IN LISTS ARGN)
            string(FIND "${own}" "${name}=" at)
            if(at EQUAL 0)
                set(replaced TRUE)
            endif()
        endforeach()
        if(NOT replaced)
            list(APPEND environment "${entry}")
        endif()
    endforeach()
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${environment} ${ARGN})
endfunction()

# Registers each case of the GoogleTest executable `target` as a test of its own, run in the build
# folder with `ENVIRONMENT` (a list of NAME=VALUE) and any further test `PROPERTIES`.
# gtest_discover_tests passes its PROPERTIES on as one flat list, so that a list as a property's
# value falls apart into property names and values, and only its first entry would be set. The
# environment is set instead once the cases are known: by a CTest script run after the discovered
# tests have been added, over the list of their names.
# Under the leak check each case runs through tests/support/rerun_if_leak_check_died.sh, which runs
# a case once more, saying why, when the leak check's own helper crashed at its exit and nothing else
# failed.
function(tvz_discover_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT;PROPERTIES")
    if(TVZ_SANITIZE)
        set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
            ${PROJECT_SOURCE_DIR}/tests/support/rerun_if_leak_check_died.sh)
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES ${arg_PROPERTIES}
        DISCOVERY_TIMEOUT 60)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
    file(WRITE ${script}
        "if(${target}_TESTS)\n"
        "    set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${arg_ENVIRONMENT}]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# A test executable for one folder of tests/. Each test case runs in its own process
# (the engine object is a process-wide singleton), headless.
# `support` is the library the tests link: tvz_test_support (the whole engine) or, for the platform
# layer's own tests, tvz_platform_test_support (the layer alone, so it builds while the engine is
# being worked on).
function(tvz_add_test_folder folder support)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(target tvz_tests_${folder})
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${support})
    tvz_discover_tests(${target} ENVIRONMENT ${TVZ_TEST_ENVIRONMENT})
endfunction()
