# Helpers shared by every folder of the build.

# Which tests a tree builds. The normal tree builds every test; the address-sanitizer tree
# only the unit and fuzz tests (threads tests are also unit tests), the thread-sanitizer tree
# only the threads tests. A sanitizer tree neither builds nor registers the others.
function(mm_test_in_tree labels var)
  set(in TRUE)
  if(MM_SANITIZE STREQUAL "thread")
    if(NOT "threads" IN_LIST labels)
      set(in FALSE)
    endif()
  elseif(MM_SANITIZE STREQUAL "address")
    if(NOT "unit" IN_LIST labels AND NOT "fuzz" IN_LIST labels)
      set(in FALSE)
    endif()
  endif()
  set(${var} ${in} PARENT_SCOPE)
endfunction()

# The test programs' own files compile with clang where it is installed (the setup installs
# it): at -O0 it builds them three times faster than GCC, and they link with the code under
# test as GCC's would.
function(mm_test_clang target)
  if(MM_TEST_CLANG)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${CMAKE_SOURCE_DIR}/cmake/test-compiler;${MM_TEST_CLANG}")
    # GCC's own warning switches are unknown to clang; the platform's classes hide base
    # overloads on purpose; the precompiled header carries no time stamp, so that
    # the compiler cache can serve the files that use it.
    target_compile_options(${target} PRIVATE -Wno-unknown-warning-option -Wno-overloaded-virtual
                           "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# The compile settings every test executable shares: the tests' root for test-support
# headers ("comps/engine/EngineTestSupport.h"), GoogleTest, and the precompiled headers of
# one target that all reuse. Test code is compiled for speed of building, without
# optimisation or debug information (less than half the compile time of -O1 with line
# tables); the code under test keeps its own settings. GCC 12 warns of bounds in
# libstdc++'s own string concatenation that are not there (a known false alarm); the code
# under test runs under the address sanitizer, which sees real ones. In the sanitizer trees
# the test programs' own files are left uninstrumented: they then compile exactly as in the
# normal tree, and the compiler cache hands the sanitizer trees the normal tree's objects.
#
# A test program that synchronises with the code under test through atomics of its own (a
# caller that polls a status the code publishes) is instrumented in the thread-sanitizer
# tree, as that code is: the sanitizer would not see the ordering its loads give, and take
# what follows them for a race. Those programs are named in MM_THREAD_CHECKED_TESTS.
set(MM_THREAD_CHECKED_TESTS aspi_threads_tests)
function(mm_test_settings target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE -O0 -g0 -Wno-array-bounds)
  if(MM_SANITIZE STREQUAL "thread" AND target IN_LIST MM_THREAD_CHECKED_TESTS)
    return()
  endif()
  mm_test_clang(${target})
  if(NOT MM_SANITIZE STREQUAL "")
    set_target_properties(${target} PROPERTIES MM_UNINSTRUMENTED ON)
  endif()
  if(NOT TARGET mm_test_pch)
    add_executable(mm_test_pch EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/mm_test_pch.cpp)
    target_link_libraries(mm_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(mm_test_pch PRIVATE -O0 -g0 -Wno-array-bounds)
    mm_test_clang(mm_test_pch)
    if(MM_TEST_CLANG)
      # The templates the headers use are instantiated once, in the precompiled header,
      # not again in every file that includes it: a sixth less compile time for the files.
      target_compile_options(mm_test_pch PRIVATE -fpch-instantiate-templates)
    endif()
    if(NOT MM_SANITIZE STREQUAL "")
      set_target_properties(mm_test_pch PROPERTIES MM_UNINSTRUMENTED ON)
    endif()
    target_precompile_headers(mm_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h>
      <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
      <filesystem> <fstream> <functional> <map> <memory> <mutex> <set> <sstream> <string>
      <thread> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM mm_test_pch)
endfunction()

# mm_register_test(<name> COMMAND <command>... LABELS <label>... [TIMEOUT <s>])
# A CTest entry with the settings every GoogleTest run shares.
function(mm_register_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT T_TIMEOUT AND MM_SANITIZE STREQUAL "thread")
    # The thread sanitizer slows the busiest threads tests ten times and more.
    set(T_TIMEOUT 1500)
  elseif(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${T_COMMAND} --gtest_color=no)
  list(GET T_COMMAND 0 program)
  set_property(GLOBAL APPEND PROPERTY MM_TEST_PROGRAMS ${program})
  # GoogleTest's skips show as skips in CTest (scripts/test fails the run on them).
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_ENABLE_HIGHDPI_SCALING=0;MM_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
  mm_test_finish(${name})
endfunction()

# mm_add_gtest(<name> LABELS <label>... SOURCES <file>... [LIBS <lib>...] [TIMEOUT <s>])
# A GoogleTest executable of its own in the common output folder, registered with CTest:
# for a test that needs a folder, a definition or a build of its own. Labels: unit (fast,
# self-contained), peer (runs an outside program), gui (Qt offscreen), threads (also run
# under the thread sanitizer), fuzz (bounded fuzzing, address sanitizer).
function(mm_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  mm_test_in_tree("${T_LABELS}" in)
  if(NOT in)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  mm_test_settings(${name})
  set(timeout)
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  mm_register_test(${name} COMMAND ${name} LABELS ${T_LABELS} ${timeout})
  set_property(GLOBAL PROPERTY MM_TEST_EXE_${name} ${name})
endfunction()

# mm_test_target(<var> <test>)
# The executable target that holds the CTest entry <test>, or empty when this tree does
# not build it: for settings one test needs (a peer library, a build dependency).
function(mm_test_target var test)
  get_property(exe GLOBAL PROPERTY MM_TEST_EXE_${test})
  set(${var} "${exe}" PARENT_SCOPE)
endfunction()

# mm_batch_sources(<out var> <batch prefix> <include base> <alone base> <alone list> <sources>)
# Compiles sources in batches (sixteen files to a batch): most of a source's compile time
# goes to the headers and templates it shares with its neighbours, so a batch builds several
# times faster than its files one by one. Each batch file <batch prefix><n>.cpp includes
# its files by their path relative to <include base> (a folder on the include path, or the
# batch's own folder): absolute paths in a batch would keep a compiler cache shared between
# clones from ever serving it. A file named in <alone list> (paths relative to <alone base>)
# compiles on its own. <out var> receives what to compile; MM_UNIT_OF_<source> names each
# file's unit.
function(mm_batch_sources out prefix include_base alone_base alone sources)
  set(compiled)
  set(batch_text)
  set(batch_files)
  set(batch 0)
  foreach(src ${sources})
    file(RELATIVE_PATH rel ${alone_base} ${src})
    if(rel IN_LIST alone)
      list(APPEND compiled ${src})
      set(MM_UNIT_OF_${src} ${src} PARENT_SCOPE)
      continue()
    endif()
    set(file ${prefix}${batch}.cpp)
    file(RELATIVE_PATH inc ${include_base} ${src})
    string(APPEND batch_text "#include \"${inc}\"\n")
    list(APPEND batch_files ${src})
    set(MM_UNIT_OF_${src} ${file} PARENT_SCOPE)
    list(LENGTH batch_files count)
    if(count EQUAL 16)
      mm_write_if_changed(${file} "// Files compiled together; generated, do not edit.\n${batch_text}")
      list(APPEND compiled ${file})
      set(batch_text)
      set(batch_files)
      math(EXPR batch "${batch} + 1")
    endif()
  endforeach()
  if(batch_files)
    mm_write_if_changed(${file} "// Files compiled together; generated, do not edit.\n${batch_text}")
    list(APPEND compiled ${file})
  endif()
  set(${out} ${compiled} PARENT_SCOPE)
endfunction()

# mm_write_if_changed(<file> <text>)
# Writes a generated source only when its text changes, so that configuring again compiles
# nothing anew.
function(mm_write_if_changed file text)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${file} "${text}")
endfunction()

# mm_test_definitions(<test> NAME=value...)
# Values that one test's file needs (a path of the build, say) under a macro name: the
# test's environment carries each value, and the name expands to a read of it (a const
# char*, "" when unset), so run such a test through CTest.
function(mm_test_definitions test)
  get_property(exe GLOBAL PROPERTY MM_TEST_EXE_${test})
  get_property(src GLOBAL PROPERTY MM_TEST_SRC_${test})
  if(NOT exe)
    return()
  endif()
  # A path on the compile line would differ between two clones of the tree (and reach
  # every file of a batch), keeping a compiler cache from serving the other clone.
  foreach(definition ${ARGN})
    if(NOT definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
      message(FATAL_ERROR "mm_test_definitions(${test}): ${definition} is not NAME=value")
    endif()
    set(name ${CMAKE_MATCH_1})
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" value "${CMAKE_MATCH_2}")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${name}=${value}")
    set_property(SOURCE ${src} TARGET_DIRECTORY ${exe} APPEND PROPERTY COMPILE_DEFINITIONS
                 "${name}=(getenv(\"${name}\") ? getenv(\"${name}\") : \"\")")
  endforeach()
endfunction()

# mm_realtime_checked(<test>...)
# Test programs whose real-time callbacks are checked (base/RealTime.h): an allocation, a
# kernel lock or a wait inside a card's callback or a driver's block ends the program with
# a report. The check covers the whole program that holds each test; tests this tree does
# not build are passed over.
function(mm_realtime_checked)
  set(targets)
  foreach(test ${ARGN})
    mm_test_target(t ${test})
    if(t)
      list(APPEND targets ${t})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES targets)
  foreach(t ${targets})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/RealTimeChecks.cpp)
  endforeach()
