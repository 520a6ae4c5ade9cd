# What the cross-build takes from this Linux machine: header-only JSON and GoogleTest built
# from source, both staged inside the build tree so that no Linux header is ever seen.
set(staged ${CMAKE_BINARY_DIR}/staged)
if(NOT EXISTS ${staged}/include/nlohmann/json.hpp)
  file(COPY /usr/include/nlohmann DESTINATION ${staged}/include)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${staged}/include)
set(nlohmann_json_FOUND TRUE)
set(nlohmann_json_DIR ${staged} CACHE PATH "" FORCE)

set(VANTREL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VANTREL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own build names its targets GTest::gtest, GTest::gtest_main and GTest::gmock.
