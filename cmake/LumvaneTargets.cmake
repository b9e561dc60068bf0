# lumvane_library(<name> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# One static library per subsystem folder; headers are included as "<folder>/<Type>.h". A library
# publishes its own folder only, so a target sees the headers of what it links and nothing more: a
# header that includes another library's header makes that library a PUBLIC dependency.
function(lumvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  lumvane_include_folder(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# lumvane_include_folder(<target> PUBLIC|PRIVATE <folder>)
# Lets the target include the headers of one source folder, spelled as "<folder>/<Type>.h" with the
# folder named from src/ (or from the top for platform/). The include root is a build folder of the
# target's own that links each header of that folder, and none of its subfolders, which belong to
# other targets.
function(lumvane_include_folder target scope folder)
  file(RELATIVE_PATH layer ${PROJECT_SOURCE_DIR}/src ${folder})
  if(layer MATCHES "^\\.\\./")
    file(RELATIVE_PATH layer ${PROJECT_SOURCE_DIR} ${folder})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root}/${layer})
  file(MAKE_DIRECTORY ${root}/${layer})
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(headerName ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${layer}/${headerName} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# lumvane_tests(<name> LABEL <unit|integration|browser|ui> SOURCES ... DEPS ... [ENVIRONMENT ...] [TIMEOUT s])
# One GoogleTest executable per subsystem and label; ctest sees each test case. Test code is half of
# the build and mostly code generation, so it compiles without optimisation (the code under test
# keeps the build's flags) and every test executable shares one precompiled GoogleTest header.
# The unit executables are collected for lumvane_unit_test_list(). A precompiled header serves only
# sources built with the same settings, so every test target takes the options that some of their
# dependencies ask for: -fPIC (Qt) and -pthread (GLib).
# Each test source instantiates much the same GoogleTest and library templates again, so a target's
# sources compile in batches (lumvane_test_batches): the names a test source keeps to itself must
# differ from those of the other sources of its executable.
set(LUMVANE_TEST_OPTIONS -O0 -fPIC -pthread)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # In a batch every test source is an included file, and g++ takes a template of the libraries
  # instantiated with a test's own unnamed types for a header that leaks them to other sources.
  list(APPEND LUMVANE_TEST_OPTIONS -Wno-subobject-linkage)
endif()
set(LUMVANE_TEST_BATCH 8)
function(lumvane_tests name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  lumvane_test_header()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${LUMVANE_TEST_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM lumvane_test_header)
  # A deferred call reads its arguments when it runs, so the name goes in as text.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL lumvane_test_batches [[${name}]])")
  # The discovered tests' properties are written out as one flat list, which would give a list
  # of variables its first entry alone: the variables go through env, which also runs the listing.
  if(ARG_ENVIRONMENT)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABEL STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY LUMVANE_UNIT_TESTS "$<TARGET_FILE:${name}>")
  endif()
endfunction()

# Compiles the sources of a test target in batches of LUMVANE_TEST_BATCH, each batch one source of
# the build folder that includes them; called at the end of the target's folder, once its sources
# have their definitions. A source with definitions of its own compiles alone. The batch includes
# its sources by their path under tests/, not by an absolute path as CMake's own unity build does,
# so that the shared compiler cache serves every clone with the same batch.
function(lumvane_test_batches name)
  get_target_property(sources ${name} SOURCES)
  set(kept "")
  set(batch "")
  set(index 0)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE)
    get_source_file_property(definitions ${path} COMPILE_DEFINITIONS)
    file(RELATIVE_PATH included ${PROJECT_SOURCE_DIR}/tests ${path})
    if(definitions OR NOT path MATCHES "\\.cpp$" OR included MATCHES "^\\.\\./")
      list(APPEND kept ${source})
      continue()
    endif()
    list(APPEND batch ${included})
    list(LENGTH batch count)
    if(count EQUAL LUMVANE_TEST_BATCH)
      _lumvane_test_batch()
    endif()
  endforeach()
  _lumvane_test_batch()
  set_property(TARGET ${name} PROPERTY SOURCES ${kept})
endfunction()

# Adds the batch to the kept sources of lumvane_test_batches(): a lone source as it is, several as
# one source that includes them.
macro(_lumvane_test_batch)
  list(LENGTH batch count)
  if(count EQUAL 1)
    list(APPEND kept ${PROJECT_SOURCE_DIR}/tests/${batch})
  elseif(count GREATER 1)
    set(content "// Made by CMake: one translation unit for several test sources.\n")
    foreach(member IN LISTS batch)
      string(APPEND content "#include \"${member}\"\n")
    endforeach()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}-batches/batch${index}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
    list(APPEND kept ${unit})
    math(EXPR index "${index} + 1")
  endif()
  set(batch "")
endmacro()

# lumvane_runtime_tests(<name> SOURCES ... DEPS ... [ENVIRONMENT ...])
# Integration tests against the simulator runtime of the build: its service, client library and
# tools are built first, and LUMVANE_RUNTIME_ROOT names the laid-out platform root.
function(lumvane_runtime_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  lumvane_tests(${name} LABEL integration SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} lumvane_platform_simulator
    ENVIRONMENT ${ARG_ENVIRONMENT} TIMEOUT 180)
  lumvane_path_definitions(${name} LUMVANE_RUNTIME_ROOT="${LUMVANE_PLATFORM_ROOT_DIR}")
  add_dependencies(${name} lumvane_simulator_client simruntimed simctl devicectl xcode-select)
endfunction()

# The target that owns the shared precompiled header: an executable with the test targets' flags
# and no definitions of its own, since GCC refuses a header built with a macro its user lacks.
function(lumvane_test_header)
  if(TARGET lumvane_test_header)
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tests/TestHeader.cpp CONTENT "")
  add_executable(lumvane_test_header ${CMAKE_BINARY_DIR}/tests/TestHeader.cpp)
  target_link_libraries(lumvane_test_header PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(lumvane_test_header PRIVATE ${LUMVANE_TEST_OPTIONS})
  target_precompile_headers(lumvane_test_header PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# Writes <build>/unit-tests.txt, the unit test executables that scripts/test runs once more, each
# in one process; called once, after every lumvane_tests().
function(lumvane_unit_test_list)
  get_property(units GLOBAL PROPERTY LUMVANE_UNIT_TESTS)
  list(JOIN units "\n" units)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/unit-tests.txt CONTENT "${units}\n")
endfunction()

# lumvane_path_definitions(<target> <MACRO>="<path>" ...)
# Defines each macro, a path of this checkout or its build, only for the sources of <target> that
# name it, themselves or through a header of their own folder. Every other source of the target
# then compiles to the same command in any clone, so that the shared compiler cache serves a fresh
# clone of a commit built elsewhere on the machine.
function(lumvane_path_definitions target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(definition IN LISTS ARGN)
    string(REGEX REPLACE "=.*" "" macro "${definition}")
    foreach(source IN LISTS sources)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
      if(NOT EXISTS ${path})
        continue()
      endif()
      file(STRINGS ${path} uses REGEX "${macro}|#include \"[A-Za-z]+\\.h\"")
      set(named FALSE)
      foreach(line IN LISTS uses)
        if(line MATCHES "${macro}")
          set(named TRUE)
        elseif(line MATCHES "#include \"([A-Za-z]+\\.h)\"" AND EXISTS ${folder}/${CMAKE_MATCH_1})
          file(STRINGS ${folder}/${CMAKE_MATCH_1} inHeader REGEX "${macro}")
          if(inHeader)
            set(named TRUE)
          endif()
        endif()
      endforeach()
      if(named)
        set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
      endif()
    endforeach()
  endforeach()
endfunction()
