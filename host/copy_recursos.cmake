# Copies the resources folder beside the executable: SRC (the source tree's
# recursos/) to DEST, plus the baked HDR files of ASSETS/hdri into DEST/hdri.
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DEST}")
endif()
if(EXISTS "${ASSETS}/hdri")
  file(GLOB _hdr "${ASSETS}/hdri/*.hdr")
  if(_hdr)
    file(COPY ${_hdr} DESTINATION "${DEST}/hdri")
  endif()
endif()
