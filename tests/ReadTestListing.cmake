# For the checks that read what ctest would run: tvz_read_test_listing(<ctest> <build folder> <tests>
# <count>) sets <tests> to the JSON array of the tests of ctest's machine-readable listing, each with
# its command and its properties, and <count> to their number; a listing that fails or holds no test
# ends the script.
function(tvz_read_test_listing ctest buildDir testsVar countVar)
    execute_process(COMMAND ${ctest} --show-only=json-v1 --test-dir ${buildDir}
        OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "ctest could not list the tests: ${errors}")
    endif()
    string(JSON tests ERROR_VARIABLE failure GET "${listing}" tests)
    if(failure)
        message(FATAL_ERROR "ctest's listing of the tests holds no test array: ${failure}")
    endif()
    string(JSON count LENGTH "${tests}")
    if(count EQUAL 0)
        message(FATAL_ERROR "ctest lists no test in ${buildDir}")
    endif()
    set(${testsVar} "${tests}" PARENT_SCOPE)
    set(${countVar} ${count} PARENT_SCOPE)
endfunction()