endfunction()

# mm_deliverable_library(<target> EXPORTS <version-script>)
# A deliverable shared library: hidden visibility, only its flat interface exported
# (the version script), and symbols bound inside the library, so that the private
# copies of the component set in different modules never interpose on each other.
function(mm_deliverable_library target)
  cmake_parse_arguments(D "" "EXPORTS" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${D_EXPORTS} -Wl,-Bsymbolic -Wl,--no-undefined)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${D_EXPORTS})
endfunction()

# Resource compilation (string tables, cursors, bitmaps, version) lives in its own file.
include(${CMAKE_CURRENT_LIST_DIR}/MMResources.cmake)

# mm_glob_tests(<prefix> [DIR <sub-folder>] LIBS <lib>...)
# Every <name>_test.cpp in the calling folder (or its sub-folder DIR) is the CTest entry
# <prefix>_<name>. The file name chooses the labels: *_peer_test.cpp -> peer,
# *_gui_test.cpp -> gui, *_threads_test.cpp -> unit and threads, *_fuzz_test.cpp -> fuzz,
# *_hardware_test.cpp -> hardware (only with -DMM_HARDWARE_TESTS=ON), anything else -> unit.
# The files of a folder are built into one executable per kind (unit and fuzz, threads,
# peer, gui, hardware), named <prefix>[_<DIR>]_<kind>_tests; each entry runs its own file's
# test suites in a process of its own.
function(mm_glob_tests prefix)
  cmake_parse_arguments(G "" "DIR" "LIBS" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  set(group ${prefix})
  if(G_DIR)
    set(folder ${folder}/${G_DIR})
    string(REPLACE "/" "_" sub ${G_DIR})
    set(group ${prefix}_${sub})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  set(kinds)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${base})
    if(name MATCHES "_peer$")
      set(labels peer)
      set(kind peer)
    elseif(name MATCHES "_gui$")
      # Qt is not in the sanitizer builds.
      if(NOT MM_SANITIZE STREQUAL "")
        continue()
      endif()
      set(labels gui)
      set(kind gui)
    elseif(name MATCHES "_threads$")
      set(labels "unit;threads")
      set(kind threads)
    elseif(name MATCHES "_fuzz$")
      set(labels fuzz)
      set(kind unit)
    elseif(name MATCHES "_hardware$")
      # Needs a sound card or a drive: built only when asked for, run by hand.
      if(NOT MM_HARDWARE_TESTS)
        continue()
      endif()
      set(labels hardware)
      set(kind hardware)
    else()
      set(labels unit)
      set(kind unit)
    endif()
    mm_test_in_tree("${labels}" in)
    if(NOT in)
      continue()
    endif()
    # The file's suites: its entry runs them and nothing else.
    file(STRINGS ${src} lines REGEX "^ *(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P) *\\( *[A-Za-z0-9_]+")
    set(suites)
    foreach(line ${lines})
      string(REGEX REPLACE "^ *[A-Z_]+ *\\( *([A-Za-z0-9_]+).*" "\\1" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
    list(REMOVE_DUPLICATES suites)
    if(NOT suites)
      message(FATAL_ERROR "${src}: no test suite found")
    endif()
    foreach(suite ${suites})
      # Entries pick their tests by suite: a suite in two files would run in both.
      if(DEFINED suite_file_${kind}_${suite})
        message(FATAL_ERROR "${src}: test suite ${suite} is also in ${suite_file_${kind}_${suite}}")
      endif()
      set(suite_file_${kind}_${suite} ${src})
    endforeach()
    set(filter)
    foreach(suite ${suites})
      # Plain and fixture tests, typed tests (Suite/0.Test) and parameterised ones
      # (Prefix/Suite.Test/0).
      list(APPEND filter "${suite}.*" "${suite}/*" "*/${suite}.*")
    endforeach()
    string(JOIN ":" filter ${filter})
    if(NOT kind IN_LIST kinds)
      list(APPEND kinds ${kind})
    endif()
    list(APPEND sources_${kind} ${src})
    string(REPLACE ";" "," labels "${labels}")
    list(APPEND entries_${kind} "${name}|${labels}|${filter}|${src}")
  endforeach()
  if(MM_UNITY_TESTS)
    file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/mm_tests_alone.txt alone REGEX "^[^#]")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/mm_tests_alone.txt)
  endif()
  foreach(kind ${kinds})
    set(exe ${group}_${kind}_tests)
    # Compiled in batches (mm_batch_sources). A file whose own helpers share a name with a
    # neighbour's ("redefinition of", "call of overloaded ... is ambiguous") is listed in
    # cmake/mm_tests_alone.txt, or its helpers renamed.
    if(MM_UNITY_TESTS)
      mm_batch_sources(compiled ${CMAKE_CURRENT_BINARY_DIR}/${exe}_batch ${CMAKE_SOURCE_DIR}/tests
                       ${CMAKE_SOURCE_DIR}/tests "${alone}" "${sources_${kind}}")
    else()
      set(compiled ${sources_${kind}})
    endif()
    foreach(src ${sources_${kind}})
      if(MM_UNITY_TESTS)
        set(unit_of_${src} ${MM_UNIT_OF_${src}})
      else()
        set(unit_of_${src} ${src})
      endif()
    endforeach()
    add_executable(${exe} ${compiled})
    target_link_libraries(${exe} PRIVATE ${G_LIBS})
    mm_test_settings(${exe})
    foreach(entry ${entries_${kind}})
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 name)
      list(GET parts 1 labels)
      list(GET parts 2 filter)
      list(GET parts 3 src)
      set(src ${unit_of_${src}})
      string(REPLACE "," ";" labels "${labels}")
      mm_register_test(${prefix}_${name} COMMAND ${exe} --gtest_filter=${filter} LABELS ${labels})
      set_property(GLOBAL PROPERTY MM_TEST_EXE_${prefix}_${name} ${exe})
      set_property(GLOBAL PROPERTY MM_TEST_SRC_${prefix}_${name} ${src})
    endforeach()
  endforeach()
