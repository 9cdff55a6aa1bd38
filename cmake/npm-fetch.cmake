# Fetches a pinned package from the npm registry with "npm pack" (which runs
# none of its scripts), checks its SHA-256, and copies files out of it.
#   cmake -DPACKAGE=name -DVERSION=v -DSHA256=h -DCACHE=dir
#         -DFILES=package/a,package/b -DDEST=dir [-DEXECUTABLE=package/x] -P npm-fetch.cmake
# The tarball is kept in CACHE: a second build does not fetch it again.
# EXECUTABLE, copied into DEST, is made a program (the tarball may not say so).
string(REPLACE "," ";" FILES "${FILES}")
# npm names a scoped package's tarball "scope-name-version.tgz".
string(REGEX REPLACE "^@([^/]+)/" "\\1-" tarball_name "${PACKAGE}")
set(tarball "${CACHE}/${tarball_name}-${VERSION}.tgz")
if(EXISTS "${tarball}")
  file(SHA256 "${tarball}" have)
  if(NOT have STREQUAL SHA256)
    file(REMOVE "${tarball}")
  endif()
endif()
if(NOT EXISTS "${tarball}")
  file(MAKE_DIRECTORY "${CACHE}")
  find_program(NPM npm REQUIRED)
  execute_process(COMMAND "${NPM}" pack --silent --ignore-scripts "${PACKAGE}@${VERSION}"
                  WORKING_DIRECTORY "${CACHE}" RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed OR NOT EXISTS "${tarball}")
    message(FATAL_ERROR "npm pack ${PACKAGE}@${VERSION} failed")
  endif()
  file(SHA256 "${tarball}" have)
  if(NOT have STREQUAL SHA256)
    file(REMOVE "${tarball}")
    message(FATAL_ERROR "${PACKAGE}-${VERSION}.tgz: SHA-256 ${have}, expected ${SHA256}")
  endif()
endif()
set(unpack "${CACHE}/${tarball_name}-${VERSION}")
file(REMOVE_RECURSE "${unpack}")
file(MAKE_DIRECTORY "${unpack}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${tarball}" ${FILES}
                WORKING_DIRECTORY "${unpack}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot unpack ${tarball}")
endif()
file(MAKE_DIRECTORY "${DEST}")
foreach(f IN LISTS FILES)
  file(COPY "${unpack}/${f}" DESTINATION "${DEST}")
endforeach()
file(REMOVE_RECURSE "${unpack}")
if(EXECUTABLE)
  get_filename_component(name "${EXECUTABLE}" NAME)
  string(REGEX REPLACE "^[^/]+/" "" inside "${EXECUTABLE}")
  foreach(candidate "${DEST}/${EXECUTABLE}" "${DEST}/${inside}")
    if(EXISTS "${candidate}")
      file(CHMOD "${candidate}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
           WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
endif()
