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
  if(_srcs)
    # Same seed, same piece, on every machine: the layers that make pieces
    # never fuse a multiply and an add into one differently rounded
    # instruction, whatever the processor offers.
    target_compile_options(${name} PRIVATE -ffp-contract=off)
  endif()
  if(ARGN)
    target_link_libraries(${name} ${_scope} ${ARGN})
  endif()
endfunction()

