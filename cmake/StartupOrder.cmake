# Where the program's functions lie in its executable. The kernel maps a program's code 64 KB
# around each page that is first touched, and the functions run from the start to the panel
# page's load were spread over the whole text, so start-up mapped nearly all of its 1.2 MB. Laid
# side by side in the order of src/startup-order.txt, they take about 0.5 MB. That needs every
# function in a section of its own (-ffunction-sections) and a linker that orders sections by
# symbol (lld). Without lld the program links as before; a list that has gone stale (functions
# renamed or added since it was written) costs memory at start, never behaviour.
# tools/startup-order/update.py writes the list, from a build configured with
# VIMEL_STARTUP_ORDER_RECORD, whose program notes every function it enters.
option(VIMEL_STARTUP_ORDER "Lay the functions that the program runs at start side by side (with lld)" ON)
option(VIMEL_STARTUP_ORDER_RECORD
       "Build the program so that it writes the functions it ran to <build>/startup-functions.txt when it ends (tools/startup-order/update.py)"
       OFF)
set(VIMEL_STARTUP_ORDER_FILE ${CMAKE_CURRENT_LIST_DIR}/../src/startup-order.txt)
get_filename_component(VIMEL_STARTUP_ORDER_FILE ${VIMEL_STARTUP_ORDER_FILE} ABSOLUTE)
set(VIMEL_STARTUP_ORDER_LINKS OFF)

if(VIMEL_STARTUP_ORDER_RECORD)
  # Only C++ is instrumented: the recorder itself is C.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-finstrument-functions>)
elseif(VIMEL_STARTUP_ORDER AND NOT VIMEL_SANITIZE AND NOT VIMEL_FUZZ AND NOT VIMEL_PURE_ONLY)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" VIMEL_HAVE_LLD)
  if(VIMEL_HAVE_LLD)
    add_compile_options(-ffunction-sections)
    set(VIMEL_STARTUP_ORDER_LINKS ON)
  else()
    message(STATUS "lld not found: the program links without its start-up order")
  endif()
endif()

# vimel_startup_order(target): links the executable with the start-up order, or in a recording
# build with the recorder.
function(vimel_startup_order target)
  if(VIMEL_STARTUP_ORDER_RECORD)
    set(recorder ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/startup-order/record.c)
    target_sources(${target} PRIVATE ${recorder})
    set_source_files_properties(${recorder} TARGET_DIRECTORY ${target} PROPERTIES
      COMPILE_DEFINITIONS "VIMEL_STARTUP_ORDER_OUT=\"${CMAKE_BINARY_DIR}/startup-functions.txt\"")
  elseif(VIMEL_STARTUP_ORDER_LINKS)
    target_link_options(${target} PRIVATE -fuse-ld=lld
                        "LINKER:--symbol-ordering-file=${VIMEL_STARTUP_ORDER_FILE}"
                        "LINKER:--no-warn-symbol-ordering")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VIMEL_STARTUP_ORDER_FILE})
  endif()
endfunction()
