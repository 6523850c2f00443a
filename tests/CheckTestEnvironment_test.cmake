# Runs CheckTestEnvironment.cmake over hand-written test folders whose environments hold values with
# commas, escaped semicolons and equals signs, or change a variable in each way ctest offers, and
# says whether it passes and fails where it should.
#   cmake -D CTEST=<ctest> -D CHECK=<CheckTestEnvironment.cmake> -D WORK=<scratch folder> -P <this file>
cmake_minimum_required(VERSION 3.19)
foreach(variable CTEST CHECK WORK)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not given")
    endif()
endforeach()

# A folder ctest lists as holding the tests of `body` (CTestTestfile.cmake commands).
function(write_folder name body)
    file(REMOVE_RECURSE ${WORK}/${name})
    file(MAKE_DIRECTORY ${WORK}/${name})
    file(WRITE ${WORK}/${name}/CTestTestfile.cmake "${body}")
endfunction()

# Runs the check over folder `name` for variables `names`; `passes` is TRUE or FALSE; each further
# argument is a text its output must hold.
set(failures "")
function(expect name names passes)
    execute_process(COMMAND ${CMAKE_COMMAND} -D CTEST=${CTEST} -D BUILD_DIR=${WORK}/${name} -D NAMES=${names}
        -P ${CHECK} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    set(said "${out}${err}")
    if(passes AND NOT status EQUAL 0)
        string(APPEND failures "${name}: the check failed where every test sets ${names}:\n${said}\n")
    elseif(NOT passes AND status EQUAL 0)
        string(APPEND failures "${name}: the check passed where a test lacks one of ${names}:\n${said}\n")
    endif()
    foreach(text IN LISTS ARGN)
        string(FIND "${said}" "${text}" at)
        if(at LESS 0)
            string(APPEND failures "${name}: the check did not say \"${text}\":\n${said}\n")
        endif()
    endforeach()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Values that hold the characters a joined or split list would cut at. The first test's value of B
# holds an escaped semicolon, so a check that cut the list there would never see what follows.
set(odd [=[
add_test([==[Odd.Values]==] "true" "--gtest_filter=Odd.Values")
set_tests_properties([==[Odd.Values]==] PROPERTIES ENVIRONMENT "A=x,y;B=p\\;q,r;C=k=v")
add_test([==[Odd.Unsets]==] "true" "--gtest_filter=Odd.Unsets")
set_tests_properties([==[Odd.Unsets]==] PROPERTIES ENVIRONMENT "A=,;B=\\;" ENVIRONMENT_MODIFICATION "C=unset:")
]=])
write_folder(odd "${odd}")
expect(odd "A,B,C" TRUE "2 tests (2 GoogleTest cases), each setting A,B,C")

write_folder(lacking "${odd}
add_test([==[Odd.LacksC]==] \"true\" \"--gtest_filter=Odd.LacksC\")
set_tests_properties([==[Odd.LacksC]==] PROPERTIES ENVIRONMENT \"A=1;B=p\\\\;q\")
")
expect(lacking "A,B,C" FALSE "C: 1 of 3 tests lack it: Odd.LacksC (not set)")
# A name that only stands inside another's value is not set.
expect(lacking "A,B,C,q" FALSE "q: 3 of 3 tests lack it")

# Changes after ENVIRONMENT that leave the value the shell started ctest with, each named with why.
# ctest extends the unmodified value when an entry adds to a variable after an `unset:` one. An
# operation ctest does not know keeps the test from running at all, whatever ENVIRONMENT set.
write_folder(shell [=[
add_test([==[Shell.Reset]==] "true" "--gtest_filter=Shell.Reset")
set_tests_properties([==[Shell.Reset]==] PROPERTIES ENVIRONMENT_MODIFICATION "A=reset:")
add_test([==[Shell.PathAppend]==] "true" "--gtest_filter=Shell.PathAppend")
set_tests_properties([==[Shell.PathAppend]==] PROPERTIES ENVIRONMENT_MODIFICATION "A=path_list_append:/x")
add_test([==[Shell.SetThenReset]==] "true" "--gtest_filter=Shell.SetThenReset")
set_tests_properties([==[Shell.SetThenReset]==] PROPERTIES ENVIRONMENT_MODIFICATION "A=set:1;A=reset:")
add_test([==[Shell.UnsetThenPrepend]==] "true" "--gtest_filter=Shell.UnsetThenPrepend")
set_tests_properties([==[Shell.UnsetThenPrepend]==] PROPERTIES
    ENVIRONMENT_MODIFICATION "A=set:1;A=unset:;A=string_prepend:p")
add_test([==[Shell.MisspeltSet]==] "true" "--gtest_filter=Shell.MisspeltSet")
set_tests_properties([==[Shell.MisspeltSet]==] PROPERTIES ENVIRONMENT "A=1" ENVIRONMENT_MODIFICATION "A=sett:2")
]=])
expect(shell "A" FALSE "A: 5 of 5 tests lack it"
    "Shell.Reset (reset: brings back the shell's value)"
    "Shell.PathAppend (path_list_append: adds to the shell's value)"
    "Shell.SetThenReset (reset: brings back the shell's value)"
    "Shell.UnsetThenPrepend (string_prepend: adds to the shell's value)"
    "Shell.MisspeltSet (an entry without an operation ctest knows)")

# Changes that end in a value or an absence the test's own properties decide. A reset goes back to
# what ENVIRONMENT set, an addition after an `unset:` adds to that value, and only entries for the
# variable itself count.
write_folder(decided [=[
add_test([==[Decided.SetThenUnset]==] "true" "--gtest_filter=Decided.SetThenUnset")
set_tests_properties([==[Decided.SetThenUnset]==] PROPERTIES ENVIRONMENT_MODIFICATION "A=set:1;A=unset:")
add_test([==[Decided.SetThenAppend]==] "true" "--gtest_filter=Decided.SetThenAppend")
set_tests_properties([==[Decided.SetThenAppend]==] PROPERTIES
    ENVIRONMENT_MODIFICATION "A=set:1;A=path_list_append:/x;B=reset:")
add_test([==[Decided.ResetThenSet]==] "true" "--gtest_filter=Decided.ResetThenSet")
set_tests_properties([==[Decided.ResetThenSet]==] PROPERTIES ENVIRONMENT_MODIFICATION "A=reset:;A=set:1")
add_test([==[Decided.ResetToEnvironment]==] "true" "--gtest_filter=Decided.ResetToEnvironment")
set_tests_properties([==[Decided.ResetToEnvironment]==] PROPERTIES ENVIRONMENT "A=1"
    ENVIRONMENT_MODIFICATION "A=set:2;A=reset:")
add_test([==[Decided.UnsetThenAppendToEnvironment]==] "true" "--gtest_filter=Decided.UnsetThenAppendToEnvironment")
set_tests_properties([==[Decided.UnsetThenAppendToEnvironment]==] PROPERTIES ENVIRONMENT "A=1"
    ENVIRONMENT_MODIFICATION "A=unset:;A=cmake_list_append:l")
]=])
expect(decided "A" TRUE "5 tests (5 GoogleTest cases), each setting A")

write_folder(plain [=[
add_test([==[Plain.Script]==] "true")
set_tests_properties([==[Plain.Script]==] PROPERTIES ENVIRONMENT "A=1")
]=])
expect(plain "A" FALSE "ctest lists no GoogleTest case")

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "The environment check holds for values of any characters and every change of a variable")
