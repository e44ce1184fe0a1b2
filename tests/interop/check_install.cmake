# Installs the build into a fresh prefix and checks what lands there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed:\n${log}")
endif()

foreach(file bin/kestrane share/man/man1/kestrane.1 share/kestrane/latch.inc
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

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
  ${MAN_PAGE} ${PREFIX}/share/man/man1/kestrane.1 RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "the installed man page differs from kestrane.1")
endif()

# The installed program runs: without arguments it prints its usage.
execute_process(COMMAND ${PREFIX}/bin/kestrane
  RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 1 OR NOT out STREQUAL "Kestrane,  autor: Vantorel\n  kestrane <filename>\n")
  message(FATAL_ERROR "installed kestrane: status ${status}, output:\n${out}")
endif()
file(REMOVE_RECURSE ${PREFIX})
