# webval_junit_classes(TARGET AFTER CLASSPATH SOURCES...): compiles JUnit tests against
# CLASSPATH (a list) and JUnit 5's console launcher into this folder's test-classes, as TARGET,
# built after the target AFTER, which makes what the class path holds (made by its own target
# only, never twice at once). Sets test_classes in the caller for its tests' command.
set(WEBVAL_JUNIT_CONSOLE /usr/share/java/junit-platform-console-standalone.jar
    CACHE FILEPATH "JUnit 5's standalone console launcher")

function(webval_junit_classes target after classpath)
  set(classes ${CMAKE_CURRENT_BINARY_DIR}/test-classes)
  set(stamp ${classes}/.built)
  list(JOIN classpath : path)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${classes}
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -encoding UTF-8 -Xlint:all -Werror
            -cp ${path}:${WEBVAL_JUNIT_CONSOLE} -d ${classes} ${ARGN}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${ARGN} ${classpath}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
  add_dependencies(${target} ${after})
  set(test_classes ${classes} PARENT_SCOPE)
endfunction()
