# brelo_library(NAME DEPS...): a static library from every .cpp in the current folder,
# with src/ on the include path so that headers are included as "lib/subject.hpp".
function(brelo_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(brelo_${name} STATIC ${sources} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(brelo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARGN)
    target_link_libraries(brelo_${name} PUBLIC ${ARGN})
  endif()
endfunction()

# brelo_tests(LIB DEPS...): one GoogleTest executable from every .cpp in tests/LIB.
function(brelo_tests name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARGN} GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    BRELO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    BRELO_CORPUS="${PROJECT_SOURCE_DIR}/../shared/corpus")
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()