endfunction()

# mm_batch_target_sources(<dir>)
# The libraries and programs under <dir> (the tests batch their own) compile their C++
# sources in batches (mm_batch_sources). A source with settings of its own (options,
# definitions), a generated one, and one listed in cmake/mm_sources_alone.txt (its helpers
# share a name with a neighbour's, or its macros would reach the next file) compile alone.
function(mm_batch_target_sources dir)
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/mm_sources_alone.txt alone REGEX "^[^#]")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/cmake/mm_sources_alone.txt)
  mm_batch_target_sources_in(${dir} "${alone}")
endfunction()
function(mm_batch_target_sources_in dir alone)
  if(dir MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(target_dir ${t} SOURCE_DIR)
    get_target_property(binary_dir ${t} BINARY_DIR)
    get_target_property(sources ${t} SOURCES)
    set(kept)
    set(batched)
    foreach(src IN LISTS sources)
      if(src MATCHES "^\\$<")
        list(APPEND kept ${src})
        continue()
      endif()
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${target_dir})
      set(own)
      foreach(p COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS GENERATED)
        get_source_file_property(v ${path} DIRECTORY ${target_dir} ${p})
        if(v)
          set(own TRUE)
        endif()
      endforeach()
      if(path MATCHES "\\.cpp$" AND NOT own)
        list(APPEND batched ${path})
      else()
        list(APPEND kept ${src})
      endif()
    endforeach()
    list(LENGTH batched count)
    if(count LESS 2)
      continue()
    endif()
    get_filename_component(batch_dir ${binary_dir}/CMakeFiles/${t}.batches ABSOLUTE)
    file(MAKE_DIRECTORY ${batch_dir})
    mm_batch_sources(compiled ${batch_dir}/batch ${batch_dir} ${CMAKE_SOURCE_DIR} "${alone}" "${batched}")
    set_property(TARGET ${t} PROPERTY SOURCES ${kept} ${compiled})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    mm_batch_target_sources_in(${d} "${alone}")
  endforeach()
