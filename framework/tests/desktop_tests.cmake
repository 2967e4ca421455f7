# Desktop integration that needs no display: desktop files, shortcut texts, window answers.
add_executable(fw_desktop_test tests/xdg_test.cpp tests/shortcut_test.cpp tests/window_builtins_test.cpp)
target_link_libraries(fw_desktop_test PRIVATE fw_core GTest::gtest_main)
target_include_directories(fw_desktop_test PRIVATE src)
gtest_discover_tests(fw_desktop_test NO_PRETTY_VALUES PROPERTIES LABELS unit)
