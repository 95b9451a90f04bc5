# Shared helpers for every subsystem's CMakeLists.

function(vq_warnings target)
  # Designated initialisers that leave members at their defaults are intended.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
endfunction()

# vq_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable per subsystem area; each becomes one CTest run
# with the offscreen platform so Qt never needs a display.
function(vq_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock vq_testsupport)
  vq_warnings(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;LC_ALL=C.UTF-8")
endfunction()

# VQ_ONLY (a list such as "staff;core;host") limits a build tree to some subsystems,
# so one engineer's build is not stopped by another's half-written folder.
set(VQ_ONLY "" CACHE STRING "Build only these subsystem folders (empty: all)")

# Adds each listed subfolder that has a CMakeLists.txt and is not left out by VQ_ONLY.
function(vq_add_subsystems)
  foreach(sub ${ARGN})
    if(VQ_ONLY AND NOT sub IN_LIST VQ_ONLY)
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
      add_subdirectory(${sub})
    endif()
  endforeach()
endfunction()
