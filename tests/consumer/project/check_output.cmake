# Runs PROGRAM and compares its standard output with the line in EXPECTED.
execute_process(COMMAND "${PROGRAM}" OUTPUT_VARIABLE printed RESULT_VARIABLE status)
file(READ "${EXPECTED}" expected)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
if(NOT printed STREQUAL "${expected}\n")
  message(FATAL_ERROR "${PROGRAM} printed\n[${printed}]\nwhere the README says it prints\n[${expected}]")
endif()
