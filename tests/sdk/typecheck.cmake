# The type check of the panel developers' declarations, run by ctest as
#   cmake -DTSC=<tsc> -DSOURCE_DIR=<source> -P typecheck.cmake
# Debian's TypeScript compiler checks, with --strict and without emitting anything:
#   1. sdk/vimel-desktop.d.ts with tests/sdk/uses.ts, which uses every command and event and
#      holds the calls the program refuses as `@ts-expect-error` lines (an unused one fails);
#   2. the example panel (examples/panel/) against the same declarations, through its own
#      tsconfig.json, so that the example and the declarations cannot drift apart.
# Each runs as a program of its own: the fixture and the example are both plain scripts, whose
# top-level names would otherwise meet.
if(NOT TSC)
  message(FATAL_ERROR "tsc (Debian's node-typescript) not found: run scripts/deps.sh test")
endif()

function(typecheck what)
  execute_process(COMMAND ${TSC} --noEmit --strict --pretty false ${ARGN}
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "tsc finds faults in ${what}:\n${out}${err}")
  endif()
  message(STATUS "tsc: ${what}: no faults")
endfunction()

typecheck("the declarations and tests/sdk/uses.ts"
          --target es2020 --lib es2020,dom
          sdk/vimel-desktop.d.ts tests/sdk/uses.ts)

# Its tsconfig.json names its script and the declarations; --strict and --noEmit hold whatever
# it says.
set(example ${SOURCE_DIR}/examples/panel/tsconfig.json)
if(NOT EXISTS ${example})
  message(FATAL_ERROR "${example} is missing: the example panel is checked through it")
endif()
typecheck("the example panel" -p ${example})
