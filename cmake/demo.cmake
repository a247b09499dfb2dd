# Runs the kit's main job on a fresh copy of the examples. Standard input comes
# from the null device, so the programs' closing "press a key" never waits.
file(REMOVE_RECURSE "${WORKDIR}")
file(COPY "${EXAMPLES}/" DESTINATION "${WORKDIR}")

function(run_step)
  string(JOIN " " shown ${ARGN})
  message(STATUS "demo: ${shown}")
  execute_process(COMMAND ${ARGN}
                  WORKING_DIRECTORY "${WORKDIR}"
                  INPUT_FILE /dev/null
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "demo step failed (exit ${result}): ${shown}")
  endif()
endfunction()

run_step("${KORVANE}" mix.dat)
run_step("${TORVEX}" 5 380 780 mixed.spc mixed_avg.spc)
run_step("${MARELOK}" town.kml)
message(STATUS "demo: results are in ${WORKDIR}")
