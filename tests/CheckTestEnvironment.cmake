# Checks that every test ctest runs from the build folder BUILD_DIR sets each NAME of EXPECTED (a
# comma-separated list of NAME=VALUE) in its environment, as ctest itself reports the tests: a test
# that lacks one takes it from the shell that starts ctest. A test that runs under another value of
# NAME on purpose sets that value, or unsets NAME, itself.
#   cmake -D CTEST=<ctest> -D BUILD_DIR=<folder> -D EXPECTED=A=1,B=2 -P CheckTestEnvironment.cmake
cmake_minimum_required(VERSION 3.19)
foreach(variable CTEST BUILD_DIR EXPECTED)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not given")
    endif()
endforeach()
string(REPLACE "," ";" expected "${EXPECTED}")

# Per test, lines "N: Test command: ...", "N: Environment variables: " and
# "N: Environment variable modifications: ", each followed by lines "N:  NAME=...", and "  Test #N: name".
execute_process(COMMAND ${CTEST} --show-only -V --test-dir ${BUILD_DIR}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest could not list the tests: ${errors}")
endif()
string(REPLACE ";" "," listing "\n${listing}\n") # keeps the matches below whole list items

# The numbers of the tests in `matches`, each match starting "\nN:".
function(test_numbers matches out)
    set(numbers "")
    foreach(match IN LISTS matches)
        string(REGEX MATCH "[0-9]+" number "${match}")
        list(APPEND numbers ${number})
    endforeach()
    set(${out} ${numbers} PARENT_SCOPE)
endfunction()

string(REGEX MATCHALL "\n[0-9]+: Test command: " matches "${listing}")
test_numbers("${matches}" cases)
list(LENGTH cases caseCount)
string(REGEX MATCHALL "\n[0-9]+: Test command: [^\n]*\"--gtest_filter=" matches "${listing}")
list(LENGTH matches gtestCount)
if(gtestCount EQUAL 0)
    message(FATAL_ERROR "ctest lists no GoogleTest case in ${BUILD_DIR}")
endif()

set(report "")
foreach(entry IN LISTS expected)
    string(REGEX REPLACE "=.*" "" variable "${entry}")
    string(REGEX MATCHALL "\n[0-9]+:  ${variable}=[^\n]*\n" matches "${listing}")
    test_numbers("${matches}" having)
    set(lacking ${cases})
    if(having)
        list(REMOVE_ITEM lacking ${having})
    endif()
    list(LENGTH lacking lackingCount)
    if(lackingCount GREATER 0)
        list(SUBLIST lacking 0 5 shown)
        set(names "")
        foreach(number IN LISTS shown)
            string(REGEX MATCH "\n  Test +#${number}: [^\n]*" line "${listing}")
            string(REGEX REPLACE "^\n  Test +#[0-9]+: " "" name "${line}")
            list(APPEND names "${name}")
        endforeach()
        list(JOIN names ", " names)
        string(APPEND report "  ${variable}: ${lackingCount} of ${caseCount} tests lack it (${names}...)\n")
    endif()
endforeach()
if(report)
    message(FATAL_ERROR "Tests whose environment lacks an entry:\n${report}")
endif()
message(STATUS "${caseCount} tests (${gtestCount} GoogleTest cases), each setting ${EXPECTED}")