endfunction()

# mm_build_only_tests(<dir>)
# A sanitizer tree builds what its tests run and nothing more: every library and program
# under <dir> is left out of the default build, save the test programs; what they link, and
# what they load at run time (named with add_dependencies beside each test), is built
# for them.
function(mm_build_only_tests dir)
  get_property(programs GLOBAL PROPERTY MM_TEST_PROGRAMS)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT t IN_LIST programs)
      set_property(TARGET ${t} PROPERTY EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    mm_build_only_tests(${d})
  endforeach()
endfunction()

# What every test gets once its labels are set. A fresh tree has no record of its tests'
# times, and CTest would start them in the order they were made: the long desktop and
# outside-program tests, made last, would end a run with one processor busy and the other
# idle. Until a run has measured them, a test's kind gives its cost, and CTest starts the
# costly first: the desktop and outside-program tests alike (the desktop tests together
# would load two processors with two programs and their X servers at once), then the
# fuzz tests, then the rest. The desktop scripts wait in many short sleeps: every bash a
# test starts takes sleep as a built-in command (tests/bash_env.sh) rather than starting a
# program for each.
# A test takes two of CTest's slots (-j counts slots), or as many as tests/test_slots.txt
# gives it: one for a test that mostly waits, "most" (all of MM_TEST_SLOTS but three) for a
# test that keeps time with a sound device. By hand, run CTest with -j twice the processors
# and two more, as the test command does (and MM_TEST_SLOTS says).
function(mm_test_finish name)
  get_property(slots GLOBAL PROPERTY MM_TEST_SLOT_LIST)
  if(NOT slots)
    file(STRINGS ${CMAKE_SOURCE_DIR}/tests/test_slots.txt slots REGEX "^[^#]")
    list(APPEND slots "-")  # read once, even where it names no test
    set_property(GLOBAL PROPERTY MM_TEST_SLOT_LIST "${slots}")
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${CMAKE_SOURCE_DIR}/tests/test_slots.txt)
  endif()
  set(processors 2)
  set(keeps_time FALSE)
  set(first FALSE)
  foreach(entry IN LISTS slots)
    if(entry MATCHES "^${name} +([0-9]+)$")
      set(processors ${CMAKE_MATCH_1})
    elseif(entry MATCHES "^${name} +first$")
      set(first TRUE)
      set(processors 1)
    elseif(entry MATCHES "^${name} +most$")
      set(keeps_time TRUE)
      math(EXPR processors "${MM_TEST_SLOTS} - 3")
      if(processors LESS 3)
        set(processors 3)
      endif()
    endif()
  endforeach()
  set_tests_properties(${name} PROPERTIES PROCESSORS ${processors})
  if(keeps_time)
    # Two of them together would be a load of their own.
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK device_clock)
  endif()
  get_test_property(${name} LABELS labels)
  if(first)
    # A test that lasts as long whatever else runs (tests/test_slots.txt) starts first of all.
    set(cost 20)
  elseif(processors GREATER 2)
    # A test that needs more slots than a busy test frees (those that keep time with a
    # sound device, which also run one at a time) goes first: at the head of the queue it
    # takes the slots as soon as they are there, where a busy test would otherwise take
    # them again and again.
    set(cost 10)
  elseif("gui" IN_LIST labels OR "peer" IN_LIST labels)
    set(cost 5)
  elseif("fuzz" IN_LIST labels)
    set(cost 2)
  else()
    set(cost 0.5)
  endif()
  set_tests_properties(${name} PROPERTIES COST ${cost})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
    "BASH_ENV=set:${CMAKE_SOURCE_DIR}/tests/bash_env.sh")
  # Each test keeps its settings, its data and GoogleTest's temporary files in a folder of
  # its own inside the build: the tests never touch the settings of the user who runs them,
  # and tests that run at once, from this tree or another clone's, never read each other's.
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  file(MAKE_DIRECTORY ${home}/tmp)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
    "MM_REGISTRY_DIR=set:${home}/registry" "XDG_DATA_HOME=set:${home}/share" "TEST_TMPDIR=set:${home}/tmp")
  if(MM_SANITIZE STREQUAL "address")
    # An undefined-behaviour check stops at an illegal instruction: reported with its place.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "ASAN_OPTIONS=string_prepend:handle_sigill=1:")
  endif()
endfunction()

# mm_finish_tests(): mm_test_finish for every test of the calling folder made with add_test
# itself (the scripts), once their labels are set.
function(mm_finish_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} COST cost)
    if(NOT cost)
      mm_test_finish(${test})
    endif()
  endforeach()
endfunction()
