# lumvane_library(<name> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# One static library per subsystem folder; headers are included as "<folder>/<Type>.h". A library
# publishes its own folder only, so a target sees the headers of what it links and nothing more: a
# header that includes another library's header makes that library a PUBLIC dependency.
function(lumvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  lumvane_include_folder(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  # A deferred call reads its arguments when it runs, so the name goes in as text.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL lumvane_batches [[${name}]])")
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
# sources compile in batches (lumvane_batches): the names a test source keeps to itself must
# differ from those of the other sources of its executable.
set(LUMVANE_TEST_OPTIONS -O0 -fPIC -pthread)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # In a batch every test source is an included file, and g++ takes a template of the libraries
  # instantiated with a test's own unnamed types for a header that leaks them to other sources.
  list(APPEND LUMVANE_TEST_OPTIONS -Wno-subobject-linkage)
endif()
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
  cmake_language(EVAL CODE "cmake_language(DEFER CALL lumvane_batches [[${name}]])")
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

# Compiles the sources of a target in batches of LUMVANE_BATCH, each batch one source of the build
# folder that includes them; called at the end of the target's folder, once its sources have their
# definitions. Most of a source's compile time goes to the same library headers (Asio, the JSON
# library, GoogleTest and our own), which a batch reads once: a library compiles in about a third
# of the processor time. A source with definitions of its own compiles alone, as do the generated
# ones, and so does a Qt source that includes its own moc output. The batch includes its sources
# by their path relative to the batch (a test source by its path under tests/), not by an absolute
# path as CMake's own unity build does, so that the shared compiler cache serves every clone with
# the same batch. The names a source keeps to itself must differ from those of the
# other sources of its target.
set(LUMVANE_BATCH 8)
function(lumvane_batches name)
  get_target_property(automoc ${name} AUTOMOC)
  get_target_property(sources ${name} SOURCES)
  get_target_property(folder ${name} SOURCE_DIR)
  set(batchFolder ${CMAKE_CURRENT_BINARY_DIR}/${name}-batches)
  set(kept "")
  set(batch "")
  set(mocHeaders "")
  set(index 0)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
    get_source_file_property(definitions ${path} TARGET_DIRECTORY ${name} COMPILE_DEFINITIONS)
    file(RELATIVE_PATH inProject ${PROJECT_SOURCE_DIR} ${path})
    file(RELATIVE_PATH inBuild ${CMAKE_BINARY_DIR} ${path})
    if(definitions OR NOT path MATCHES "\\.cpp$" OR inProject MATCHES "^\\.\\./" OR NOT inBuild MATCHES "^\\.\\./")
      list(APPEND kept ${source})
      continue()
    endif()
    if(automoc)
      # A source that includes its own moc output is one moc must read as a source.
      file(STRINGS ${path} ownMoc REGEX "#include \"[^\"]*\\.moc\"")
      if(ownMoc)
        list(APPEND kept ${source})
        continue()
      endif()
    endif()
    list(APPEND batch ${path})
    string(REGEX REPLACE "\\.cpp$" ".h" header ${path})
    if(EXISTS ${header})
      list(APPEND mocHeaders ${header})
    endif()
    list(LENGTH batch count)
    if(count EQUAL LUMVANE_BATCH)
      _lumvane_batch()
    endif()
  endforeach()
  _lumvane_batch()
  set_property(TARGET ${name} PROPERTY SOURCES ${kept})
  if(automoc)
    # moc reads the headers beside a target's sources; the batched sources are gone from the list.
    target_sources(${name} PRIVATE ${mocHeaders})
  endif()
  get_target_property(options ${name} COMPILE_OPTIONS)
  if(index GREATER 0 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT "-Wno-subobject-linkage" IN_LIST options)
    # In a batch every source is an included file, and g++ takes a template instantiated with a
    # source's own unnamed types (a coroutine's frame, a lambda) for a header that leaks them.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Adds the batch to the kept sources of lumvane_batches(): a lone source as it is, several as one
# source that includes them.
macro(_lumvane_batch)
  list(LENGTH batch count)
  if(count EQUAL 1)
    list(APPEND kept ${batch})
  elseif(count GREATER 1)
    list(GET batch 0 first)
    file(RELATIVE_PATH inTests ${PROJECT_SOURCE_DIR}/tests ${first})
    if(inTests MATCHES "^\\.\\./")
      set(content "// Made by CMake: one translation unit for several sources.\n")
    else()
      set(content "// Made by CMake: one translation unit for several test sources.\n")
    endif()
    foreach(member IN LISTS batch)
      # Test sources by their path under tests/, which test targets have on their include path.
      file(RELATIVE_PATH included ${PROJECT_SOURCE_DIR}/tests ${member})
      if(included MATCHES "^\\.\\./")
        file(RELATIVE_PATH included ${batchFolder} ${member})
      endif()
      string(APPEND content "#include \"${included}\"\n")
    endforeach()
    set(unit ${batchFolder}/batch${index}.cpp)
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
