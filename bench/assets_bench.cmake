# fw_assets_bench: serving the largest asset against decoding it alone.
find_package(benchmark QUIET)
if(benchmark_FOUND AND TARGET fw_assets)
  add_executable(fw_assets_bench ${CMAKE_CURRENT_LIST_DIR}/assets_bench.cpp)
  target_include_directories(fw_assets_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../framework/src/core)
  target_link_libraries(fw_assets_bench PRIVATE fw_assets PkgConfig::BROTLI benchmark::benchmark)
endif()
