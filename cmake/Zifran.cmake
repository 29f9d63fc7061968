# Sanitizer and fuzzing builds (a second build tree with clang, see ./test):
# ZIFRAN_SANITIZE instruments everything with ASan and UBSan; ZIFRAN_FUZZ adds
# libFuzzer's coverage so the same libraries serve tests and fuzz targets.
option(ZIFRAN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZIFRAN_FUZZ "Build the fuzz targets with libFuzzer (clang only)" OFF)
set(ZIFRAN_SANITIZER_ENV "")
if(ZIFRAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  set(ZIFRAN_SANITIZER_ENV
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
if(ZIFRAN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZIFRAN_FUZZ needs clang (libFuzzer), e.g. CXX=clang++-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# zifran_logic_library(NAME DEPS...): the window-free code of a directory (*.cpp
# directly in it). It must not see Qt.
function(zifran_logic_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# zifran_gui_library(NAME DEPS...): the Qt windows of a directory (gui/*.cpp).
function(zifran_gui_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.h ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.qrc)
  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Qt6::Widgets ${ARGN})
endfunction()

# zifran_add_test(NAME SOURCES files... LIBS libs... [GUI] [TIMEOUT seconds]):
# one GoogleTest executable whose tests ctest runs one process each, named
# NAME.Suite.Test (so `ctest -R NAME` still picks the executable's tests).
# GUI tests run on the offscreen platform. TIMEOUT (seconds, default 90) is
# for each test: a few times what the slowest needs in the slower sanitizer
# build on two cores, so a hang fails fast.
include(GoogleTest)
find_program(ZIFRAN_ENV env REQUIRED)
function(zifran_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 90)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} zifran_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    ZIFRAN_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    ZIFRAN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(T_GUI)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE Qt6::Test zifran_testsupport_gui)
    set(label gui)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    set(label logic)
  endif()
  # The environment comes with the command (env execs the test), as the list
  # of tests is read from the program after each build the same way: a
  # QApplication needs the offscreen platform then too. ZIFRAN_TEST_RUN marks
  # the gpg-agents the test starts, for gpg_agents_left.
  set(environment ${ZIFRAN_ENV} QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 ZIFRAN_TEST_RUN=${CMAKE_BINARY_DIR}
                  ${ZIFRAN_SANITIZER_ENV})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${environment}")
  # Parameterised tests are named by gtest's own names (Case/Row), as
  # --gtest_filter takes them.
  gtest_discover_tests(${name} TEST_PREFIX "${name}." NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED gpg_agents LABELS ${label})
endfunction()

# zifran_add_fuzzer(NAME [SOURCES files...] LIBS libs...): the libFuzzer
# target fuzz_NAME from fuzzing/NAME.cpp, with its seed corpus in
# fuzzing/corpus/NAME/ and fuzzing/NAME.dict if present. With ZIFRAN_FUZZ it is a
# libFuzzer program in fuzzers/, run by ./fuzz; otherwise a small driver replays
# the corpus as the ctest test fuzz_NAME_corpus, so every build compiles the
# target and re-checks the inputs of fixed findings.
function(zifran_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SOURCES)
    set(F_SOURCES ${PROJECT_SOURCE_DIR}/fuzzing/${name}.cpp)
  endif()
  set(target fuzz_${name})
  add_executable(${target} ${F_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  if(ZIFRAN_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_dependencies(zifran_fuzzers ${target})
  else()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzzing/replay_main.cpp)
    add_test(NAME ${target}_corpus COMMAND ${target} ${PROJECT_SOURCE_DIR}/fuzzing/corpus/${name})
    set_tests_properties(${target}_corpus PROPERTIES LABELS logic TIMEOUT 60
                         ENVIRONMENT "LC_ALL=C.UTF-8;${ZIFRAN_SANITIZER_ENV}")
  endif()
endfunction()
add_custom_target(zifran_fuzzers)
