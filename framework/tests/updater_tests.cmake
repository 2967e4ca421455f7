# Tests of the updater: its GTK-free parts, and the plugin against local HTTP servers.
# Keys and signatures are made at test time with Debian's minisign tool.
find_program(FW_MINISIGN minisign)

add_executable(fw_updater_core_test ${CMAKE_CURRENT_LIST_DIR}/updater_core_test.cpp)
target_include_directories(fw_updater_core_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src/core)
target_link_libraries(fw_updater_core_test PRIVATE fw_core GTest::gtest_main)

add_executable(fw_updater_plugin_test ${CMAKE_CURRENT_LIST_DIR}/updater_plugin_test.cpp)
target_link_libraries(fw_updater_plugin_test PRIVATE fw_updater GTest::gtest_main)

if(FW_MINISIGN)
  gtest_discover_tests(fw_updater_core_test NO_PRETTY_VALUES PROPERTIES LABELS unit)
  gtest_discover_tests(fw_updater_plugin_test NO_PRETTY_VALUES PROPERTIES LABELS unit)
else()
  message(WARNING "minisign not found: the updater's tests are not registered")
endif()

option(TV_FUZZ "Build the libFuzzer targets (Clang only)" OFF)
if(TV_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The parsers' sources are built into the target so that they carry the instrumentation.
  set(fw_dir ${CMAKE_CURRENT_LIST_DIR}/..)
  add_executable(fw_update_manifest_fuzz ${fw_dir}/fuzz/update_manifest_fuzz.cpp
    ${fw_dir}/src/core/latest_json.cpp ${fw_dir}/src/core/minisign.cpp ${fw_dir}/src/core/semver.cpp)
  target_include_directories(fw_update_manifest_fuzz PRIVATE ${fw_dir}/include ${fw_dir}/src/core)
  target_compile_options(fw_update_manifest_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined)
  target_link_options(fw_update_manifest_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fw_update_manifest_fuzz PRIVATE nlohmann_json::nlohmann_json PkgConfig::SODIUM)
  add_test(NAME fw_update_manifest_fuzz_smoke COMMAND fw_update_manifest_fuzz -runs=200000 -max_len=1024)
endif()
