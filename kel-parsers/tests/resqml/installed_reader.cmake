# Installs the HDF5 reader into a fresh folder outside the build tree, puts an importing program
# beside it and asks that program which reader it starts: the installed one, and once that is
# gone, still the one beside it (which then cannot start), never the build tree's.
# Run with -DBUILD_TREE=... -DPATH_PROGRAM=... -DBINDIR=... -P installed_reader.cmake
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
file(REAL_PATH "${prefix}" prefix)
set(bin "${prefix}/${BINDIR}")

function(expect_started expected)
  get_filename_component(name "${PATH_PROGRAM}" NAME)
  execute_process(COMMAND "${bin}/${name}" OUTPUT_VARIABLE started
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT started STREQUAL expected)
    file(REMOVE_RECURSE "${prefix}")
    message(FATAL_ERROR "the installed program starts ${started}, not ${expected}")
  endif()
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_TREE}" --prefix "${prefix}"
                        --component hdf5_reader
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${bin}/kel-hdf5-reader")
  file(REMOVE_RECURSE "${prefix}")
  message(FATAL_ERROR "no kel-hdf5-reader in ${bin}")
endif()
file(COPY "${PATH_PROGRAM}" DESTINATION "${bin}")
expect_started("${bin}/kel-hdf5-reader")
file(REMOVE "${bin}/kel-hdf5-reader")
expect_started("${bin}/kel-hdf5-reader")
file(REMOVE_RECURSE "${prefix}")
