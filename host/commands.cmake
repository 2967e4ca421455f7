# GTK-free bodies of the LAN-tunnel, capture-list and game-detection commands, and their tests.
# Included from host/CMakeLists.txt.
set(TV_HOST_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(tv_host_commands STATIC
  ${TV_HOST_DIR}/src/wg/wg.cpp
  ${TV_HOST_DIR}/src/capture/capture.cpp
  ${TV_HOST_DIR}/src/games/games.cpp
  ${TV_HOST_DIR}/src/games/child_output.cpp
)
target_include_directories(tv_host_commands
  PUBLIC ${TV_HOST_DIR}/include
  PRIVATE ${TV_HOST_DIR}/src)
# Of the framework only its header-only result and JSON helpers and its text helpers.
target_include_directories(tv_host_commands PUBLIC ${TV_HOST_DIR}/../framework/include)
target_link_libraries(tv_host_commands PUBLIC nlohmann_json::nlohmann_json Threads::Threads fw_text)

add_executable(tv_host_commands_test
  ${TV_HOST_DIR}/tests/games_test.cpp
  ${TV_HOST_DIR}/tests/wg_capture_test.cpp
)
target_include_directories(tv_host_commands_test PRIVATE ${TV_HOST_DIR}/src)
target_link_libraries(tv_host_commands_test PRIVATE tv_host_commands GTest::gtest_main)
gtest_discover_tests(tv_host_commands_test NO_PRETTY_VALUES PROPERTIES LABELS unit)
