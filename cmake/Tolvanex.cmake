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
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;SDL_RENDER_DRIVER=software;TVZ_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
        DISCOVERY_TIMEOUT 60)
endfunction()
