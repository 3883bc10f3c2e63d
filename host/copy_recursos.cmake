# Copies the resources folder beside the executable: SRC (the source tree's
# recursos/) to DEST, plus the baked HDR files of ASSETS/hdri into DEST/hdri.
# A file is written only when its content differs, so running this on every
# build costs nothing and an edited file always arrives.
function(copy_if_different from to)
  get_filename_component(_dir "${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${_dir}")
  file(COPY_FILE "${from}" "${to}" ONLY_IF_DIFFERENT)
endfunction()

if(EXISTS "${SRC}")
  file(GLOB_RECURSE _files RELATIVE "${SRC}" "${SRC}/*")
  foreach(_f ${_files})
    copy_if_different("${SRC}/${_f}" "${DEST}/${_f}")
  endforeach()
endif()
if(EXISTS "${ASSETS}/hdri")
  file(GLOB _hdr "${ASSETS}/hdri/*.hdr")
  foreach(_f ${_hdr})
    get_filename_component(_n "${_f}" NAME)
    copy_if_different("${_f}" "${DEST}/hdri/${_n}")
  endforeach()
endif()
