# Builds the consumer project from an empty build folder and runs it on the bundled game.
#   cmake -DTREE=<source tree> -DWORK=<scratch folder> [-DGENERATOR=<generator>]
#         [-DBUILD_TYPE=<build type>] [-DSANITIZE=ON|OFF] [-DWARNINGS_AS_ERRORS=ON|OFF] -P check.cmake
# The runtime folder is the run's own, so the single-instance guard of another running copy of
# the game is never seen.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/runtime" "${WORK}/user")
set(generator)
if(GENERATOR)
  set(generator -G "${GENERATOR}")
endif()
set(settings)
if(BUILD_TYPE)
  list(APPEND settings "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()
if(SANITIZE)
  list(APPEND settings "-DTORVANE_SANITIZE=${SANITIZE}")
endif()
if(WARNINGS_AS_ERRORS)
  list(APPEND settings "-DTORVANE_WARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${TREE}/tests/consumer" -B "${WORK}/build" ${generator}
                        ${settings} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the consumer project did not configure")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/build" --parallel 4 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the consumer project did not build")
endif()
set(ENV{XDG_RUNTIME_DIR} "${WORK}/runtime")
execute_process(COMMAND "${WORK}/build/consumer" "${TREE}/game" "${WORK}/user"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}")
if(NOT result EQUAL 0 OR NOT output MATCHES "consumer: started, ran [0-9]+ ticks, stopped")
  message(FATAL_ERROR "the consumer did not start and stop the framework (${result}):\n${errors}")
endif()
