# adb_add_binding(LIB SCHEMA <schema.json> [UNITS n] [SAMPLES <samples-lib>])
# Generates at build time, into <current build dir>/adb, the binding of every class of the schema
# and builds it, with the generator's runtime, as the static library LIB. SAMPLES also builds a library of
# sample objects of every class, for the binding's tests.
set(ADB_GEN_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "The binding generator's folder")
set(ADB_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "The interpreter that runs the generator")

function(adb_add_binding lib)
  cmake_parse_arguments(A "" "SCHEMA;UNITS;SAMPLES" "" ${ARGN})
  if(NOT A_UNITS)
    set(A_UNITS 1)
  endif()
  set(gen ${ADB_GEN_DIR}/adbgen.py)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/adb)

  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${gen} ${A_SCHEMA})
  execute_process(
    COMMAND ${ADB_PYTHON} ${gen} ${A_SCHEMA} ${out} --list --units ${A_UNITS}
    OUTPUT_VARIABLE files
    RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "adbgen.py could not read ${A_SCHEMA}")
  endif()
  list(TRANSFORM files PREPEND ${out}/)

  add_custom_command(
    OUTPUT ${files}
    COMMAND ${ADB_PYTHON} ${gen} ${A_SCHEMA} ${out} --units ${A_UNITS}
    DEPENDS ${gen} ${A_SCHEMA}
    COMMENT "Generating the data binding of ${A_SCHEMA}"
    VERBATIM)

  set(lib_sources ${files})
  list(FILTER lib_sources INCLUDE REGEX "/(src|include)/")
  # The runtime reads the generated tables, so it is built into each binding.
  add_library(${lib} STATIC ${ADB_GEN_DIR}/runtime/adb_runtime.cpp ${lib_sources})
  target_include_directories(${lib} PUBLIC ${out}/include ${ADB_GEN_DIR}/runtime PRIVATE ${out}/src)
  target_link_libraries(${lib} PUBLIC vpengine)
  # Coverage feedback for the binding's fuzz target.
  if(VP_FUZZ)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endif()

  if(A_SAMPLES)
    set(sample_sources ${files})
    list(FILTER sample_sources INCLUDE REGEX "/samples/")
    add_library(${A_SAMPLES} STATIC ${sample_sources} ${ADB_GEN_DIR}/samples/adb_sample_values.c)
    target_include_directories(${A_SAMPLES} PUBLIC ${out}/samples ${out}/src)
    target_link_libraries(${A_SAMPLES} PUBLIC ${lib})
  endif()
endfunction()
