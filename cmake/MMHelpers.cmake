# Helpers shared by every folder of the build.

# mm_add_gtest(<name> LABELS <label>... SOURCES <file>... [LIBS <lib>...])
# A GoogleTest executable in the common output folder, registered with CTest.
# Labels: unit (fast, self-contained), peer (runs an outside program), gui (Qt offscreen),
# threads (also run under the thread sanitizer), fuzz (bounded fuzzing, address sanitizer).
# The thread-sanitizer tree runs only the threads label: there the other tests are not
# built by default and are registered as disabled.
function(mm_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  set(skip_in_tree FALSE)
  if(MM_SANITIZE STREQUAL "thread" AND NOT "threads" IN_LIST T_LABELS)
    set(skip_in_tree TRUE)
  endif()
  if(skip_in_tree)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  else()
    add_executable(${name} ${T_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  # Test-support headers are named from the tests' root: "comps/engine/EngineTestSupport.h".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(NOT T_TIMEOUT AND MM_SANITIZE STREQUAL "thread")
    # The thread sanitizer slows the busiest threads tests ten times and more.
    set(T_TIMEOUT 1500)
  elseif(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  # GoogleTest's skips show as skips in CTest (scripts/test fails the run on them).
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_ENABLE_HIGHDPI_SCALING=0;MM_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data"
    DISABLED ${skip_in_tree})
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
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/MMResources.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/MMResources.cmake)
endif()

# mm_glob_tests(<prefix> [DIR <sub-folder>] LIBS <lib>...)
# Every <name>_test.cpp in the calling folder (or its sub-folder DIR) becomes the test
# executable <prefix>_<name>.
# The file name chooses the labels: *_peer_test.cpp -> peer, *_gui_test.cpp -> gui,
# *_threads_test.cpp -> unit and threads, *_fuzz_test.cpp -> fuzz, *_hardware_test.cpp ->
# hardware (only with -DMM_HARDWARE_TESTS=ON), anything else -> unit.
function(mm_glob_tests prefix)
  cmake_parse_arguments(G "" "DIR" "LIBS" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(G_DIR)
    set(folder ${folder}/${G_DIR})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${base})
    if(name MATCHES "_peer$")
      set(labels peer)
    elseif(name MATCHES "_gui$")
      # Qt is not in the sanitizer builds.
      if(NOT MM_SANITIZE STREQUAL "")
        continue()
      endif()
      set(labels gui)
    elseif(name MATCHES "_threads$")
      set(labels "unit;threads")
    elseif(name MATCHES "_fuzz$")
      set(labels fuzz)
    elseif(name MATCHES "_hardware$")
      # Needs a sound card or a drive: built only when asked for, run by hand.
      if(NOT MM_HARDWARE_TESTS)
        continue()
      endif()
      set(labels hardware)
    else()
      set(labels unit)
    endif()
    mm_add_gtest(${prefix}_${name} LABELS ${labels} SOURCES ${src} LIBS ${G_LIBS})
  endforeach()
endfunction()
