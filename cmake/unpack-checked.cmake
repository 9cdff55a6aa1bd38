# Unpacks TARBALL into DEST once its SHA-256 is checked, with the system's
# tar, which keeps the files' times (autotools trees rebuild what looks new).
#   cmake -DTARBALL=file -DSHA256=hash -DDEST=dir -P unpack-checked.cmake
if(NOT EXISTS "${TARBALL}")
  message(FATAL_ERROR "${TARBALL} is missing: tools/opensp-source.sh fetches it")
endif()
file(SHA256 "${TARBALL}" have)
if(NOT have STREQUAL SHA256)
  message(FATAL_ERROR "${TARBALL}: SHA-256 ${have}, expected ${SHA256}")
endif()
file(REMOVE_RECURSE "${DEST}")
file(MAKE_DIRECTORY "${DEST}")
execute_process(COMMAND tar xzf "${TARBALL}" --strip-components=1 -C "${DEST}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot unpack ${TARBALL}")
endif()
