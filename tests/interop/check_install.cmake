# Installs the build into a fresh prefix and checks what lands there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed:\n${log}")
endif()

foreach(file bin/kestrane bin/kestrane-check bin/kestrane-export
             share/kestrane/latch.inc
             share/kestrane/kestrane_cells.v)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "${file} is not installed:\n${log}")
  endif()
endforeach()

# The installed cell library is the one in the source tree's cells/.
foreach(file latch.inc kestrane_cells.v)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${CELLS_DIR}/${file} ${PREFIX}/share/kestrane/${file} RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "the installed ${file} differs from cells/${file}")
  endif()
endforeach()

foreach(page ${MAN_PAGES})
  get_filename_component(name ${page} NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${page} ${PREFIX}/share/man/man1/${name} RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "share/man/man1/${name} is not installed as ${page}")
  endif()
endforeach()

# The installed program runs: without arguments it prints its usage.
execute_process(COMMAND ${PREFIX}/bin/kestrane
  RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 1 OR NOT out STREQUAL "Kestrane,  autor: Vantorel\n  kestrane <filename>\n")
  message(FATAL_ERROR "installed kestrane: status ${status}, output:\n${out}")
endif()
execute_process(COMMAND ${PREFIX}/bin/kestrane-check
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "^usage: kestrane-check ")
  message(FATAL_ERROR "installed kestrane-check: status ${status}, error:\n${err}")
endif()
execute_process(COMMAND ${PREFIX}/bin/kestrane-export
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "^usage: kestrane-export ")
  message(FATAL_ERROR "installed kestrane-export: status ${status}, error:\n${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
