# What the build knows of every program: the desktop name and chengyue_program().

# The program's name for the desktop: its menu entry, icon and AppStream metadata are
# named after it (packaging/), and the window tells the desktop so.
set(CHENGYUE_APP_ID io.github.vaveva.chengyue)

# chengyue_program(TARGET): makes an executable one of the project's programs. It is
# installed into bin/, and a test checks that it answers --help and --version (through
# base/program.h) without a display. Every program joins with this one line.
function(chengyue_program target)
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  add_test(NAME ${target}_answers
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${target} -DVERSION=${PROJECT_VERSION}
            -P ${PROJECT_SOURCE_DIR}/packaging/answers.cmake)
  set_tests_properties(${target}_answers PROPERTIES
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:;QT_QPA_PLATFORM=unset:")
endfunction()
