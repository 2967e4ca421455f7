# Tests of the updater: its GTK-free parts, and the plugin against local HTTP servers.
# Keys and signatures are made at test time with Debian's minisign tool.
find_program(FW_MINISIGN minisign)

add_executable(fw_updater_core_test ${CMAKE_CURRENT_LIST_DIR}/updater_core_test.cpp)
target_include_directories(fw_updater_core_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src/core)
target_link_libraries(fw_updater_core_test PRIVATE fw_core GTest::gtest_main)

add_executable(fw_updater_plugin_test ${CMAKE_CURRENT_LIST_DIR}/updater_plugin_test.cpp)
target_link_libraries(fw_updater_plugin_test PRIVATE fw_updater GTest::gtest_main)

if(FW_MINISIGN)
  gtest_discover_tests(fw_updater_core_test)
  gtest_discover_tests(fw_updater_plugin_test)
else()
  message(WARNING "minisign not found: the updater's tests are not registered")
endif()
