# Tests of the asset table, the packer and fw_embed_assets(); the libFuzzer target for asset
# URL resolution when built with clang and TV_FUZZ.
include(${CMAKE_CURRENT_LIST_DIR}/../assets.cmake)

set(fw_assets_fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures/assets)

fw_embed_assets(TARGET fw_assets_test_blob INPUT_DIR ${fw_assets_fixtures}/site)

add_executable(fw_assets_test ${CMAKE_CURRENT_LIST_DIR}/assets_test.cpp)
target_include_directories(fw_assets_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src/core)
target_link_libraries(fw_assets_test PRIVATE fw_assets_test_blob fw_assets PkgConfig::BROTLI
  GTest::gtest_main)
target_compile_definitions(fw_assets_test PRIVATE
  TV_ASSET_PACKER="$<TARGET_FILE:tv-asset-packer>"
  FW_ASSETS_FIXTURES="${fw_assets_fixtures}")
add_dependencies(fw_assets_test tv-asset-packer)
gtest_discover_tests(fw_assets_test NO_PRETTY_VALUES PROPERTIES LABELS unit)

option(TV_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(TV_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(fw_dir ${CMAKE_CURRENT_LIST_DIR}/..)
  # The library's sources are built into the target so that they carry the coverage
  # instrumentation.
  add_executable(fw_asset_url_fuzz ${fw_dir}/fuzz/asset_url_fuzz.cpp
    ${fw_dir}/src/core/assets.cpp ${fw_dir}/src/core/asset_pack.cpp)
  target_include_directories(fw_asset_url_fuzz PRIVATE ${fw_dir}/include ${fw_dir}/src/core)
  target_compile_options(fw_asset_url_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined)
  target_link_options(fw_asset_url_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fw_asset_url_fuzz PRIVATE PkgConfig::BROTLI)
  add_test(NAME fw_asset_url_fuzz_smoke COMMAND fw_asset_url_fuzz -runs=200000 -max_len=256)
endif()
