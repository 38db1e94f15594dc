# Helpers shared by every folder.

# tollgrove_executable(name sources...): an executable that gets the memory
# manager's operator new/delete (when enabled) like every program of the project.
function(tollgrove_executable name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(WIN32)
    # Standard output and error in binary mode: the programs print the same
    # bytes as on Linux ("\n" line ends, binary data through "cat").
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/win_binary_stdio.cpp)
    target_link_libraries(${name} PRIVATE tollgrove_platform)
  endif()
  if(TOLLGROVE_REPLACE_NEW AND TARGET tollgrove_new_delete)
    target_link_libraries(${name} PRIVATE tollgrove_new_delete)
  endif()
endfunction()

# tollgrove_test(name sources... LIBS libs...): one GoogleTest binary, registered with CTest.
function(tollgrove_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  if(TOLLGROVE_BUILD_FUZZ)
    return()
  endif()
  tollgrove_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # Temporary folders, running our programs, the package builder (sdk/testing).
  target_link_libraries(${name} PRIVATE tollgrove_testing)
  if(CMAKE_CROSSCOMPILING)
    # One CTest test per binary: each start of the emulator costs a second.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600
      ENVIRONMENT "TOLLGROVE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TOLLGROVE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# tollgrove_module(target LIBS deps... [TEST_LIBS extra...]): the folder's library
# from its *.cpp (tests and *_windows.cpp excluded), and one test binary
# <target>_test from its *_test.cpp files when there are any.
function(tollgrove_module target)
  cmake_parse_arguments(M "" "" "LIBS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "(_test|_posix)\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "(_test|_windows)\\.cpp$")
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${M_LIBS})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${M_LIBS})
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  if(tests)
    tollgrove_test(${target}_test ${tests} LIBS ${target} ${M_TEST_LIBS})
  endif()
endfunction()
