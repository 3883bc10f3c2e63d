# mobris_layer(NAME DIR [DEPS ...]): a static library made of every .cpp under DIR.
# Sources are globbed so that new files need no list edits.
function(mobris_layer name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    set(_scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(_scope INTERFACE)
  endif()
  target_include_directories(${name} ${_scope} ${PROJECT_SOURCE_DIR})
  if(ARGN)
    target_link_libraries(${name} ${_scope} ${ARGN})
  endif()
endfunction()

# mobris_test(NAME DIR [DEPS ...]): one GoogleTest executable from every .cpp under DIR.
function(mobris_test name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "MOBRIS_DATA_DIR=${CMAKE_BINARY_DIR}/test-data;MOBRIS_SOURCE_DIR=${PROJECT_SOURCE_DIR};MOBRIS_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
